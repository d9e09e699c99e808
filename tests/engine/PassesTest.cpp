// Both passes on simulated media: honest cards, counterfeit and failing ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/StatusText.h"
#include "engine/TestFiles.h"
#include "engine/Verdict.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"
#include "support/ReadsThroughACache.h"
#include "support/SimulatedCards.h"
#include "support/TestHost.h"
#include "support/WriteHost.h"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;
constexpr char kRoot[] = "sim:/";

std::string Name(std::uint32_t fileNumber) {
    return TestFileName(kRoot, fileNumber);
}

// Runs the verify pass and tells whether the verdict is the sound one.
bool VerifiedSound(TestHost& host) {
    host.Verify();
    return IsSoundVerdict(host.run);
}

// Sets the stop flag of a test run the moment a given test file is opened, as a user's press would
// land while that file's first block is being written.
class StopOnOpen final : public ForwardingFileSystem {
  public:
    StopOnOpen(FileSystem& medium, std::string name)
        : ForwardingFileSystem(medium), m_name(std::move(name)) {}
    void Stops(TestRun& run) { m_run = &run; }
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        if (name == m_name) m_run->m_bStopWrite = 1;
        return ForwardingFileSystem::Open(name, disposition);
    }

  private:
    TestRun* m_run = nullptr;
    std::string m_name;
};

// From its third look on, the root is another file system, as a mount point left behind on the
// system disk would be; creating files there still works.
class RootTurnsElsewhere final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::optional<MediumIdentity> Identify(const std::string& root) override {
        std::optional<MediumIdentity> identity = ForwardingFileSystem::Identify(root);
        if (++m_looks >= 3 && identity) {
            identity->device += 1;
            identity->uuid = "2f4c1e7a-0000-4000-8000-5d15c0000001";
        }
        return identity;
    }

  private:
    int m_looks = 0;
};

// One uncached read, the nth, comes back with a bit flipped; every other reads what the medium
// holds, as a card that misreads once in a while.
class MisreadsOnce final : public ForwardingFileSystem {
  public:
    MisreadsOnce(FileSystem& medium, int nth) : ForwardingFileSystem(medium), m_left(nth) {}
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        const std::uint32_t got = ForwardingFileSystem::ReadUncached(name, offset, buffer, count);
        if (--m_left == 0 && got > 0) static_cast<std::uint8_t*>(buffer)[got / 2] ^= 0x10;
        return got;
    }

  private:
    int m_left;
};

// Uncached reads come from a copy of what was written, not from the card, until the pass has
// written blindBytes: a driver that serves reads of the device from the system's cache.
class CachedUntil final : public ForwardingFileSystem {
  public:
    CachedUntil(FileSystem& medium, std::uint64_t blindBytes)
        : ForwardingFileSystem(medium), m_blindBytes(blindBytes) {}
    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file) return nullptr;
        return std::make_unique<Recording>(std::move(file), m_copies[name], m_written);
    }
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        if (m_written >= m_blindBytes)
            return ForwardingFileSystem::ReadUncached(name, offset, buffer, count);
        const std::vector<std::uint8_t>& copy = m_copies[name];
        const std::uint64_t got =
            offset < copy.size() ? std::min<std::uint64_t>(count, copy.size() - offset) : 0;
        std::copy_n(copy.begin() + static_cast<std::ptrdiff_t>(offset), got,
                    static_cast<std::uint8_t*>(buffer));
        return static_cast<std::uint32_t>(got);
    }

  private:
    class Recording final : public ForwardingOpenFile {
      public:
        Recording(std::unique_ptr<OpenFile> file, std::vector<std::uint8_t>& copy,
                  std::uint64_t& written)
            : ForwardingOpenFile(std::move(file)), m_copy(copy), m_written(written) {
            m_copy.clear();
        }
        void Write(const void* buffer, std::uint32_t count) override {
            ForwardingOpenFile::Write(buffer, count);
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            m_copy.insert(m_copy.end(), bytes, bytes + count);
            m_written += count;
        }

      private:
        std::vector<std::uint8_t>& m_copy;
        std::uint64_t& m_written;
    };

    std::uint64_t m_blindBytes;
    std::uint64_t m_written = 0;
    std::map<std::string, std::vector<std::uint8_t>> m_copies;
};

}  // namespace

