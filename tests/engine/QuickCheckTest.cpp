/*
 * Runs the quick check on simulated cards of many kinds: honest, wrapping with or without a kept
 * start, dropping writes, failing past their real size, storing only up to some amount, rotting
 * bits, with a bad spot, and pulled out after a given number of writes. Each test checks the kind
 * and sizes reported, the places and bytes counted, and the progress told. It also checks that
 * each changed sector is back and the journal deleted, or that what is left is named and the
 * journal kept. Interrupted checks are finished as the card being met again: PutBack on the same
 * simulated device, then FindJournals and RestoreFromJournal. Every test journals into a folder of
 * its own, removed when the test ends.
 */
#include "engine/quick/QuickCheck.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sim/SimulatedRawDevice.h"

namespace {

namespace fs = std::filesystem;
using Kind = QuickCheckResult::Kind;
using Past = CardModelConfig::PastRealSize;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = kMiB << 10;

// A folder of its own on the system disk for the journals, gone with the test.
class JournalFolder {
  public:
    // The random number in the folder name keeps the journals of separate runs apart, so
    // FindJournals only ever sees this test's files.
    JournalFolder() {
        std::random_device random;
        m_path = fs::temp_directory_path() / ("vexlorn-quick-" + std::to_string(random()));
        fs::create_directories(m_path);
    }
    // remove_all also deletes any journals a check left behind, such as the ones the failing tests
    // expect to be kept.
    ~JournalFolder() { fs::remove_all(m_path); }
    std::string Path() const { return m_path.string(); }
    // Counts the entries directly in the folder. Tests read 0 as the journal deleted after a full
    // restore and 1 as the journal kept.
    std::size_t Files() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(m_path), fs::directory_iterator()));
    }

  private:
    fs::path m_path;
};

// The identity the journals are tagged with. A search under another identity must find none of
// them.
const CardIdentity kCard{"1234-ABCD", "", 0, 1};

// realBytes is compared only for wraps, dropsWrites and failsPastRealSize, and keepBytes only for
// wraps. Elsewhere they are 0.
struct CardCase {
    const char* name;
    CardModelConfig card;
    Kind kind;
    std::uint64_t realBytes;  // expected where the kind has one
    std::uint64_t keepBytes;
};

// keep and erased default to 0, so only the wrap-keeping cases and the ones-reading case need to
// name them.
CardModelConfig Card(std::uint64_t announced, std::uint64_t real, Past past, std::uint64_t keep = 0,
                     std::uint8_t erased = 0) {
    return {.announcedBytes = announced,
            .realBytes = real,
            .pastRealSize = past,
            .wrapKeepsBytes = keep,
            .erasedValue = erased};
}

// Within 1 % or 4 MiB, as the answer promises; the search actually ends far closer: within a
// few KiB, or within the partition's first MiB, which it never writes, for a wrap keeping less.
void ExpectNear(std::uint64_t found, std::uint64_t expected, const char* what) {
    // Takes the absolute difference without unsigned underflow. For example, a find of 300 MiB +
    // 5000 against 300 MiB gives an off of 5000, which passes the bound of 1 MiB + 4096.
    const std::uint64_t off = found > expected ? found - expected : expected - found;
    EXPECT_LE(off, kMiB + 4096) << what << ": found " << found << ", expected " << expected;
}

// Lets gtest print a failing case by its name instead of as a dump of its bytes.
void PrintTo(const CardCase& c, std::ostream* out) {
    *out << c.name;
}

class QuickCheckOnCards : public ::testing::TestWithParam<CardCase> {};

TEST_P(QuickCheckOnCards, AnswersAndPutsEveryPlaceBack) {
    const CardCase& c = GetParam();
    SimulatedRawDevice device(c.card);
    JournalFolder journals;
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
    EXPECT_EQ(result.kind, c.kind) << result.failure;
    // Only these kinds report a real size, so the expected realBytes of other kinds is not looked
    // at.
    if (c.kind == Kind::wraps || c.kind == Kind::dropsWrites || c.kind == Kind::failsPastRealSize)
        ExpectNear(result.realBytes, c.realBytes, "real size");
    if (c.kind == Kind::wraps) ExpectNear(result.wrapKeepsBytes, c.keepBytes, "kept start");
    // The low stretch's places and one mark every 20 MiB above it, at least.
    EXPECT_GE(result.places, 96 + (c.card.announcedBytes - 105 * kMiB) / (20 * kMiB));
    EXPECT_GT(result.bytesWritten, 96 * kMiB);
    EXPECT_TRUE(result.restore.complete) << result.restore.failure;
    EXPECT_TRUE(result.restore.notPutBack.empty());
    // The card reads as it did before the check, and a complete restore leaves no journal behind.
    EXPECT_EQ(device.ChangedSectors(), 0u);
    EXPECT_EQ(journals.Files(), 0u);
}

