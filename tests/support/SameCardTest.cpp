// The simulated medium and the faulty card are one card model behind two faces: filled the same
// way, each kind of card gives back the same bytes from both, and fails the same writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <vector>

#include "sim/SimulatedMedium.h"
#include "support/FaultyCard.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Past = CardModelConfig::PastRealSize;

constexpr std::uint64_t kKiB = 1024;
// Written more than three times over on a card that wraps; no piece lines up with a sector or a
// page, nor with the real size.
constexpr std::uint64_t kAnnounced = 256 * kKiB;
constexpr std::uint64_t kReal = 72 * kKiB;
constexpr std::size_t kPiece = 3000;
const std::string kRoot = "sim:/";
const std::string kFile = kRoot + "fill.bin";

struct Kind {
    const char* name;
    CardModelConfig card;
    // Whether what it reads back is all it was given, and whether it takes writes to its end.
    bool keepsWhatItTakes = false;
    bool takesAll = true;
};

void PrintTo(const Kind& kind, std::ostream* out) {
    *out << kind.name;
}

CardModelConfig Counterfeit(Past past) {
    return {.announcedBytes = kAnnounced, .realBytes = kReal, .pastRealSize = past};
}

Bytes Piece(std::uint64_t index) {
    std::mt19937 random(static_cast<std::uint32_t>(index));
    Bytes bytes(kPiece);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Fills the card's address space from its start, a piece at a time, as long as writes succeed;
// both faces then read back what they hold. Returns the bytes written, and the read-back.
struct Filled {
    std::uint64_t written = 0;
    Bytes content;
};

Filled FillSimulated(const CardModelConfig& card) {
    SimulatedMedium medium(kRoot, {.card = card});
    Filled filled;
    {
        auto file = medium.Open(kFile, FileSystem::Disposition::createNew);
        try {
            for (std::uint64_t k = 0; filled.written + kPiece <= kAnnounced; ++k) {
                file->Write(Piece(k).data(), kPiece);
                filled.written += kPiece;
            }
        } catch (const CFileException& error) {
            EXPECT_EQ(error.m_cause, CFileException::hardIO);
        }
    }
    filled.content.resize(filled.written);
    for (std::uint64_t at = 0; at < filled.written; at += kPiece)
        EXPECT_EQ(medium.ReadUncached(kFile, at, filled.content.data() + at, kPiece), kPiece);
    return filled;
}

Filled FillFaulty(const CardModelConfig& card) {
    FaultyCard faulty(card);
    Filled filled;
    for (std::uint64_t k = 0; filled.written + kPiece <= kAnnounced; ++k) {
        const long put = faulty.Write(Piece(k).data(), kPiece, filled.written);
        if (put < 0) {
            EXPECT_EQ(put, -EIO);
            break;
        }
        filled.written += kPiece;
    }
    filled.content.resize(filled.written);
    for (std::uint64_t at = 0; at < filled.written; at += kPiece)
        EXPECT_EQ(faulty.Read(filled.content.data() + at, kPiece, at), static_cast<long>(kPiece));
    return filled;
}

class SameCardOnBothFaces : public testing::TestWithParam<Kind> {};

TEST_P(SameCardOnBothFaces, GivesBackTheSameBytes) {
    const Filled simulated = FillSimulated(GetParam().card);
    const Filled faulty = FillFaulty(GetParam().card);
    EXPECT_EQ(simulated.written, faulty.written);
    ASSERT_EQ(simulated.content.size(), faulty.content.size());
    EXPECT_TRUE(simulated.content == faulty.content);

    // The faces agree on what the kind does, not on doing nothing.
    EXPECT_EQ(simulated.written == kAnnounced / kPiece * kPiece, GetParam().takesAll);
    Bytes given;
    for (std::uint64_t k = 0; given.size() < simulated.written; ++k) {
        const Bytes piece = Piece(k);
        given.insert(given.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(simulated.content == given, GetParam().keepsWhatItTakes);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SameCardOnBothFaces,
    testing::Values(
        Kind{"honest", {.announcedBytes = kAnnounced}, true},
        Kind{"wrapsOntoItsStart", Counterfeit(Past::wrapAround)},
        Kind{"wrapsKeepingItsStart",
             {.announcedBytes = kAnnounced, .realBytes = kReal, .wrapKeepsBytes = 16 * kKiB}},
        Kind{"discardsReadingZeros", Counterfeit(Past::discard)},
        Kind{"discardsReadingOnes",
             {.announcedBytes = kAnnounced,
              .realBytes = kReal,
              .pastRealSize = Past::discard,
              .erasedValue = 0xFF}},
        Kind{"failsPastItsRealSize", Counterfeit(Past::ioError), true, false},
        Kind{"stopsStoring", {.announcedBytes = kAnnounced, .stopStoringAfterBytes = kReal + 123}},
        Kind{"rotsAndWraps",
             {.announcedBytes = kAnnounced, .realBytes = kReal, .bitRotEveryNthPage = 2}}),
    [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

}  // namespace
