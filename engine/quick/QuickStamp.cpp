/*
 * Builds and recognizes the stamps of the quick check. WriteStamp puts a 32-byte header of magic,
 * nonce, address and round in front, then fills the rest of the piece with a chain of Mix values
 * seeded from those three, so the body follows from the header alone. ReadStamp first compares the
 * piece against the stamp expected there; failing that, it takes address and round from the
 * piece's own header and accepts them only if the whole piece regenerates from them. Both
 * comparisons allow up to kToleratedFlippedBits differing bits.
 */
#include "engine/quick/QuickStamp.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t kMagic = 0x4B4E494C58455651;  // "QVEXLINK" read as little-endian bytes
constexpr std::size_t kHeaderBytes = 32;

std::uint64_t Mix(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EB;
    return value ^ (value >> 31);
}

std::uint64_t Load(const std::uint8_t* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

bool MatchesStamp(std::uint64_t nonce, std::uint64_t address, std::uint32_t round,
                  const std::uint8_t* piece) {
    std::uint8_t expected[kStampBytes];
    WriteStamp(nonce, address, round, expected);
    return DifferingBits(expected, piece, kStampBytes) <= kToleratedFlippedBits;
}

}  // namespace

void WriteStamp(std::uint64_t nonce, std::uint64_t address, std::uint32_t round,
                std::uint8_t* piece) {
    // Four 64-bit words fill exactly kHeaderBytes, stored in the machine's byte order; round is
    // widened to 64 bits here.
    const std::uint64_t header[4] = {kMagic, nonce, address, round};
    std::memcpy(piece, header, kHeaderBytes);
    // The nested Mix calls make the body depend on round, address and nonce together.
    std::uint64_t state = Mix(nonce ^ Mix(address ^ Mix(round)));
    // For 512 bytes this makes 60 words after the header, each the Mix of the one before.
    for (std::size_t at = kHeaderBytes; at < kStampBytes; at += 8) {
        state = Mix(state);
        std::memcpy(piece + at, &state, 8);
    }
}

StampReading ReadStamp(std::uint64_t nonce, std::uint64_t expectedAddress,
                       std::uint32_t expectedRound, const std::uint8_t* piece) {
    if (MatchesStamp(nonce, expectedAddress, expectedRound, piece))
        return {StampReading::Kind::own, expectedAddress, expectedRound};
    // Here the header is needed as it stands, since address and round are read from it to
    // regenerate the stamp.
    if (Load(piece) != kMagic || Load(piece + 8) != nonce) return {};
    const std::uint64_t address = Load(piece + 16);
    const std::uint64_t round = Load(piece + 24);
    // WriteStamp only writes rounds that fit in 32 bits, so a larger value is not read as a stamp.
    if (round > UINT32_MAX ||
        !MatchesStamp(nonce, address, static_cast<std::uint32_t>(round), piece))
        return {};
    return {StampReading::Kind::foreign, address, static_cast<std::uint32_t>(round)};
}

// Only the first 16 bytes are looked at, and the flipped bits of both words are added up against
// the one tolerance.
bool IsStampOf(std::uint64_t nonce, const std::uint8_t* piece) {
    // The magic and a random 64-bit nonce, give or take the bits a card lets rot.
    return static_cast<std::uint64_t>(std::popcount(Load(piece) ^ kMagic) +
                                      std::popcount(Load(piece + 8) ^ nonce)) <=
           kToleratedFlippedBits;
}

std::uint64_t DifferingBits(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t count) {
    std::uint64_t bits = 0;
    std::uint64_t at = 0;
    // Whole 8-byte words first, then the tail byte by byte: for count 13, one word and then bytes
    // 8 to 12.
    for (; at + 8 <= count; at += 8) bits += std::popcount(Load(a + at) ^ Load(b + at));
    for (const std::uint8_t* end = a + count; a + at != end; ++at)
        bits += std::popcount(static_cast<unsigned>(a[at] ^ b[at]));
    return bits;
}