TEST(Passes, HonestCardsGetTheSoundVerdictWithEqualCounters) {
    struct Case {
        const char* what;
        std::uint64_t capacity;
        std::vector<std::uint64_t> fileSizes;
        std::uint32_t megabytes;
    } cases[] = {
        {"already full", 0, {0}, 0},
        {"300 MiB free", 300 * MiB, {300 * MiB}, 300},
        {"a whole MiB and one block", MiB + 256, {MiB + 256}, 1},
        {"exactly one test file", GiB, {GiB, 0}, 1024},
        {"one block into the second file", GiB + 256, {GiB, 256}, 1024},
        {"two and a half test files", 2560 * MiB, {GiB, GiB, 512 * MiB}, 2560},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMedium medium(kRoot, Card(c.capacity));
        TestHost host(medium, kRoot);
        host.Write();
        EXPECT_EQ(host.writePassEnds, 1);
        EXPECT_EQ(host.run.m_bStopWrite, 1u);
        EXPECT_EQ(host.run.m_nWrittenMB, c.megabytes);
        EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::full);
        EXPECT_EQ(host.run.m_nWrittenBlocks, c.capacity / BYTES_PER_BLOCK);
        for (std::uint32_t n = 0; n < c.fileSizes.size(); ++n)
            EXPECT_EQ(medium.FileSize(Name(n)), c.fileSizes[n]);
        EXPECT_EQ(medium.FileSize(Name(c.fileSizes.size())), std::nullopt);

        EXPECT_TRUE(VerifiedSound(host));
        EXPECT_EQ(host.run.m_nVerifiedMB, c.megabytes);
        EXPECT_EQ(host.run.m_bVerifyDone, 1u);
    }
}

TEST(Passes, AStopDuringTheFirstBlockOfFile2LeavesTwoFullFilesAndOneBlock) {
    SimulatedMedium medium(kRoot, Card(8 * GiB));
    StopOnOpen stopping(medium, Name(2));
    TestHost stoppedHost(stopping, kRoot);
    stopping.Stops(stoppedHost.run);
    stoppedHost.Write();

    EXPECT_EQ(medium.FileSize(Name(0)), GiB);
    EXPECT_EQ(medium.FileSize(Name(1)), GiB);
    EXPECT_EQ(medium.FileSize(Name(2)), 256u);
    EXPECT_EQ(medium.FileSize(Name(3)), std::nullopt);
    EXPECT_EQ(stoppedHost.run.m_nWrittenMB, 2048u);
    EXPECT_EQ(stoppedHost.run.m_eWriteEnd, WriteEnd::stoppedByUser);
    EXPECT_TRUE(VerifiedSound(stoppedHost));
    EXPECT_EQ(stoppedHost.run.m_nVerifiedMB, 2048u);
}

namespace {

// Cards that lose what is written past their real size. Each kind is a test of its own, so that
// the runner spreads the gibibytes they write over its workers.
class CardsLosingDataPastTheirRealSize : public testing::TestWithParam<CounterfeitKind> {};

}  // namespace

TEST_P(CardsLosingDataPastTheirRealSize,
       AreCaughtSoonAfterItWhileWritingAndTheirRealSizeIsMeasured) {
    // Around, not on, the boundaries of chunks, test files and checkpoints.
    for (const std::uint64_t real :
         {100 * MiB + 4096, GiB - MiB, 1536 * MiB + 256, 3 * GiB + 100 * MiB}) {
        SCOPED_TRACE("real size " + std::to_string(real) + " bytes");
        SimulatedMediumConfig config = Card(6 * GiB);
        GetParam().make(config, real);
        SimulatedMedium medium(kRoot, config);
        TestHost host(medium, kRoot);
        host.Write();
        EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::dataLost);
        const std::uint64_t written = host.run.m_nWrittenBlocks * BYTES_PER_BLOCK;
        EXPECT_GT(written, real);
        EXPECT_LE(written, real + std::max(real / 20, 64 * MiB));
        // The simulation has no file system of its own: the test data can fill the whole card.
        const std::uint64_t measured = host.run.m_nRealSizeBlocks * BYTES_PER_BLOCK;
        const std::uint64_t tolerance = std::max(real / 100, 4 * MiB);
        EXPECT_GE(measured + tolerance, real);
        EXPECT_LE(measured, real + tolerance);
        EXPECT_FALSE(VerifiedSound(host));
        EXPECT_TRUE(medium.FileNames().empty());
    }
}

