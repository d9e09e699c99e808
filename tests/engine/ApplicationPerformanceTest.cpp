// Random 4 KiB reads and writes on simulated media whose requests take a known time, and the runs
// that measure nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ApplicationPerformance.h"
#include "engine/TestFiles.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"
#include "support/ReadsThroughACache.h"
#include "support/TransferPacer.h"

namespace {

using std::chrono::milliseconds;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr char kRoot[] = "sim:/";
const std::string kPhoto = std::string(kRoot) + "photo.jpg";
const std::string kTestFile = TestFileName(kRoot, 0);
const std::vector<std::uint8_t> kPhotoBytes(3 * 4096 + 17, 0xA5);
const std::vector<std::uint8_t> kTestFileBytes(8192, 0x3C);
// The smallest area there is, so that filling it takes little time.
constexpr IopsOptions kQuick{.secondsEach = 0.3, .areaBytes = 16 * MiB};

// The rate of a card that takes time over each request of the measurement's size; 0, no limit,
// for no time.
std::uint64_t RateOf(milliseconds time) {
    return time.count() == 0 ? 0
                             : kIopsRequestBytes * 1000 / static_cast<std::uint64_t>(time.count());
}

// A medium whose uncached requests each take a fixed time of the card's, as a card's controller
// does; it records where they went and may raise stop at a given read. What a sleep overshoots is
// the card's own time and is given back at the next request: on a busy machine Wine oversleeps by
// about 1.5 ms, most of a 2 ms read.
class PacedMedium final : public ForwardingFileSystem {
  public:
    struct Request {
        bool write;
        std::uint64_t offset;
        std::uint32_t count;
        bool readStoredData;  // a read that found the file's data, not erased space
    };

    PacedMedium(FileSystem& medium, milliseconds readTime, milliseconds writeTime)
        : ForwardingFileSystem(medium), m_pacer(RateOf(readTime), RateOf(writeTime)) {}

    void RaiseStopAtRead(std::atomic<int>& stop, std::size_t read) {
        m_stop = &stop;
        m_stopAtRead = read;
    }

    std::unique_ptr<UncachedFile> OpenUncached(const std::string& name) override {
        return std::make_unique<PacedFile>(*this, ForwardingFileSystem::OpenUncached(name));
    }

    std::vector<Request> requests;

  private:
    class PacedFile final : public UncachedFile {
      public:
        PacedFile(PacedMedium& medium, std::unique_ptr<UncachedFile> file)
            : m_medium(medium), m_file(std::move(file)) {}

        void ReadAt(std::uint64_t offset, void* buffer, std::uint32_t count) override {
            m_medium.WaitForTheCard(TransferPacer::Direction::read, count);
            m_file->ReadAt(offset, buffer, count);
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            const bool stored = count >= BYTES_PER_BLOCK && HoldsPatternAfterStamp(bytes);
            m_medium.requests.push_back({false, offset, count, stored});
            if (m_medium.m_stop && ++m_reads == m_medium.m_stopAtRead) *m_medium.m_stop = 1;
            m_medium.Answered();
        }
        void WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t count) override {
            m_medium.WaitForTheCard(TransferPacer::Direction::write, count);
            m_file->WriteAt(offset, buffer, count);
            m_medium.requests.push_back({true, offset, count, false});
            m_medium.Answered();
        }

      private:
        PacedMedium& m_medium;
        std::unique_ptr<UncachedFile> m_file;
        std::size_t m_reads = 0;
    };

    void WaitForTheCard(TransferPacer::Direction direction, std::uint32_t count) {
        std::this_thread::sleep_until(
            m_pacer.DoneAt(direction, TransferPacer::Clock::now(), count));
    }
    void Answered() { m_pacer.AnsweredAt(TransferPacer::Clock::now()); }

    TransferPacer m_pacer;
    std::atomic<int>* m_stop = nullptr;
    std::size_t m_stopAtRead = 0;
};

// A medium holding a photo and a test file that the measurement must leave as they are.
void AddOtherFiles(SimulatedMedium& medium) {
    medium.AddFile(kPhoto, kPhotoBytes);
    medium.AddFile(kTestFile, kTestFileBytes);
}

void ExpectOnlyTheOtherFiles(const SimulatedMedium& medium) {
    EXPECT_EQ(medium.FileNames(), (std::vector<std::string>{kPhoto, kTestFile}));
    EXPECT_EQ(medium.ReadFileBytes(kPhoto, 0, kPhotoBytes.size()), kPhotoBytes);
    EXPECT_EQ(medium.ReadFileBytes(kTestFile, 0, kTestFileBytes.size()), kTestFileBytes);
}

}  // namespace

