// What the quick check writes into every 512-byte piece of a place it probes: a magic number,
// the check's random nonce, the piece's own card address and the round that wrote it, and a body
// that follows from those. Reading a piece back then tells whether the card kept it, holds the
// stamp of another address (the two share one place of the card's store: a wrap), or lost it.
// A few flipped bits (a card's bit rot) still count as the stamp.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kStampBytes = 512;

// Writes the stamp of address and round into the kStampBytes at piece.
void WriteStamp(std::uint64_t nonce, std::uint64_t address, std::uint32_t round,
                std::uint8_t* piece);

struct StampReading {
    enum class Kind {
        own,      // the stamp of the expected address and round
        foreign,  // a stamp of this check, of another address (or an older round of this one)
        other,    // not a stamp of this check: erased, the card's old data, garbage
    };
    Kind kind = Kind::other;
    std::uint64_t address = 0;  // foreign: whose stamp it is
    std::uint32_t round = 0;
};

StampReading ReadStamp(std::uint64_t nonce, std::uint64_t expectedAddress,
                       std::uint32_t expectedRound, const std::uint8_t* piece);

// Whether piece holds any stamp of this check, a few flipped bits allowed.
bool IsStampOf(std::uint64_t nonce, const std::uint8_t* piece);

// How many bits differ between two runs of count bytes.
std::uint64_t DifferingBits(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t count);

// A few bits per piece may rot on a card; a stamp lost or not put back differs in hundreds.
inline constexpr std::uint64_t kToleratedFlippedBits = 8;
