// The fixture's card: each fault does to data past the real size what the tests claim it does,
// and nothing to the data before it that they do not claim.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "support/FaultyCard.h"

namespace {

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kReal = 256 * kKiB;
constexpr std::uint64_t kKeep = 64 * kKiB;
constexpr std::size_t kPiece = 4096;

using Bytes = std::vector<std::uint8_t>;
using Past = FaultyCardConfig::PastRealSize;

FaultyCardConfig Card(Past past) {
    FaultyCardConfig config;
    config.announcedBytes = 1024 * kKiB;
    config.realBytes = kReal;
    config.pastRealSize = past;
    return config;
}

Bytes ReadAt(FaultyCard& card, std::uint64_t offset) {
    Bytes bytes(kPiece);
    EXPECT_EQ(card.Read(bytes.data(), kPiece, offset), static_cast<long>(kPiece));
    return bytes;
}

struct Case {
    const char* name;
    FaultyCardConfig config;
    // Where the piece written at kReal + 8 KiB (past the real size) reads back, if anywhere,
    // and what the piece at offset 8 KiB, written first, reads back as afterwards.
    std::optional<std::uint64_t> landsAt;
    bool startSurvives;
    std::uint8_t pastReadsAs;  // when it lands nowhere
};

void PrintTo(const Case& card, std::ostream* out) {
    *out << card.name;
}

class FaultyCardPastRealSize : public testing::TestWithParam<Case> {};

TEST_P(FaultyCardPastRealSize, PutsTheDataWhereTheFaultSays) {
    FaultyCard card(GetParam().config);
    const Bytes early(kPiece, 0x11), late(kPiece, 0x22);
    ASSERT_EQ(card.Write(early.data(), kPiece, 8 * kKiB), static_cast<long>(kPiece));
    ASSERT_EQ(card.Write(late.data(), kPiece, kReal + 8 * kKiB), static_cast<long>(kPiece));

    EXPECT_EQ(ReadAt(card, 8 * kKiB), GetParam().startSurvives ? early : late);
    if (GetParam().landsAt) {
        EXPECT_EQ(ReadAt(card, *GetParam().landsAt), late);
        EXPECT_EQ(ReadAt(card, kReal + 8 * kKiB), late);
    } else {
        EXPECT_EQ(ReadAt(card, kReal + 8 * kKiB), Bytes(kPiece, GetParam().pastReadsAs));
    }
}

FaultyCardConfig KeepingStart() {
    FaultyCardConfig config = Card(Past::wrapAround);
    config.wrapKeepsBytes = kKeep;
    return config;
}

FaultyCardConfig Erased(std::uint8_t value) {
    FaultyCardConfig config = Card(Past::discard);
    config.erasedValue = value;
    return config;
}

FaultyCardConfig Honest() {
    FaultyCardConfig config = Card(Past::ioError);
    config.realBytes = config.announcedBytes;
    return config;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyCardPastRealSize,
    testing::Values(Case{"Honest", Honest(), kReal + 8 * kKiB, true, 0},
                    Case{"WrapsOntoItsStart", Card(Past::wrapAround), 8 * kKiB, false, 0},
                    Case{"WrapsKeepingItsStart", KeepingStart(), kKeep + 8 * kKiB, true, 0},
                    Case{"DiscardsReadingZeros", Erased(0x00), std::nullopt, true, 0x00},
                    Case{"DiscardsReadingOnes", Erased(0xFF), std::nullopt, true, 0xFF}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FaultyCard, FailsEveryTransferThatTouchesThePastOfItsRealSize) {
    FaultyCard card(Card(Past::ioError));
    Bytes bytes(2 * kPiece, 0x33);
    EXPECT_EQ(card.Write(bytes.data(), bytes.size(), kReal - kPiece), -EIO);
    EXPECT_EQ(card.Read(bytes.data(), bytes.size(), kReal - kPiece), -EIO);
    EXPECT_EQ(ReadAt(card, kReal - kPiece), Bytes(kPiece, 0x00))
        << "the failed write stored nothing";
}

TEST(FaultyCard, StopsStoringMidWriteOnceItsAmountIsWritten) {
    FaultyCardConfig config = Card(Past::wrapAround);
    config.realBytes = config.announcedBytes;
    config.stopStoringAfterBytes = kPiece + kPiece / 2;
    FaultyCard card(config);
    const Bytes first(kPiece, 0x44), second(kPiece, 0x55), third(kPiece, 0x66);
    ASSERT_EQ(card.Write(first.data(), kPiece, 0), static_cast<long>(kPiece));
    ASSERT_EQ(card.Write(second.data(), kPiece, kPiece), static_cast<long>(kPiece));
    ASSERT_EQ(card.Write(third.data(), kPiece, 2 * kPiece), static_cast<long>(kPiece));

    EXPECT_EQ(ReadAt(card, 0), first);
    Bytes halfStored(kPiece / 2, 0x55);
    halfStored.resize(kPiece, 0x00);
    EXPECT_EQ(ReadAt(card, kPiece), halfStored);
    EXPECT_EQ(ReadAt(card, 2 * kPiece), Bytes(kPiece, 0x00));
}

}  // namespace