TEST_P(CardsLosingDataPastTheirRealSize, AreMeasuredAlongTheCardWhereverTheFileSystemPutTheData) {
    // As ext4 may place it: the test data starts 128 MiB into the card, behind other data.
    constexpr std::uint64_t kBefore = 128 * MiB;
    constexpr std::uint64_t kKept = 64 * MiB;
    const std::string kind = GetParam().name;
    // The second wraps inside the first test file.
    for (const auto& [real, announced] : {std::pair{300 * MiB, GiB}, std::pair{GiB, 4 * GiB}})
        for (const bool tells : {true, false}) {
            SCOPED_TRACE(std::to_string(real / MiB) + " MiB, " +
                         (tells ? "the medium tells where the data lies" : "it does not tell"));
            SimulatedMediumConfig config = Card(announced);
            GetParam().make(config, real);
            config.tellsDataPlacement = tells;
            SimulatedMedium medium(kRoot, config);
            medium.AddFile(std::string(kRoot) + "DCIM", std::vector<std::uint8_t>(kBefore));
            TestHost host(medium, kRoot);
            host.Write();
            EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::dataLost);
            EXPECT_EQ(host.run.m_bRealSizeAlongCard, tells);
            // Along the card, the card's own size: where its data stops holding (a card that stops
            // storing stopped with the test data there), or for a wrap the distance a block moved,
            // which is all that is certain when the part the card keeps holds no test data. Along
            // the test data, a loss leaves out what lay before it.
            std::uint64_t expected = tells ? real : real - kBefore;
            if (kind == "stopsStoring") expected = tells ? kBefore + real : real;
            if (kind == "wraps") expected = real;
            if (kind == "wrapsKeepingItsStart") expected = real - kKept;
            const std::uint64_t measured = host.run.m_nRealSizeBlocks * BYTES_PER_BLOCK;
            const std::uint64_t tolerance = std::max(expected / 100, 4 * MiB);
            EXPECT_GE(measured + tolerance, expected) << measured;
            EXPECT_LE(measured, expected + tolerance);
        }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardsLosingDataPastTheirRealSize,
                         testing::ValuesIn(CounterfeitKinds(64 * MiB)),
                         [](const testing::TestParamInfo<CounterfeitKind>& info) {
                             return info.param.name;
                         });