TEST(ApplicationPerformance, RatesFollowTheTimeEachRequestTakes) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 64 * MiB}});
    AddOtherFiles(card);
    const milliseconds readTime(2);
    const milliseconds writeTime(5);
    PacedMedium medium(card, readTime, writeTime);
    const std::atomic<int> stop{0};

    const IopsResult result =
        MeasureIops(medium, kRoot, medium.Identify(kRoot).value(), kQuick, stop);

    ASSERT_TRUE(result.measured) << result.failure;
    EXPECT_EQ(result.failure, "");
    EXPECT_EQ(result.areaBytes, 16 * MiB);
    // The host's own time between requests is not given back: rates may come out low, never high.
    EXPECT_GE(result.readIops, 0.6 * 500);
    EXPECT_LE(result.readIops, 1.05 * 500);
    EXPECT_GE(result.writeIops, 0.6 * 200);
    EXPECT_LE(result.writeIops, 1.05 * 200);
    EXPECT_GE(result.seconds, 2 * kQuick.secondsEach);

    // Every read came before every write; each request is one whole 4 KiB block of the area,
    // reads find the filled data, and the places are spread rather than repeated.
    bool writing = false;
    std::set<std::uint64_t> places;
    for (const PacedMedium::Request& request : medium.requests) {
        EXPECT_EQ(request.count, kIopsRequestBytes);
        EXPECT_EQ(request.offset % kIopsRequestBytes, 0u);
        EXPECT_LT(request.offset, result.areaBytes);
        if (request.write) {
            writing = true;
        } else {
            EXPECT_FALSE(writing) << "a read among the writes";
            EXPECT_TRUE(request.readStoredData) << request.offset;
        }
        places.insert(request.offset);
    }
    EXPECT_TRUE(writing);
    EXPECT_GT(places.size(), medium.requests.size() * 9 / 10);
    ExpectOnlyTheOtherFiles(card);
}

TEST(ApplicationPerformance, AnAreaLargerThanTheFreeSpaceLessAMarginShrinks) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 40 * MiB}});
    AddOtherFiles(card);
    PacedMedium medium(card, milliseconds(0), milliseconds(0));
    const std::uint64_t free = card.FreeBytes(kRoot).value();
    ASSERT_NE(free % 4096, 0u) << "the free space would need no rounding";
    const std::atomic<int> stop{0};

    const IopsResult result = MeasureIops(medium, kRoot, medium.Identify(kRoot).value(),
                                          {.secondsEach = 0.05, .areaBytes = 256 * MiB}, stop);

    ASSERT_TRUE(result.measured) << result.failure;
    EXPECT_EQ(result.areaBytes, (free - 16 * MiB) / 4096 * 4096);
    for (const PacedMedium::Request& request : medium.requests)
        EXPECT_LT(request.offset, result.areaBytes);
    ExpectOnlyTheOtherFiles(card);
}

TEST(ApplicationPerformance, ALeftOverFileOfAnEarlierRunIsReplaced) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 40 * MiB}});
    AddOtherFiles(card);
    // Counted as used space, it would leave too little room. It holds the test pattern, as the
    // measurement fills its file with.
    std::vector<std::uint8_t> leftOver(20 * MiB);
    for (std::size_t k = 0; k < leftOver.size(); ++k) leftOver[k] = static_cast<std::uint8_t>(k);
    card.AddFile(std::string(kRoot) + "iops" + kTestFileSuffix, leftOver);
    const std::atomic<int> stop{0};

    const IopsResult result =
        MeasureIops(card, kRoot, card.Identify(kRoot).value(), {.secondsEach = 0.05}, stop);

    EXPECT_TRUE(result.measured) << result.failure;
    ExpectOnlyTheOtherFiles(card);

    // A file of that name that does not hold the pattern is someone else's: it stays.
    const std::string name = std::string(kRoot) + "iops" + kTestFileSuffix;
    card.AddFile(name, std::vector<std::uint8_t>(20 * MiB, 1));
    const IopsResult crowded =
        MeasureIops(card, kRoot, card.Identify(kRoot).value(), {.secondsEach = 0.05}, stop);
    EXPECT_FALSE(crowded.measured);
    EXPECT_EQ(card.ReadFileBytes(name, 0, 20 * MiB), std::vector<std::uint8_t>(20 * MiB, 1));
}

namespace {

// A run that ends without rates: why, and how it must say so.
struct Unmeasured {
    const char* what;
    SimulatedMediumConfig config;
    bool stopAtOnce;
    std::size_t stopAtRead;  // 0: not
    const char* failureNames;
};

}  // namespace