// The test names come from CardCase::name, so each must be unique and usable as a gtest name. Odd
// sizes such as 1000 MiB + 7 × 512 or 700 MiB + 4608 are whole sectors that are not whole MiB.
INSTANTIATE_TEST_SUITE_P(
    Kinds, QuickCheckOnCards,
    ::testing::Values(
        CardCase{"Honest", Card(1 * kGiB, 0, Past::ioError), Kind::noneFound, 0, 0},
        CardCase{"HonestLarge", Card(64 * kGiB, 0, Past::wrapAround), Kind::noneFound, 0, 0},
        CardCase{"WrapPowerOfTwo", Card(64 * kGiB, 8 * kGiB, Past::wrapAround), Kind::wraps,
                 8 * kGiB, 0},
        CardCase{"WrapSmallest", Card(64 * kGiB, 64 * kMiB, Past::wrapAround), Kind::wraps,
                 64 * kMiB, 0},
        CardCase{"WrapOddSize", Card(4 * kGiB, 1000 * kMiB + 7 * 512, Past::wrapAround),
                 Kind::wraps, 1000 * kMiB + 7 * 512, 0},
        CardCase{"WrapKeeping16MiB", Card(2 * kGiB, 300 * kMiB, Past::wrapAround, 16 * kMiB),
                 Kind::wraps, 300 * kMiB, 16 * kMiB},
        CardCase{"WrapKeeping32MiB", Card(1 * kGiB, 100 * kMiB, Past::wrapAround, 32 * kMiB),
                 Kind::wraps, 100 * kMiB, 32 * kMiB},
        CardCase{"WrapKeeping80MiB", Card(4 * kGiB, 700 * kMiB, Past::wrapAround, 80 * kMiB),
                 Kind::wraps, 700 * kMiB, 80 * kMiB},
        CardCase{"WrapNearlyAll", Card(8 * kGiB, 7 * kGiB + 123 * kMiB, Past::wrapAround),
                 Kind::wraps, 7 * kGiB + 123 * kMiB, 0},
        CardCase{"DropsReadingZeros", Card(16 * kGiB, 700 * kMiB + 4608, Past::discard),
                 Kind::dropsWrites, 700 * kMiB + 4608, 0},
        CardCase{"DropsReadingOnes", Card(64 * kGiB, 31 * kGiB, Past::discard, 0, 0xFF),
                 Kind::dropsWrites, 31 * kGiB, 0},
        CardCase{"FailsPastRealSize", Card(32 * kGiB, 513 * kMiB, Past::ioError),
                 Kind::failsPastRealSize, 513 * kMiB, 0},
        CardCase{"FailsPastOddSize", Card(2 * kGiB, 1500 * kMiB + 1024, Past::ioError),
                 Kind::failsPastRealSize, 1500 * kMiB + 1024, 0}),
    [](const ::testing::TestParamInfo<CardCase>& info) { return std::string(info.param.name); });

// After 20 MiB the card keeps the check's stamps but stores nothing more. The originals cannot go
// back over them, so the restore names what it missed and the journal stays.
TEST(QuickCheck, TellsACardThatStopsStoringAndNamesWhatItCouldNotPutBack) {
    CardModelConfig card = Card(4 * kGiB, 0, Past::ioError);
    card.stopStoringAfterBytes = 20 * kMiB;
    SimulatedRawDevice device(card);
    JournalFolder journals;
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
    EXPECT_EQ(result.kind, Kind::stopsStoring);
    // The stamps it kept before it stopped cannot be written over any more.
    EXPECT_FALSE(result.restore.complete);
    EXPECT_FALSE(result.restore.notPutBack.empty());
    EXPECT_GT(device.ChangedSectors(), 0u);
    EXPECT_EQ(journals.Files(), 1u);
}

// The check itself writes less than 160 MiB (asserted below). The storing therefore stops only
// once the restore's writes push the total past that point.
TEST(QuickCheck, TellsACardThatStopsStoringWhileBeingPutBack) {
    CardModelConfig card = Card(4 * kGiB, 0, Past::ioError);
    card.stopStoringAfterBytes = 160 * kMiB;
    SimulatedRawDevice device(card);
    JournalFolder journals;
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
    EXPECT_LT(result.bytesWritten, 160 * kMiB);
    EXPECT_EQ(result.kind, Kind::stopsStoring);
    EXPECT_FALSE(result.restore.notPutBack.empty());
}

// The stopping point of 2 GiB lies beyond all the check writes, so the card behaves as an honest
// one.
TEST(QuickCheck, FindsNothingOnACardThatStopsOnlyAfterMoreThanItWrites) {
    CardModelConfig card = Card(4 * kGiB, 0, Past::ioError);
    card.stopStoringAfterBytes = 2 * kGiB;
    SimulatedRawDevice device(card);
    JournalFolder journals;
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
    EXPECT_EQ(result.kind, Kind::noneFound);
    EXPECT_LT(result.bytesWritten, 2 * kGiB);
    EXPECT_TRUE(result.restore.complete);
}