TEST(Passes, FailingCardsEndTheWritePassAsAFailureAndGetTheProblemVerdict) {
    auto withFault = [](auto change) {
        SimulatedMediumConfig config = Card(1536 * MiB);
        change(config);
        return config;
    };
    struct Case {
        const char* what;
        SimulatedMediumConfig config;
        std::optional<WriteEnd> end;  // nothing: either found while writing or by the verify pass
        std::uint32_t writtenAtLeast, writtenAtMost;
        // The real size the write pass measured; 0 where nothing tells one.
        std::uint32_t realSizeMiB = 0;
    } cases[] = {
        // Ended as if full, every written block read back: sound, until failures counted.
        {"write errors past 700 MiB",
         withFault([](auto& c) { c.writeErrorsFromMediumByte = 700 * MiB; }), WriteEnd::ioError,
         700, 700},
        // The system's cache takes the writes; the error comes with the next flush, at 704 MiB.
        {"write errors past 700 MiB shown at flush", withFault([](auto& c) {
             c.writeErrorsFromMediumByte = 700 * MiB;
             c.writeErrorsShowAtFlush = true;
         }),
         WriteEnd::ioError, 704, 704, 700},
        {"disk full with room left",
         withFault([](auto& c) { c.diskFullAfterBytesWritten = 700 * MiB; }), WriteEnd::ioError,
         700, 700},
        {"flushes fail past 300 MiB",
         withFault([](auto& c) { c.flushErrorsAfterBytesWritten = 300 * MiB; }), WriteEnd::ioError,
         320, 320},
        {"pulled out after 100 MiB",
         withFault([](auto& c) { c.pullOutAfterBytesWritten = 100 * MiB; }), WriteEnd::mediumGone,
         100, 100},
        // Caught by the first checkpoint (every 32 MiB below 1.5 GiB) whose newest chunks lie past
        // the fault.
        {"read errors past 200 MiB",
         withFault([](auto& c) { c.readErrorsFromMediumByte = 200 * MiB; }), WriteEnd::dataLost,
         224, 224, 200},
        {"reads corrupted past 100 MiB",
         withFault([](auto& c) { c.corruptReadsFromPhysicalByte = 100 * MiB; }), WriteEnd::dataLost,
         128, 128, 100},
        // Sectors 32 MiB apart share one place: the second 32 MiB overwrite the first, as on a
        // card of 32 MiB that wraps.
        {"a stuck address line", withFault([](auto& c) { c.stuckAddressBit = 17; }),
         WriteEnd::dataLost, 64, 64, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedMedium medium(kRoot, c.config);
        TestHost host(medium, kRoot);
        host.Write();
        EXPECT_EQ(host.writePassEnds, 1);
        if (c.end) {
            EXPECT_EQ(host.run.m_eWriteEnd, *c.end);
        }
        EXPECT_GE(host.run.m_nWrittenMB, c.writtenAtLeast);
        EXPECT_LE(host.run.m_nWrittenMB, c.writtenAtMost);
        EXPECT_EQ(host.run.m_nRealSizeBlocks, std::uint64_t{c.realSizeMiB} * kBlocksPerMB);
        EXPECT_FALSE(VerifiedSound(host));
    }
}

TEST(Passes, ADifferingBlockInsideTheLastPartlyWrittenMiBIsAProblem) {
    constexpr std::uint64_t capacity = MiB + 10 * BYTES_PER_BLOCK;
    SimulatedMedium medium(kRoot, Card(capacity));
    TestHost host(medium, kRoot);
    host.Write();
    ASSERT_EQ(host.run.m_eWriteEnd, WriteEnd::full);
    std::vector<std::uint8_t> content = medium.ReadFileBytes(Name(0), 0, capacity);
    content[MiB + 5 * BYTES_PER_BLOCK + 100] ^= 0x01;
    medium.AddFile(Name(0), content);

    EXPECT_FALSE(VerifiedSound(host));
    EXPECT_EQ(host.run.m_nWrittenMB, 1u);
    EXPECT_EQ(host.run.m_nVerifiedMB, 1u);
    EXPECT_EQ(host.run.m_nVerifiedBlocks, MiB / BYTES_PER_BLOCK + 5);
}

TEST(Passes, ACardThatIgnoresWritesOverAnEarlierRunsFilesIsFound) {
    SimulatedMedium medium(kRoot, Card(300 * MiB));
    TestHost earlier(medium, kRoot);
    earlier.Write();  // the earlier run never verified, so its files are still there

    medium.SetIgnoreWrites(true);
    TestHost now(medium, kRoot);
    now.Write();
    EXPECT_NE(now.run.m_nRunId, earlier.run.m_nRunId);
    EXPECT_EQ(now.run.m_eWriteEnd, WriteEnd::dataLost);
    // Caught at the first checkpoint.
    EXPECT_EQ(now.run.m_nWrittenMB, 32u);
    EXPECT_FALSE(VerifiedSound(now));
    EXPECT_EQ(now.run.m_nVerifiedMB, 0u);
}

TEST(Passes, DataLostWhereItTellsNoSizeStillEndsTheWritePassAsAFailure) {
    SimulatedMedium simulated(kRoot, Card(GiB));
    // The first checkpoint reads its newest chunks in one read, then its sample of earlier data,
    // whose first chunk misreads; read again, it is intact. The pass writes on for two checkpoints
    // in case a larger loss turns up that tells a size, then ends: that data was lost once.
    MisreadsOnce medium(simulated, 2);
    TestHost host(medium, kRoot);
    host.Write();
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::dataLost);
    EXPECT_EQ(host.run.m_nWrittenMB, 96u);
    EXPECT_EQ(host.run.m_nRealSizeBlocks, 0u);
    EXPECT_EQ(DescribeWriteEnd(host.run), kWriteEndDataLost);
    EXPECT_FALSE(VerifiedSound(host));
}

