// The fixture's card: each fault does to data past the real size what the tests claim it does,
// and nothing to the data before it that they do not claim; its server is told the card it was
// given; and a paced card keeps its speeds on average, however late its server wakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include "support/FaultyCard.h"
#include "support/TransferPacer.h"

namespace {

constexpr std::uint64_t kKiB = 1024;
// A quarter of the 1 MiB that Card announces, so three quarters of the card lie past its real
// size.
constexpr std::uint64_t kReal = 256 * kKiB;
// The start a wrapping card keeps, so wrapped data lands from kKeep on instead of at 0.
constexpr std::uint64_t kKeep = 64 * kKiB;
constexpr std::size_t kPiece = 4096;

using Bytes = std::vector<std::uint8_t>;
using Past = CardModelConfig::PastRealSize;

CardModelConfig Card(Past past) {
    CardModelConfig config;
    config.announcedBytes = 1024 * kKiB;
    config.realBytes = kReal;
    config.pastRealSize = past;
    return config;
}

// Also checks that the whole piece came back, so a clipped or failed read fails the test.
Bytes ReadAt(FaultyCard& card, std::uint64_t offset) {
    Bytes bytes(kPiece);
    EXPECT_EQ(card.Read(bytes.data(), kPiece, offset), static_cast<long>(kPiece));
    return bytes;
}

struct Case {
    const char* name;
    CardModelConfig config;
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

// The early piece is written first, so a wrap of the late piece onto it shows as the early bytes
// being replaced.
TEST_P(FaultyCardPastRealSize, PutsTheDataWhereTheFaultSays) {
    FaultyCard card(GetParam().config);
    const Bytes early(kPiece, 0x11), late(kPiece, 0x22);
    ASSERT_EQ(card.Write(early.data(), kPiece, 8 * kKiB), static_cast<long>(kPiece));
    ASSERT_EQ(card.Write(late.data(), kPiece, kReal + 8 * kKiB), static_cast<long>(kPiece));

    EXPECT_EQ(ReadAt(card, 8 * kKiB), GetParam().startSurvives ? early : late);
    if (GetParam().landsAt) {
        EXPECT_EQ(ReadAt(card, *GetParam().landsAt), late);
        // The past address still reads the late piece, as reads go through the same place the
        // write did.
        EXPECT_EQ(ReadAt(card, kReal + 8 * kKiB), late);
    } else {
        // A discarded write leaves the past address reading the erased value.
        EXPECT_EQ(ReadAt(card, kReal + 8 * kKiB), Bytes(kPiece, GetParam().pastReadsAs));
    }
}

CardModelConfig KeepingStart() {
    CardModelConfig config = Card(Past::wrapAround);
    config.wrapKeepsBytes = kKeep;
    return config;
}

CardModelConfig Erased(std::uint8_t value) {
    CardModelConfig config = Card(Past::discard);
    config.erasedValue = value;
    return config;
}

CardModelConfig Honest() {
    CardModelConfig config = Card(Past::ioError);
    config.realBytes = config.announcedBytes;
    return config;
}

// The late piece at kReal + 8 KiB lands at 8 KiB when wrapping onto the start, at 72 KiB when 64
// KiB is kept, and where it was written when the real size equals the announced one.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyCardPastRealSize,
    testing::Values(Case{"Honest", Honest(), kReal + 8 * kKiB, true, 0},
                    Case{"WrapsOntoItsStart", Card(Past::wrapAround), 8 * kKiB, false, 0},
                    Case{"WrapsKeepingItsStart", KeepingStart(), kKeep + 8 * kKiB, true, 0},
                    Case{"DiscardsReadingZeros", Erased(0x00), std::nullopt, true, 0x00},
                    Case{"DiscardsReadingOnes", Erased(0xFF), std::nullopt, true, 0xFF}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The write spans kReal - 4 KiB to kReal + 4 KiB, half before and half past the real size.
TEST(FaultyCard, FailsEveryTransferThatTouchesThePastOfItsRealSize) {
    FaultyCard card(Card(Past::ioError));
    Bytes bytes(2 * kPiece, 0x33);
    EXPECT_EQ(card.Write(bytes.data(), bytes.size(), kReal - kPiece), -EIO);
    EXPECT_EQ(card.Read(bytes.data(), bytes.size(), kReal - kPiece), -EIO);
    // Reading only the part below the real size succeeds and shows the fresh store's zeros.
    EXPECT_EQ(ReadAt(card, kReal - kPiece), Bytes(kPiece, 0x00))
        << "the failed write stored nothing";
}

// With the real size equal to the announced size, only the stored amount limits this card. Of 6144
// stored bytes, the first write keeps all 4096, the second 2048 and the third none, yet each write
// reports 4096.
TEST(FaultyCard, StopsStoringMidWriteOnceItsAmountIsWritten) {
    CardModelConfig config = Card(Past::wrapAround);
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

TEST(FaultyCardServerOptions, ReachTheServerAsTheyWereGiven) {
    // The speeds follow CardSpeeds' field order, writing at 20 MB/s and reading at 40 MB/s. Every
    // optional field is set, so each option appears.
    FaultyCardServerOptions given{Card(Past::discard), {20'000'000, 40'000'000}};
    given.card.wrapKeepsBytes = kKeep;
    given.card.erasedValue = 0xFF;
    given.card.stopStoringAfterBytes = 3 * kReal;
    given.card.bitRotEveryNthPage = 7;

    const std::optional<FaultyCardServerOptions> back =
        FaultyCardServerOptions::FromArguments(given.ToArguments());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->card.announcedBytes, given.card.announcedBytes);
    EXPECT_EQ(back->card.realBytes, given.card.realBytes);
    EXPECT_EQ(back->card.pastRealSize, given.card.pastRealSize);
    EXPECT_EQ(back->card.wrapKeepsBytes, given.card.wrapKeepsBytes);
    EXPECT_EQ(back->card.erasedValue, given.card.erasedValue);
    EXPECT_EQ(back->card.stopStoringAfterBytes, given.card.stopStoringAfterBytes);
    EXPECT_EQ(back->card.bitRotEveryNthPage, given.card.bitRotEveryNthPage);
    EXPECT_EQ(back->speeds.writeBytesPerSecond, given.speeds.writeBytesPerSecond);
    EXPECT_EQ(back->speeds.readBytesPerSecond, given.speeds.readBytesPerSecond);
}

// Zero rates and no rot are left out and parse back as zero.
TEST(FaultyCardServerOptions, AnUnpacedSoundCardNamesNoSpeedAndNoRot) {
    const FaultyCardServerOptions given{.card = Card(Past::wrapAround)};
    for (const std::string& option : given.ToArguments()) {
        EXPECT_EQ(option.find("rate"), std::string::npos) << option;
        EXPECT_EQ(option.find("rot"), std::string::npos) << option;
    }
    const std::optional<FaultyCardServerOptions> back =
        FaultyCardServerOptions::FromArguments(given.ToArguments());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->speeds.writeBytesPerSecond, 0u);
    EXPECT_EQ(back->speeds.readBytesPerSecond, 0u);
    EXPECT_EQ(back->card.bitRotEveryNthPage, 0u);
}

TEST(FaultyCardServerOptions, RefuseANumberThatIsNoneAndACardNoModelHas) {
    std::vector<std::string> options =
        FaultyCardServerOptions{.card = Card(Past::wrapAround)}.ToArguments();
    // Each bad option is appended alone to a valid list, so only it can make the parse fail; a
    // repeated name overrides the valid value before it.
    for (const char* bad :
         {"--write-rate=", "--write-rate=fast", "--read-rate=-1", "--read-rate=1e6",
          "--bit-rot-every-nth-page=often", "--past-real-size=lose", "--announced=0",
          "--real=2000000", "--keep=262144", "--erased=256", "--rot=1"}) {
        options.push_back(bad);
        EXPECT_FALSE(FaultyCardServerOptions::FromArguments(options)) << bad;
        options.pop_back();
    }
}

using Pace = TransferPacer::Direction;
using std::chrono::milliseconds;
using std::chrono::seconds;
// Far from the clock's zero.
const TransferPacer::Clock::time_point kStart = TransferPacer::Clock::time_point() + seconds(1000);

// A host that asks hostGap after each answer, of a server that answers late by serverLate:
// when the last of 100 writes of 10 ms each is due.
TransferPacer::Clock::time_point HundredWrites(milliseconds hostGap, milliseconds serverLate) {
    // 200,000 bytes at 20 MB/s take 10 ms, so 100 writes asked back to back end one second after
    // kStart.
    TransferPacer pacer(0, 20'000'000);
    auto asked = kStart;
    TransferPacer::Clock::time_point due;
    for (int request = 0; request < 100; ++request) {
        due = pacer.DoneAt(Pace::write, asked, 200'000);
        // The server answers serverLate after the write is due, and the host asks again hostGap
        // after that.
        pacer.AnsweredAt(due + serverLate);
        asked = due + serverLate + hostGap;
    }
    return due;
}

TEST(TransferPacer, KeepsEachDirectionsRateOverTransfersBackToBack) {
    constexpr std::uint64_t kRequest = 128 * kKiB;
    // 1000 requests of 128 KiB are 131,072,000 bytes, which take 6.5536 s at 20 MB/s for writes
    // and 3.2768 s at 40 MB/s for reads.
    for (const auto& [direction, bytesPerSecond] :
         {std::pair{Pace::write, 20e6}, std::pair{Pace::read, 40e6}}) {
        // The read rate comes first, then the write rate.
        TransferPacer pacer(40'000'000, 20'000'000);
        auto due = kStart;
        for (int request = 0; request < 1000; ++request)
            due = pacer.DoneAt(direction, due, kRequest);
        EXPECT_NEAR(std::chrono::duration<double>(due - kStart).count(),
                    1000 * kRequest / bytesPerSecond, 1e-6);
    }
}

TEST(TransferPacer, GivesBackWhatTheServerWasLateButNotWhatTheHostTook) {
    // The server's lateness is made up by later writes, so 3 ms late each time still ends at one
    // second. Host gaps are not made up, so 99 gaps of 5 ms add 495 ms, and lateness hidden under
    // a gap adds nothing.
    EXPECT_EQ(HundredWrites(milliseconds(0), milliseconds(3)), kStart + seconds(1));
    EXPECT_EQ(HundredWrites(milliseconds(5), milliseconds(0)),
              kStart + seconds(1) + 99 * milliseconds(5));
    EXPECT_EQ(HundredWrites(milliseconds(5), milliseconds(3)),
              kStart + seconds(1) + 99 * milliseconds(5));
}

TEST(TransferPacer, AnIdleCardBanksNoTime) {
    TransferPacer pacer(0, 20'000'000);
    // A one-second write is answered at once, then the card sits idle for 60 s; the next
    // one-second write still takes its full second from when it is asked.
    pacer.AnsweredAt(pacer.DoneAt(Pace::write, kStart, 20'000'000));
    const auto rested = kStart + seconds(61);
    EXPECT_EQ(pacer.DoneAt(Pace::write, rested, 20'000'000), rested + seconds(1));
}

TEST(TransferPacer, ReadsAndWritesShareTheCard) {
    TransferPacer pacer(40'000'000, 20'000'000);
    EXPECT_EQ(pacer.DoneAt(Pace::write, kStart, 20'000'000), kStart + seconds(1));
    // Asked for while the card still writes, the read starts once the write is done.
    EXPECT_EQ(pacer.DoneAt(Pace::read, kStart + milliseconds(1), 40'000'000), kStart + seconds(2));
}

TEST(TransferPacer, AnUnlimitedDirectionNeitherWaitsNorHoldsUpTheOther) {
    TransferPacer pacer(0, 20'000'000);
    // A read rate of 0 is unlimited: a gigabyte read is due at once, and the write asked at the
    // same instant is not delayed by it.
    EXPECT_EQ(pacer.DoneAt(Pace::read, kStart, 1'000'000'000), kStart);
    EXPECT_EQ(pacer.DoneAt(Pace::write, kStart, 20'000'000), kStart + seconds(1));
}

}  // namespace