// The same rot is applied to an honest card and to a 500 MiB wrap. The expected kind follows from
// realBytes: 0 expects noneFound.
TEST(QuickCheck, BitRotIsNeitherALossNorAWrap) {
    for (const CardModelConfig& base :
         {Card(2 * kGiB, 0, Past::ioError), Card(2 * kGiB, 500 * kMiB, Past::wrapAround)}) {
        CardModelConfig card = base;
        card.bitRotEveryNthPage = 64;
        SimulatedRawDevice device(card);
        JournalFolder journals;
        const QuickCheckResult result =
            RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
        EXPECT_EQ(result.kind, base.realBytes == 0 ? Kind::noneFound : Kind::wraps);
        if (base.realBytes != 0) ExpectNear(result.realBytes, base.realBytes, "real size");
        EXPECT_TRUE(result.restore.complete) << result.restore.failure;
    }
}

// A card whose transfers fail in one stretch inside it, as a worn or broken spot does.
class WithBadSpot final : public RawDevice {
  public:
    // The bad spot is the half-open range [start, start + bytes).
    WithBadSpot(RawDevice& card, std::uint64_t start, std::uint64_t bytes)
        : m_card(card), m_start(start), m_end(start + bytes) {}
    std::uint64_t Bytes() const override { return m_card.Bytes(); }
    std::uint32_t SectorBytes() const override { return m_card.SectorBytes(); }
    void ReadAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        Check(offset, count);
        m_card.ReadAt(offset, buffer, count);
    }
    void WriteAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
        Check(offset, count);
        m_card.WriteAt(offset, buffer, count);
    }

  private:
    // Fails any transfer that overlaps the spot even partly. For example, 1024 bytes at 30 MiB −
    // 512 end at 30 MiB + 512, which is past m_start, so the transfer throws.
    void Check(std::uint64_t offset, std::size_t count) const {
        if (offset < m_end && offset + count > m_start)
            throw CFileException(CFileException::hardIO, EIO, "bad spot");
    }
    RawDevice& m_card;
    std::uint64_t m_start, m_end;
};

TEST(QuickCheck, ABadSpotInsideAnHonestCardIsDamageNotASmallerCard) {
    SimulatedRawDevice card(Card(8 * kGiB, 0, Past::ioError));
    WithBadSpot device(card, 30 * kMiB, 4096);
    JournalFolder journals;
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
    EXPECT_EQ(result.kind, Kind::damaged);
    // The damage is placed at the first byte of the bad spot, 30 MiB, and not taken as a smaller
    // card.
    EXPECT_EQ(result.realBytes, 30 * kMiB);
    EXPECT_TRUE(result.restore.complete) << result.restore.failure;
    EXPECT_EQ(card.ChangedSectors(), 0u);
}

// What a window shows of a running check: the bytes moved only grow, the putting back comes last,
// and the typical amount is near what a check of a counterfeit and of an honest card moves.
TEST(QuickCheck, TellsHowFarItHasComeUntilItsEnd) {
    for (const CardModelConfig& card :
         {Card(16 * kGiB, 16 * kGiB, Past::discard), Card(32 * kGiB, 3 * kGiB, Past::wrapAround)}) {
        SimulatedRawDevice device(card);
        JournalFolder journals;
        std::vector<QuickCheckProgress> told;
        const QuickCheckResult result = RunQuickCheck(
            device, {PlatformFileSystem(), journals.Path(), kCard, 0,
                     [&](const QuickCheckProgress& progress) { told.push_back(progress); }});
        ASSERT_TRUE(result.restore.complete);
        ASSERT_FALSE(told.empty());
        const SimulatedRawDevice::Traffic& traffic = device.TrafficSoFar();
        // The last report must count every byte read and written on the card, including those
        // written while putting back.
        EXPECT_EQ(told.back().bytesMoved, traffic.bytesRead + traffic.bytesWritten);
        EXPECT_TRUE(told.back().puttingBack);
        // For a typical amount of 300 MiB, the total moved must lie between 200 and 450 MiB.
        EXPECT_GT(told.back().bytesMoved, told.back().typicalBytes * 2 / 3);
        EXPECT_LT(told.back().bytesMoved, told.back().typicalBytes * 3 / 2);
        for (std::size_t at = 1; at < told.size(); ++at) {
            EXPECT_GE(told[at].bytesMoved, told[at - 1].bytesMoved);
            // false compares below true, so once putting back has been reported it never returns
            // to false.
            EXPECT_GE(told[at].puttingBack, told[at - 1].puttingBack) << "back to checking";
        }
    }
}