TEST(Passes, ACardSeenOnlyAfterItWrappedSeveralTimesGivesNoSize) {
    // Checkpoints that could not see the card until 80 MiB were written: by then a card of
    // 16 MiB has gone round four times, and any one overwritten place names a multiple of its
    // size, or a mix. No size is better than a wrong one.
    SimulatedMedium simulated(kRoot, Card(256 * MiB, 16 * MiB));
    CachedUntil medium(simulated, 80 * MiB);
    TestHost host(medium, kRoot);
    host.Write();
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::dataLost);
    EXPECT_GE(host.run.m_nWrittenMB, 80u);
    EXPECT_EQ(host.run.m_nRealSizeBlocks, 0u);
    EXPECT_FALSE(VerifiedSound(host));
}

TEST(Passes, WhereUncachedReadsMayComeFromACacheNoSizeIsMeasured) {
    SimulatedMedium simulated(kRoot, Card(256 * MiB, 100 * MiB));
    ReadsThroughACache medium(simulated);
    TestHost host(medium, kRoot);
    host.Write();
    // The loss still ends the pass once a checkpoint sees it.
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::dataLost);
    EXPECT_EQ(host.run.m_nRealSizeBlocks, 0u);
    EXPECT_FALSE(VerifiedSound(host));
}

TEST(Passes, ACardPulledOutEndsEachPassWithoutHanging) {
    SimulatedMediumConfig config = Card(GiB);
    config.pullOutAfterBytesWritten = 100 * MiB;
    SimulatedMedium medium(kRoot, config);
    TestHost host(medium, kRoot);
    host.Write();
    EXPECT_EQ(host.writePassEnds, 1);
    EXPECT_EQ(host.run.m_nWrittenMB, 100u);
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::mediumGone);

    // Not put back: no test file opens, so nothing reads back correctly.
    EXPECT_FALSE(VerifiedSound(host));
    EXPECT_EQ(host.run.m_nVerifiedMB, 0u);

    medium.ReInsert();
    TestHost second(medium, kRoot);
    second.Write();
    SimulatedMedium* pulled = &medium;
    std::thread puller([&second, pulled] {
        while (second.run.m_nVerifiedMB < 50 && second.run.m_bVerifyDone == 0)
            std::this_thread::yield();
        pulled->PullOut();
    });
    EXPECT_FALSE(VerifiedSound(second));
    puller.join();
    EXPECT_GE(second.run.m_nVerifiedMB, 50u);
    EXPECT_LT(second.run.m_nVerifiedMB, second.run.m_nWrittenMB);
}

TEST(Passes, AfterTheRootStopsBeingTheMediumNoFurtherFileIsCreated) {
    SimulatedMedium medium(kRoot, Card(4 * GiB));
    RootTurnsElsewhere elsewhere(medium);
    TestHost host(elsewhere, kRoot);
    host.Write();
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::mediumGone);
    EXPECT_EQ(host.run.m_nWrittenMB, 1024u);
    EXPECT_EQ(medium.FileNames(), std::vector<std::string>{Name(0)});
    EXPECT_FALSE(VerifiedSound(host));
}

TEST(Passes, NoMediumWritesNothingAndTheWorkerEndsItself) {
    SimulatedMedium medium(kRoot, Card(GiB));
    medium.PullOut();
    TestHost host(medium, kRoot);
    host.Write();
    EXPECT_EQ(host.writePassEnds, 1);
    EXPECT_EQ(host.run.m_bWriteDone, 1u);
    EXPECT_EQ(host.run.m_nWrittenMB, 0u);
    EXPECT_EQ(host.run.m_eWriteEnd, WriteEnd::mediumGone);
    EXPECT_TRUE(medium.FileNames().empty());
}