TEST(ApplicationPerformance, ARunThatCannotMeasureSaysWhyAndLeavesNoFile) {
    const Unmeasured cases[] = {
        {"too little room", {.card = {.announcedBytes = 32 * MiB}}, false, 0, "剩余空间不足"},
        {"stopped at once", {.card = {.announcedBytes = 64 * MiB}}, true, 0, "已停止"},
        {"stopped while reading", {.card = {.announcedBytes = 64 * MiB}}, false, 5, "已停止"},
        {"read errors",
         {.card = {.announcedBytes = 64 * MiB}, .readErrorsFromMediumByte = 0},
         false,
         0,
         "simulated medium: read error"},
        {"write errors",
         {.card = {.announcedBytes = 64 * MiB}, .writeErrorsFromMediumByte = 8 * MiB},
         false,
         0,
         "simulated medium: write error"},
    };
    for (const Unmeasured& unmeasured : cases) {
        SCOPED_TRACE(unmeasured.what);
        SimulatedMedium card(kRoot, unmeasured.config);
        AddOtherFiles(card);
        std::atomic<int> stop{unmeasured.stopAtOnce ? 1 : 0};
        PacedMedium medium(card, milliseconds(0), milliseconds(0));
        if (unmeasured.stopAtRead != 0) medium.RaiseStopAtRead(stop, unmeasured.stopAtRead);

        const IopsResult result =
            MeasureIops(medium, kRoot, medium.Identify(kRoot).value(), kQuick, stop);

        EXPECT_FALSE(result.measured);
        EXPECT_NE(result.failure.find(unmeasured.failureNames), std::string::npos)
            << result.failure;
        EXPECT_EQ(result.failure.find('\n'), std::string::npos);
        EXPECT_EQ(result.readIops, 0);
        EXPECT_EQ(result.writeIops, 0);
        ExpectOnlyTheOtherFiles(card);
    }
}

TEST(ApplicationPerformance, AMediumPulledOutEndsTheRunWithoutRaising) {
    const std::pair<const char*, SimulatedMediumConfig> cases[] = {
        {"while filling",
         {.card = {.announcedBytes = 64 * MiB}, .pullOutAfterBytesWritten = 4 * MiB}},
        {"while reading",
         {.card = {.announcedBytes = 64 * MiB}, .pullOutAfterBytesRead = 40 * 4096}},
        {"while writing",
         {.card = {.announcedBytes = 64 * MiB}, .pullOutAfterBytesWritten = 16 * MiB + 4096}},
    };
    for (const auto& [when, config] : cases) {
        SCOPED_TRACE(when);
        SimulatedMedium card(kRoot, config);
        AddOtherFiles(card);
        const std::atomic<int> stop{0};

        IopsResult result;
        EXPECT_NO_THROW(result =
                            MeasureIops(card, kRoot, card.Identify(kRoot).value(), kQuick, stop));

        EXPECT_FALSE(result.measured);
        EXPECT_NE(result.failure.find("simulated medium: removed"), std::string::npos)
            << result.failure;
        // Back in, the medium holds the other files unchanged; the measurement's own file may
        // remain, for the next clean-up.
        card.ReInsert();
        EXPECT_EQ(card.ReadFileBytes(kPhoto, 0, kPhotoBytes.size()), kPhotoBytes);
        EXPECT_EQ(card.ReadFileBytes(kTestFile, 0, kTestFileBytes.size()), kTestFileBytes);
    }
}

TEST(ApplicationPerformance, OnlyTheTestedMediumIsMeasuredAndOnlyWhereReadsReachIt) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 64 * MiB}});
    AddOtherFiles(card);
    const std::atomic<int> stop{0};
    {
        SCOPED_TRACE("another file system at the root, as the folder a card pulled out leaves");
        SimulatedMedium other(kRoot, {.card = {.announcedBytes = 64 * MiB}});
        const IopsResult result =
            MeasureIops(card, kRoot, other.Identify(kRoot).value(), kQuick, stop);
        EXPECT_FALSE(result.measured);
        EXPECT_NE(result.failure.find("不在"), std::string::npos) << result.failure;
        ExpectOnlyTheOtherFiles(card);
    }
    {
        SCOPED_TRACE("the tested card, re-inserted since: another mount");
        const MediumIdentity tested = card.Identify(kRoot).value();
        card.PullOut();
        card.ReInsert();
        EXPECT_FALSE(MeasureIops(card, kRoot, tested, kQuick, stop).measured);
        ExpectOnlyTheOtherFiles(card);
    }
    {
        SCOPED_TRACE("reads from the system's cache");
        ReadsThroughACache medium(card);
        const IopsResult result =
            MeasureIops(medium, kRoot, medium.Identify(kRoot).value(), kQuick, stop);
        EXPECT_FALSE(result.measured);
        EXPECT_NE(result.failure.find("系统缓存"), std::string::npos) << result.failure;
        ExpectOnlyTheOtherFiles(card);
    }
}