TEST(QuickCheck, RefusesADeviceTooSmallForItsLayoutWithoutWriting) {
    SimulatedRawDevice device(Card(100 * kMiB, 0, Past::ioError));
    JournalFolder journals;
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
    EXPECT_EQ(result.kind, Kind::notChecked);
    EXPECT_FALSE(result.failure.empty());
    // The size is refused before any transfer writes, so the traffic counter shows no writes at
    // all.
    EXPECT_EQ(device.TrafficSoFar().writes, 0u);
}

// The journal cannot be made in a folder that does not exist, and the check must stop before its
// first write to the card.
TEST(QuickCheck, WritesNothingWhenTheJournalCannotBeMade) {
    SimulatedRawDevice device(Card(1 * kGiB, 0, Past::ioError));
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), "/nonexistent/vexlorn-journals", kCard});
    EXPECT_EQ(result.kind, Kind::notChecked);
    EXPECT_EQ(device.TrafficSoFar().writes, 0u);
}

// A card pulled out, or the process killed, after a given number of writes: the card keeps what
// it had then, and the journal puts it back when the card is met again.
class QuickCheckInterrupted : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(QuickCheckInterrupted, IsPutBackFromTheJournalWhenTheCardIsMetAgain) {
    // A wrap that keeps its start: places alias one another, so the order of putting back counts.
    const CardModelConfig card = Card(2 * kGiB, 300 * kMiB, Past::wrapAround, 16 * kMiB);
    SimulatedRawDevice device(card);
    // The device stops taking transfers after this many writes, as a pulled card would. PutBack
    // makes it reachable again with what it held by then.
    device.PullOutAfterWrites(GetParam());
    JournalFolder journals;
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard});
    EXPECT_EQ(result.kind, Kind::cardGone);
    EXPECT_FALSE(result.restore.complete);

    device.PutBack();
    const std::vector<std::string> pending =
        FindJournals(PlatformFileSystem(), journals.Path(), kCard);
    ASSERT_EQ(pending.size(), 1u);
    // A journal is found only under the identity it was written for.
    EXPECT_TRUE(FindJournals(PlatformFileSystem(), journals.Path(), CardIdentity{"other", "", 0, 1})
                    .empty());
    const RestoreOutcome restore = RestoreFromJournal(PlatformFileSystem(), pending[0], device);
    EXPECT_EQ(device.ChangedSectors(), 0u);
    if (GetParam() == 0) {
        // No stamp reached the card: nothing proves it the card of the journal, which stays.
        EXPECT_TRUE(restore.notThisCard);
        EXPECT_EQ(journals.Files(), 1u);
        return;
    }
    EXPECT_TRUE(restore.complete) << restore.failure;
    EXPECT_EQ(journals.Files(), 0u);
}

// Before the first write (right after the journal's first flush), in the low stretch, among the
// marks, in the cache push and in the search.
INSTANTIATE_TEST_SUITE_P(AfterWrites, QuickCheckInterrupted,
                         ::testing::Values(0u, 1u, 30u, 100u, 152u, 250u));

// Pulls the card during the restore itself. The check has already reached its answer, yet its
// putting back is cut short.
TEST(QuickCheck, ARestoreCutShortIsFinishedTheNextTime) {
    const CardModelConfig card = Card(2 * kGiB, 300 * kMiB, Past::wrapAround, 16 * kMiB);
    JournalFolder journals;
    std::uint64_t checkWrites = 0;
    {
        SimulatedRawDevice twin(card);
        JournalFolder twinJournals;
        const QuickCheckResult whole =
            RunQuickCheck(twin, {PlatformFileSystem(), twinJournals.Path(), kCard, 7});
        ASSERT_TRUE(whole.restore.complete);
        // The twin is built from the same config and run with the same arguments. Its writes less
        // one per restored place give the writes of the check proper, and the pull is placed 100
        // writes past that count.
        checkWrites = twin.TrafficSoFar().writes - whole.restore.places;
    }
    SimulatedRawDevice device(card);
    device.PullOutAfterWrites(checkWrites + 100);
    const QuickCheckResult result =
        RunQuickCheck(device, {PlatformFileSystem(), journals.Path(), kCard, 7});
    // The answer was reached before the pull, so it stays wraps even though the restore stopped.
    EXPECT_EQ(result.kind, Kind::wraps);
    EXPECT_FALSE(result.restore.complete);
    EXPECT_GT(device.ChangedSectors(), 0u);

    device.PutBack();
    const std::vector<std::string> pending =
        FindJournals(PlatformFileSystem(), journals.Path(), kCard);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_TRUE(RestoreFromJournal(PlatformFileSystem(), pending[0], device).complete);
    EXPECT_EQ(device.ChangedSectors(), 0u);
}

}  // namespace