TEST(Passes, AnEarlierRunsTestFileIsRemovedAndItsPlaceTested) {
    SimulatedMedium medium(kRoot, Card(64 * MiB));
    std::vector<std::uint8_t> earlier(10 * MiB, 0x5A);
    const Block head = StampedBlock(0xEA, 0).Bytes();
    std::copy(head.begin(), head.end(), earlier.begin());
    medium.AddFile(Name(0), earlier);
    TestHost host(medium, kRoot);
    host.Write();
    EXPECT_EQ(medium.FileSize(Name(0)), 64 * MiB);
    EXPECT_TRUE(VerifiedSound(host));
    EXPECT_EQ(host.run.m_nVerifiedMB, 64u);
}

TEST(Passes, CleanUpRemovesThisRunsTestFilesAndNothingElse) {
    SimulatedMedium medium(kRoot, Card(64 * MiB));
    for (const char* name :
         {"sim:/OLD.VEXLORN", "sim:/photo.jpg", "sim:/sub/keep.vexlorn", "sim:/test9.Vexlorn"})
        medium.AddFile(name, {1, 2, 3});
    TestHost host(medium, kRoot);
    host.Write();
    host.Verify();
    EXPECT_EQ(medium.FileNames(),
              (std::vector<std::string>{"sim:/OLD.VEXLORN", "sim:/photo.jpg",
                                        "sim:/sub/keep.vexlorn", "sim:/test9.Vexlorn"}));
}

TEST(Passes, VerifyStartedBeforeTheWriterFinishesWaitsForIt) {
    SimulatedMedium medium(kRoot, Card(GiB));
    TestHost host(medium, kRoot);
    std::thread writer([&host] { host.Write(); });
    while (host.run.m_nWrittenMB < 20) std::this_thread::yield();
    host.run.m_bStopWrite = 1;  // the user's stop; the verify button is pressed at once
    host.Verify();
    writer.join();
    const bool sound = IsSoundVerdict(host.run);
    EXPECT_TRUE(sound);
    EXPECT_GE(host.run.m_nVerifiedMB, 20u);
}

namespace {

// Records how much had been written through open files at each flush.
class FlushWatch final : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;

    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file) return nullptr;
        return std::make_unique<WatchedFile>(std::move(file), *this);
    }

    std::uint64_t written = 0;
    std::vector<std::uint64_t> flushedAt;

  private:
    class WatchedFile final : public ForwardingOpenFile {
      public:
        WatchedFile(std::unique_ptr<OpenFile> file, FlushWatch& watch)
            : ForwardingOpenFile(std::move(file)), m_watch(watch) {}
        void Write(const void* buffer, std::uint32_t count) override {
            ForwardingOpenFile::Write(buffer, count);
            m_watch.written += count;
        }
        void Flush() override {
            ForwardingOpenFile::Flush();
            m_watch.flushedAt.push_back(m_watch.written);
        }

      private:
        FlushWatch& m_watch;
    };
};

}  // namespace

TEST(Passes, EveryStretchOfTheWriteSpeedIsFlushedAtItsEndSoThatItIsTimedAtTheMedium) {
    SimulatedMedium card(kRoot, {.card = {.announcedBytes = 1200 * MiB}});
    FlushWatch medium(card);
    WriteHost host(medium, kRoot);
    // Without checkpoints, whose own flushes fall on these places on a medium this small.
    host.Write(WritePassOptions{.readBackCheckpoints = false});
    ASSERT_EQ(host.run.m_eWriteEnd, WriteEnd::full);

    // The ends of the stretches inside test0, test0's own end, and the end of test1.
    const std::vector<std::uint64_t> expected = {256 * MiB, 512 * MiB, 768 * MiB, 1024 * MiB,
                                                 medium.written};
    EXPECT_EQ(medium.flushedAt, expected);
    std::vector<std::uint64_t> stretchEnds;
    for (const SpeedStretch& stretch : host.run.m_writeSpeeds.Stretches())
        stretchEnds.push_back(stretch.firstByte + stretch.bytes);
    EXPECT_EQ(stretchEnds, expected) << "each stretch is timed to its flush";
}
