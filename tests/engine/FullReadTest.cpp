// The full read on simulated media: every written block classified, the verify pass's own
// figures unchanged, and the real capacity of counterfeits estimated from the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

#include "engine/TestFiles.h"
#include "engine/analysis/BlockClassifier.h"
#include "engine/analysis/CapacityEstimate.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"
#include "support/SimulatedCards.h"
#include "support/TestHost.h"

// Lets failure messages show a run as its class number, first block and count; the source block is
// printed only for otherPlace, since the other classes carry 0 there.
std::ostream& operator<<(std::ostream& out, const MapRun& run) {
    out << "class " << static_cast<int>(run.blockClass) << " from " << run.firstBlock << " x"
        << run.blockCount;
    if (run.blockClass == BlockClass::otherPlace)
        out << " (from block " << run.sourceFirstBlock << ")";
    return out;
}

// gtest uses PrintTo when it prints values, including the vectors of MapRun compared below, so
// failures show the same text as operator<<.
void PrintTo(const MapRun& run, std::ostream* out) {
    *out << run;
}

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t kBlocksPerMiB = MiB / BYTES_PER_BLOCK;

// As if the test files had been lost since they were written.
void RemoveEveryFile(SimulatedMedium& medium) {
    // The predicate accepts any content, so each listed file is removed whatever it holds.
    for (const std::string& name : medium.FileNames())
        medium.RemoveFileIf(name, [](const std::uint8_t*, std::uint32_t) { return true; });
}
constexpr char kRoot[] = "sim:/";

std::string Name(std::uint32_t fileNumber) {
    return TestFileName(kRoot, fileNumber);
}

// The map covers the written data exactly, in order, and its totals add up (a coarse map's runs
// start on its granules instead).
void ExpectWholeMap(const TestRun& run) {
    // Walks the runs in order: each must start where the previous one ended, beginning at block 0,
    // and on a multiple of the map's granularity.
    const BlockMap& map = run.m_blockMap;
    std::uint64_t next = 0;
    BlockClassCounts totals{};
    for (const MapRun& entry : map.Runs()) {
        EXPECT_EQ(entry.firstBlock, next) << entry;
        EXPECT_EQ(entry.firstBlock % map.Granularity(), 0u) << entry;
        next += entry.blockCount;
        totals[static_cast<std::size_t>(entry.blockClass)] += entry.blockCount;
    }
    EXPECT_EQ(next, run.m_nWrittenBlocks.load());
    EXPECT_EQ(map.Blocks(), run.m_nWrittenBlocks.load());
    // A coarse map labels each run with one class for the whole granule range, so summing run
    // lengths per class matches Totals only at granularity 1, while Totals stays exact either way.
    if (map.Granularity() == 1) {
        EXPECT_EQ(totals, map.Totals());
    }
    // The full read accounts for every written block, whether read, missing or unreadable.
    EXPECT_EQ(run.m_nFullReadBlocks, run.m_nWrittenBlocks.load());
}

// Reads back a medium whose stored reads fail in one range of one file: a bad spot.
class BadSpot final : public ForwardingFileSystem {
  public:
    BadSpot(FileSystem& medium, std::string name, std::uint64_t from, std::uint64_t to)
        : ForwardingFileSystem(medium), m_name(std::move(name)), m_from(from), m_to(to) {}

    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        // Failed opens and files with other names are returned as they came, without position
        // tracking.
        if (!file || name != m_name) return file;
        return std::make_unique<File>(std::move(file), *this);
    }
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        // Offset reads are counted only once m_reading is set, so the count covers the verify pass
        // alone.
        if (m_reading) ++m_uncachedReads;
        if (name == m_name) ThrowIfBad(offset, count);
        return ForwardingFileSystem::ReadUncached(name, offset, buffer, count);
    }

  private:
    // Tracks the position, which the medium does not tell, so that a read there can fail.
    class File final : public ForwardingOpenFile {
      public:
        File(std::unique_ptr<OpenFile> file, BadSpot& spot)
            : ForwardingOpenFile(std::move(file)), m_spot(spot) {}
        std::uint32_t Read(void* buffer, std::uint32_t count) override {
            // The check comes before the read, so a throwing read leaves m_position where it was;
            // on success the position moves by the bytes actually returned.
            m_spot.ThrowIfBad(m_position, count);
            const std::uint32_t got = ForwardingOpenFile::Read(buffer, count);
            m_position += got;
            return got;
        }
        void Write(const void* buffer, std::uint32_t count) override {
            // Writes move the position too, so a file opened and written through this wrapper
            // stays in step with later reads.
            ForwardingOpenFile::Write(buffer, count);
            m_position += count;
        }

      private:
        BadSpot& m_spot;
        std::uint64_t m_position = 0;
    };

    void ThrowIfBad(std::uint64_t offset, std::uint32_t count) const {
        // Overlap of the half-open read [offset, offset+count) with [m_from, m_to): with m_from at
        // block 1000 plus 8 bytes, a read of block 999 ends exactly at block 1000 and passes,
        // while any read touching the first 8 bytes of block 1000 or beyond throws.
        if (m_reading && offset < m_to && offset + count > m_from)
            throw CFileException(CFileException::hardIO, 5, "Input/output error");
    }

  public:
    bool m_reading = false;   // the spot goes bad once the data is written
    int m_uncachedReads = 0;  // reads at an offset since then

  private:
    std::string m_name;
    // Byte offsets within m_name, end exclusive.
    std::uint64_t m_from, m_to;
};

}  // namespace

TEST(FullRead, TellsEachKindOfDamagedBlockApart) {
    constexpr std::uint64_t capacity = 8 * MiB;
    constexpr std::uint64_t blocks = capacity / BYTES_PER_BLOCK;
    // An 8 MiB card holds exactly one test file's worth here, so all damage below goes into file
    // 0.
    SimulatedMedium medium(kRoot, Card(capacity));
    TestHost host(medium, kRoot);
    host.test.SetFullRead(true);
    host.Write();
    ASSERT_EQ(host.run.m_nWrittenBlocks, blocks);
    const std::uint32_t runId = host.run.m_nRunId;

    std::vector<std::uint8_t> content = medium.ReadFileBytes(Name(0), 0, capacity);
    auto block = [&](std::uint64_t index) { return content.data() + index * BYTES_PER_BLOCK; };
    auto flipBits = [&](std::uint64_t index, unsigned bits) {
        for (unsigned k = 0; k < bits; ++k) block(index)[20 + 3 * k] ^= 0x10;
    };
    // A copy of block 5000 at place 100 carries a valid stamp for a different index, which the map
    // reports as otherPlace with source 5000.
    std::copy_n(block(5000), BYTES_PER_BLOCK, block(100));
    // XOR-ing the run id makes a stamp of some other run; setting index 200 keeps the place right,
    // so only the run differs and the block counts as otherRun.
    StampedBlock stale(runId ^ 0x5A5A0000u, 0);
    stale.SetBlockIndex(200);
    std::copy_n(stale.Bytes().data(), BYTES_PER_BLOCK, block(200));
    // Flips bit 4 at bytes 20, 23, 26 and so on: up to kNearlyIntactBits flipped bits still count
    // as nearlyIntact, one more makes the block garbage.
    flipBits(300, 1);
    flipBits(400, kNearlyIntactBits);
    flipBits(500, kNearlyIntactBits + 1);
    std::fill_n(block(600), BYTES_PER_BLOCK, 0x00);
    // Two adjacent 0xFF blocks merge into a single ones run of length 2; the pattern at 800
    // resembles no stamp and so is garbage.
    std::fill_n(block(700), 2 * BYTES_PER_BLOCK, 0xFF);
    for (std::uint32_t k = 0; k < BYTES_PER_BLOCK; ++k)
        block(800)[k] = static_cast<std::uint8_t>(k * 37 + 11);
    block(900)[10] ^= 0x20;  // the stamp names a block past the written data: a changed stamp
    // Keeps blocks - 50 whole blocks plus 100 bytes of the next; the partial block counts as
    // missing along with the 49 after it, giving the missing run of 50.
    content.resize((blocks - 50) * BYTES_PER_BLOCK + 100);
    // The damaged content is stored under file 0's name before the verify pass reads it back.
    medium.AddFile(Name(0), content);

    host.Verify();
    // The verify pass's own figures stop at the first differing block, as without the full read.
    EXPECT_EQ(host.run.m_nVerifiedBlocks, 100u);
    // 100 verified blocks are less than one MiB, so the MiB figure is 0.
    EXPECT_EQ(host.run.m_nVerifiedMB, 0u);
    ExpectWholeMap(host.run);

    auto intact = [](std::uint64_t from, std::uint64_t to) {
        // An intact run over [from, to).
        return MapRun{BlockClass::intact, from, to - from, 0};
    };
    const std::vector<MapRun> expected = {
        intact(0, 100),           {BlockClass::otherPlace, 100, 1, 5000},
        intact(101, 200),         {BlockClass::otherRun, 200, 1, 0},
        intact(201, 300),         {BlockClass::nearlyIntact, 300, 1, 0},
        intact(301, 400),         {BlockClass::nearlyIntact, 400, 1, 0},
        intact(401, 500),         {BlockClass::garbage, 500, 1, 0},
        intact(501, 600),         {BlockClass::zeros, 600, 1, 0},
        intact(601, 700),         {BlockClass::ones, 700, 2, 0},
        intact(702, 800),         {BlockClass::garbage, 800, 1, 0},
        intact(801, 900),         {BlockClass::nearlyIntact, 900, 1, 0},
        intact(901, blocks - 50), {BlockClass::missing, blocks - 50, 50, 0},
    };
    EXPECT_EQ(host.run.m_blockMap.Runs(), expected);

    const CapacityEstimate estimate = EstimateCapacity(host.run.m_blockMap);
    // Ten blocks are damaged (100, 200, 300, 400, 500, 600, 700 and 701, 800, 900) and 50 are
    // missing, so intact is blocks - 60.
    EXPECT_EQ(estimate.intactBytes, (blocks - 50 - 10) * BYTES_PER_BLOCK);
    // Damage spread through the middle of the data is scattered, which leaves no safe size.
    EXPECT_TRUE(estimate.scattered);
    EXPECT_EQ(estimate.safeBytes, 0u);
}

TEST(FullRead, AWrappingCardNamesWhereItsOverwrittenBlocksCameFrom) {
    constexpr std::uint64_t real = 16 * MiB;
    // Announces 64 MiB but stores 16 MiB, so later writes land on physical places already written.
    SimulatedMedium medium(kRoot, Card(64 * MiB, real));
    TestHost host(medium, kRoot);
    host.test.SetFullRead(true);
    host.Write();
    host.Verify();
    // Block 0 already differs, so the verify pass's own count stays at zero.
    EXPECT_EQ(host.run.m_nVerifiedBlocks, 0u);
    ExpectWholeMap(host.run);

    // Each physical block holds the last block written to it: the newest real-size worth.
    const std::uint64_t written = host.run.m_nWrittenBlocks;
    const std::uint64_t realBlocks = real / BYTES_PER_BLOCK;
    ASSERT_GT(written, realBlocks);
    std::uint64_t overwritten = 0;
    for (const MapRun& entry : host.run.m_blockMap.Runs()) {
        if (entry.blockClass != BlockClass::otherPlace) continue;
        // Block b was overwritten by the last block written to physical place b mod R, the newest
        // R blocks being W-R to W-1; so its source is W - R + b % R, e.g. the run from block 0
        // names block W - R.
        EXPECT_EQ(entry.sourceFirstBlock, written - realBlocks + entry.firstBlock % realBlocks)
            << entry;
        overwritten += entry.blockCount;
    }
    // Every block before the newest R is overwritten and exactly those R remain intact.
    EXPECT_EQ(overwritten, written - realBlocks);
    EXPECT_EQ(host.run.m_blockMap.Total(BlockClass::intact), realBlocks);
}

TEST(FullRead, StaleBlocksOfAnEarlierRunAreTold) {
    SimulatedMedium medium(kRoot, Card(300 * MiB));
    TestHost earlier(medium, kRoot);
    earlier.Write();
    // While writes are ignored, the card keeps the earlier run's files and this run's write pass
    // leaves nothing of its own.
    medium.SetIgnoreWrites(true);
    TestHost now(medium, kRoot);
    now.test.SetFullRead(true);
    now.Write();
    medium.SetIgnoreWrites(false);
    now.Verify();
    ExpectWholeMap(now.run);
    // The card stored nothing of this run: where the earlier run's files end, nothing is left.
    const std::uint64_t stale =
        std::min(now.run.m_nWrittenBlocks.load(), earlier.run.m_nWrittenBlocks.load());
    EXPECT_EQ(now.run.m_blockMap.Total(BlockClass::otherRun), stale);
    EXPECT_EQ(now.run.m_blockMap.Total(BlockClass::missing), now.run.m_nWrittenBlocks - stale);
}

TEST(FullRead, AReadErrorCostsTheBlocksItHidesAndTheReadGoesOn) {
    constexpr std::uint64_t capacity = 4 * MiB;
    SimulatedMedium simulated(kRoot, Card(capacity));
    // Bad from the middle of block 1000 to the middle of block 1040.
    BadSpot medium(simulated, Name(0), 1000 * BYTES_PER_BLOCK + 8, 1040 * BYTES_PER_BLOCK + 8);
    TestHost host(medium, kRoot);
    host.test.SetFullRead(true);
    host.Write();
    medium.m_reading = true;
    host.Verify();
    // Without retries of its own the verify pass stops at the first read error, at block 1000.
    EXPECT_EQ(host.run.m_nVerifiedBlocks, 1000u);
    ExpectWholeMap(host.run);
    // Block 1000 fails on its own; the rest is read a 16-block chunk at a time: blocks 1001-1007
    // up to a chunk boundary, and the chunks from 1008 and 1024 and 1040.
    const std::vector<MapRun> expected = {
        {BlockClass::intact, 0, 1000, 0},
        {BlockClass::unreadable, 1000, 1056 - 1000, 0},
        {BlockClass::intact, 1056, capacity / BYTES_PER_BLOCK - 1056, 0},
    };
    EXPECT_EQ(host.run.m_blockMap.Runs(), expected);
}

TEST(FullRead, ADeadStretchCostsAFewDozenReadsNotOneEach4KiB) {
    constexpr std::uint64_t capacity = 64 * MiB;
    constexpr std::uint64_t blocks = capacity / BYTES_PER_BLOCK;
    SimulatedMedium simulated(kRoot, Card(capacity));
    // Dead from block 1000 to the end of the card, which probes the skipping after repeated
    // failures instead of one read per 16-block chunk.
    BadSpot medium(simulated, Name(0), 1000 * BYTES_PER_BLOCK, capacity);
    TestHost host(medium, kRoot);
    host.test.SetFullRead(true);
    host.Write();
    medium.m_reading = true;
    host.Verify();
    ExpectWholeMap(host.run);
    const std::vector<MapRun> expected = {
        {BlockClass::intact, 0, 1000, 0},
        {BlockClass::unreadable, 1000, blocks - 1000, 0},
    };
    EXPECT_EQ(host.run.m_blockMap.Runs(), expected);
    // 16 failing chunks, then skips of 2, 4, ... chunks up to the 16380 chunks left.
    EXPECT_LE(medium.m_uncachedReads, 16 + 14);
}

TEST(FullRead, BitRotAllOverEndsInACoarseMapOfBoundedSizeAndNoEstimate) {
    constexpr std::uint64_t capacity = 64 * MiB;
    constexpr std::uint64_t blocks = capacity / BYTES_PER_BLOCK;
    constexpr std::uint64_t every = 3;
    SimulatedMedium medium(kRoot, Card(capacity));
    TestHost host(medium, kRoot);
    host.test.SetFullRead(true);
    host.Write();
    ASSERT_EQ(host.run.m_nWrittenBlocks, blocks);
    std::vector<std::uint8_t> content = medium.ReadFileBytes(Name(0), 0, capacity);
    // Flips one bit in blocks 1, 4, 7 and so on, enough runs to force the map coarse.
    for (std::uint64_t block = 1; block < blocks; block += every)
        content[block * BYTES_PER_BLOCK + 100] ^= 0x04;
    medium.AddFile(Name(0), content);

    host.Verify();
    ExpectWholeMap(host.run);
    const BlockMap& map = host.run.m_blockMap;
    EXPECT_GT(map.Granularity(), 1u);
    EXPECT_LE(map.Runs().size(), BlockMap::kMaxRuns);
    // Rounds up the count of blocks 1, 1+every, ... below blocks: for 10 blocks that is 1, 4, 7,
    // (9 + 2) / 3 = 3.
    const std::uint64_t rotten = (blocks - 1 + every - 1) / every;
    EXPECT_EQ(map.Total(BlockClass::nearlyIntact), rotten);
    EXPECT_EQ(map.Total(BlockClass::intact), blocks - rotten);
    // Each granule holds some rot, so every coarse run is labelled nearlyIntact, while Total still
    // gives the exact per-class counts.
    for (const MapRun& entry : map.Runs()) EXPECT_EQ(entry.blockClass, BlockClass::nearlyIntact);

    const CapacityEstimate estimate = EstimateCapacity(map);
    EXPECT_TRUE(estimate.scattered);
    EXPECT_EQ(estimate.estimatedBytes, 0u);
    EXPECT_EQ(estimate.safeBytes, 0u);
}

TEST(FullRead, AMediumGoneOrFilesMissingLeaveTheRestUnreadOrMissing) {
    {
        SimulatedMediumConfig config = Card(8 * MiB);
        // The card vanishes after 3 MiB is read, so the 3 MiB already read is intact and the other
        // 5 MiB unreadable.
        config.pullOutAfterBytesRead = 3 * MiB;
        SimulatedMedium medium(kRoot, config);
        TestHost host(medium, kRoot);
        host.test.SetFullRead(true);
        host.Write();
        host.Verify();
        ExpectWholeMap(host.run);
        EXPECT_EQ(host.run.m_blockMap.Total(BlockClass::intact), 3 * kBlocksPerMiB);
        EXPECT_EQ(host.run.m_blockMap.Total(BlockClass::unreadable), 5 * kBlocksPerMiB);
    }
    {
        SimulatedMedium medium(kRoot, Card(8 * MiB));
        TestHost host(medium, kRoot);
        host.test.SetFullRead(true);
        host.Write();
        // Files gone since the write pass: every block missing and nothing verified.
        RemoveEveryFile(medium);
        host.Verify();
        EXPECT_EQ(host.run.m_nVerifiedMB, 0u);
        ExpectWholeMap(host.run);
        EXPECT_EQ(host.run.m_blockMap.Total(BlockClass::missing), 8 * kBlocksPerMiB);
    }
}

TEST(FullRead, ReadSpeedsCoverOnlyWhereDataWasRead) {
    {
        SCOPED_TRACE("every test file gone: nothing read");
        SimulatedMedium medium(kRoot, Card(300 * MiB));
        TestHost host(medium, kRoot);
        host.test.SetFullRead(true);
        host.Write();
        RemoveEveryFile(medium);
        host.Verify();
        EXPECT_EQ(host.run.m_blockMap.Total(BlockClass::missing), host.run.m_nWrittenBlocks.load());
        // Where no data was read back no stretch is logged at all.
        EXPECT_TRUE(host.run.m_readSpeeds.Stretches().empty());
    }
    {
        SCOPED_TRACE("dead from block 1000 on");
        constexpr std::uint64_t capacity = 300 * MiB;
        SimulatedMedium simulated(kRoot, Card(capacity));
        BadSpot medium(simulated, Name(0), 1000 * BYTES_PER_BLOCK, capacity);
        TestHost host(medium, kRoot);
        host.test.SetFullRead(true);
        host.Write();
        medium.m_reading = true;
        host.Verify();
        const std::vector<SpeedStretch>& stretches = host.run.m_readSpeeds.Stretches();
        ASSERT_EQ(stretches.size(), 1u);
        EXPECT_EQ(stretches[0].firstByte, 0u);
        // Only the 1000 blocks read before the dead stretch are timed; the failing reads add no
        // stretch.
        EXPECT_EQ(stretches[0].bytes, 1000u * BYTES_PER_BLOCK);
    }
}

TEST(SpeedLog, LogsAStretchOnlyAsFarAsThePassGotData) {
    // Expected, in blocks: [0,S) whole; [S,1.5S) cut where the missing file begins; [3S+100,4S)
    // once data returns; nothing for [4S,5S); 20 blocks from 5S; nothing for the data-less end to
    // 5S+30.
    constexpr std::uint64_t S = SpeedLog::kBlocksPerStretch;
    SpeedLog log;
    log.Start();
    log.Passed(S);
    log.Passed(S + S / 2);
    log.PassedWithoutData(3 * S + 100);  // a missing file across two boundaries
    log.Passed(4 * S);
    log.PassedWithoutData(5 * S);  // a stretch without data alone is not logged
    log.PassedWithoutData(5 * S + 7);
    log.Passed(5 * S + 20);
    log.PassedWithoutData(5 * S + 30);
    log.Finish(5 * S + 30);  // the end it went over without data is not timed
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches;
    for (const SpeedStretch& stretch : log.Stretches())
        stretches.emplace_back(stretch.firstByte / BYTES_PER_BLOCK,
                               stretch.bytes / BYTES_PER_BLOCK);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {0, S}, {S, S / 2}, {3 * S + 100, S - 100}, {5 * S, 20}};
    EXPECT_EQ(stretches, expected);
}

TEST(FullRead, WithoutItTheVerifyPassStopsAtTheFirstDifferenceOrReadErrorAndMapsNothing) {
    {
        // A wrapping card whose block 0 differs: without the full read, verification stops at once
        // and neither map nor full-read count is filled.
        SimulatedMedium medium(kRoot, Card(64 * MiB, 16 * MiB));
        TestHost host(medium, kRoot);
        host.Write();
        host.Verify();
        EXPECT_EQ(host.run.m_nVerifiedBlocks, 0u);
        EXPECT_TRUE(host.run.m_blockMap.Runs().empty());
        EXPECT_EQ(host.run.m_nFullReadBlocks, 0u);
    }
    {
        SimulatedMedium simulated(kRoot, Card(4 * MiB));
        BadSpot medium(simulated, Name(0), 1000 * BYTES_PER_BLOCK, 1001 * BYTES_PER_BLOCK);
        TestHost host(medium, kRoot);
        host.Write();
        medium.m_reading = true;
        host.Verify();
        EXPECT_EQ(host.run.m_nVerifiedBlocks, 1000u);
        // Without the full read no offset reads are made to step past the bad block.
        EXPECT_EQ(medium.m_uncachedReads, 0);
        EXPECT_TRUE(host.run.m_blockMap.Runs().empty());
    }
}

namespace {

// Counterfeits of one kind at several real sizes, each a test of its own.
class Counterfeits : public testing::TestWithParam<CounterfeitKind> {};

}  // namespace

TEST_P(Counterfeits, TheEstimateIsTheirRealSize) {
    // Off the boundaries of chunks, MiB and checkpoints; the simulation has no file system of its
    // own, so the estimate can be exact.
    for (const std::uint64_t real : {40 * MiB + 256, 100 * MiB + 4096, 300 * MiB - 768}) {
        SCOPED_TRACE("real size " + std::to_string(real) + " bytes");
        SimulatedMediumConfig config = Card(512 * MiB);
        // The kind's make edits the 512 MiB card's configuration so that it really holds real
        // bytes.
        GetParam().make(config, real);
        SimulatedMedium medium(kRoot, config);
        TestHost host(medium, kRoot);
        host.test.SetFullRead(true);
        host.Write();
        host.Verify();
        ExpectWholeMap(host.run);
        const CapacityEstimate estimate = EstimateCapacity(host.run.m_blockMap);
        EXPECT_FALSE(estimate.scattered);
        EXPECT_EQ(estimate.estimatedBytes, real);
        // The safe size is the estimate rounded down to a whole multiple of kSafeSizeUnitBytes.
        EXPECT_EQ(estimate.safeBytes, real / kSafeSizeUnitBytes * kSafeSizeUnitBytes);
    }
}

// Each kind from CounterfeitKinds becomes its own test, named after the kind's name field.
INSTANTIATE_TEST_SUITE_P(Kinds, Counterfeits, testing::ValuesIn(CounterfeitKinds(8 * MiB)),
                         [](const testing::TestParamInfo<CounterfeitKind>& info) {
                             return info.param.name;
                         });

namespace {

// One stretch of blocks of a single class, used to spell out a map briefly.
struct Piece {
    BlockClass blockClass;
    std::uint64_t blocks;
};

// The pieces in order, then intact blocks up to totalBlocks if there are fewer.
BlockMap MapOf(const std::vector<Piece>& pieces, std::uint64_t totalBlocks = 0) {
    BlockMap map;
    // A totalBlocks of 0 or one not above the pieces' sum adds no intact padding.
    for (const Piece& piece : pieces) map.Add(piece.blockClass, piece.blocks, 5000);
    if (map.Blocks() < totalBlocks) map.Add(BlockClass::intact, totalBlocks - map.Blocks());
    return map;
}

// Measured: a card that announces 2 GiB, holds 192 MiB and wraps onto its start, formatted ext4;
// the write pass stopped after 512 MiB. The wrapped stretch holds 160 blocks of the file system's
// own; six more pieces of 4 to 20 KiB lie in the data the card holds.
std::vector<Piece> WrapOntoStartOnExt4() {
    using enum BlockClass;
    // clang-format off
    return {{otherPlace, 655'000}, {zeros, 56}, {ones, 79}, {garbage, 25}, {otherPlace, 655'560},
            {intact, 32'768},
            {garbage, 1}, {zeros, 14}, {garbage, 1},
            {intact, 163'824},
            {zeros, 4}, {garbage, 4}, {zeros, 8}, {garbage, 4}, {zeros, 12},
            {intact, 4'080},
            {ones, 15}, {garbage, 1}, {ones, 3}, {garbage, 1}, {ones, 46}, {zeros, 14},
            {intact, 176},
            {garbage, 1}, {ones, 15},
            {intact, 240},
            {garbage, 12}, {zeros, 4},
            {intact, 240},
            {garbage, 1}, {zeros, 14}, {garbage, 1},
            {intact, 584'928}};
    // clang-format on
}

// Measured as above on a card that keeps its first 32 MiB from the wrap: one piece of 4 KiB.
std::vector<Piece> WrapKeepingStartOnExt4() {
    using enum BlockClass;
    // The pieces add up to 1,000,000 + 14 + 2 + 441,776 + 458,752 + 1 + 14 + 1 + 196,592 =
    // 2,097,152 blocks, the 512 MiB written.
    return {{otherPlace, 1'000'000}, {zeros, 14},  {garbage, 2}, {otherPlace, 441'776},
            {intact, 458'752},       {garbage, 1}, {zeros, 14},  {garbage, 1},
            {intact, 196'592}};
}

}  // namespace

TEST(CapacityEstimate, OnlyDamageShapedLikeASmallerCardGivesASize) {
    using enum BlockClass;
    // A wrapped card of 100,000 written blocks, of which 1 % is 1000.
    auto wrapped = [](std::vector<Piece> pieces) {
        // Each wrapped case starts with 40,000 overwritten and 500 intact blocks, then its pieces,
        // padded with intact blocks to 100,000.
        pieces.insert(pieces.begin(), {{otherPlace, 40'000}, {intact, 500}});
        return MapOf(pieces, 100'000);
    };
    // A nearlyIntact block among the pieces marks the damage as scattered, even though the pieces
    // are small.
    const BlockMap rotAfterTheWrap = wrapped({{garbage, 15}, {nearlyIntact, 1}});
    // 257 blocks is one past the 256-block (64 KiB) limit for a single piece.
    const BlockMap tooLongAPiece = wrapped({{zeros, 257}});
    // Pieces of 256 + 256 + 256 + 232 = 1000 blocks, exactly 1 % of 100,000; the next case has
    // 1001.
    const BlockMap piecesAtTheLimit = wrapped({{zeros, 256},
                                               {intact, 9000},
                                               {ones, 256},
                                               {intact, 9000},
                                               {garbage, 256},
                                               {intact, 1},
                                               {zeros, 232}});
    const BlockMap piecesPastTheLimit = wrapped({{zeros, 256},
                                                 {intact, 9000},
                                                 {ones, 256},
                                                 {intact, 9000},
                                                 {garbage, 256},
                                                 {intact, 1},
                                                 {zeros, 233}});
    struct Case {
        const char* what;
        BlockMap map;
        bool scattered;
    } cases[] = {
        {"nothing lost", MapOf({{intact, 1000}}), false},
        {"a lost tail", MapOf({{intact, 600}, {zeros, 300}, {missing, 100}}), false},
        {"overwritten start", MapOf({{otherPlace, 400}, {intact, 600}}), false},
        {"overwritten middle and a lost tail",
         MapOf({{intact, 100}, {otherPlace, 300}, {garbage, 10}, {intact, 500}, {ones, 90}}),
         false},
        {"ext4 on a card that wraps onto its start", MapOf(WrapOntoStartOnExt4()), false},
        {"ext4 on a card that wraps keeping its start", MapOf(WrapKeepingStartOnExt4()), false},
        {"file system pieces of 64 KiB, 1 % in all", piecesAtTheLimit, false},
        {"file system pieces of a lost tail",
         MapOf({{intact, 50'000}, {zeros, 16}, {intact, 20'000}, {ones, 30'000}}), false},
        {"a hole of zeros in the middle", MapOf({{intact, 100}, {zeros, 50}, {intact, 850}}), true},
        {"small pieces on a card that is not smaller",
         MapOf({{intact, 50'000}, {zeros, 16}, {intact, 50'000}}), true},
        {"two overwritten stretches",
         MapOf({{otherPlace, 100}, {intact, 100}, {otherPlace, 100}, {intact, 700}}), true},
        {"flipped bits here and there",
         MapOf({{intact, 100}, {nearlyIntact, 1}, {intact, 100}, {nearlyIntact, 1}, {intact, 798}}),
         true},
        {"a piece with a flipped bit", rotAfterTheWrap, true},
        {"a piece longer than 64 KiB", tooLongAPiece, true},
        {"pieces of more than 1 % in all", piecesPastTheLimit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CapacityEstimate estimate = EstimateCapacity(c.map);
        EXPECT_EQ(estimate.scattered, c.scattered);
        // Only unscattered maps yield an estimate, and then its source is the full read and its
        // size the intact bytes.
        EXPECT_EQ(estimate.source, c.scattered ? EstimateSource::none : EstimateSource::fullRead);
        EXPECT_EQ(estimate.intactBytes, c.map.Total(intact) * BYTES_PER_BLOCK);
        EXPECT_EQ(estimate.estimatedBytes, c.scattered ? 0 : estimate.intactBytes);
    }
}

TEST(CapacityEstimate, ComesFromTheFullReadWhenItSawTheDataElseFromTheWritePass) {
    using enum BlockClass;
    using enum EstimateSource;
    constexpr std::uint64_t kWritten = 2'097'152;  // 512 MiB
    constexpr std::uint64_t kMeasured = 786'000;   // 191.9 MiB
    struct Case {
        const char* what;
        BlockMap map;
        std::uint64_t realSizeBlocks;
        EstimateSource source;
        std::uint64_t estimatedBlocks;
        NoEstimate whyNone;
    } cases[] = {
        {"ext4, wrapping: the full read agrees with the size measured while writing",
         MapOf(WrapOntoStartOnExt4()),
         kMeasured,
         writePass,
         kMeasured,
         {}},
        {"the same, and the write pass measured nothing",
         MapOf(WrapOntoStartOnExt4()),
         0,
         fullRead,
         786'256,
         {}},
        {"a wrap, and beside it more pieces than a file system writes: no one answer",
         MapOf({{intact, 100'000},
                {otherPlace, 50'000},
                {intact, 90'000},
                {zeros, 5'000},
                {intact, 60'000}}),
         kMeasured, none, 0, NoEstimate::scattered},
        {"ext4, discarding: every block unreadable",
         MapOf({{unreadable, kWritten}}),
         kMeasured,
         writePass,
         kMeasured,
         {}},
        {"ext4, discarding, and the write pass measured nothing", MapOf({{unreadable, kWritten}}),
         0, none, 0, NoEstimate::nothingReadBack},
        {"ext4, stopping to store: every file missing",
         MapOf({{missing, kWritten}}),
         kMeasured,
         writePass,
         kMeasured,
         {}},
        {"ext4, wrapping at 1 GiB: most lost blocks in files gone",
         MapOf({{intact, 3'801'088}, {zeros, 98'304}, {missing, 294'912}}),
         4'190'000,
         writePass,
         4'190'000,
         {}},
        {"the same, and the write pass measured nothing",
         MapOf({{intact, 3'801'088}, {zeros, 98'304}, {missing, 294'912}}),
         0,
         fullRead,
         3'801'088,
         {}},
        {"ext4, discarding reading 0xFF: the file system survived; one answer, the write pass's",
         MapOf({{intact, 720'896}, {ones, 1'376'256}}),
         kMeasured,
         writePass,
         kMeasured,
         {}},
        {"rot all over, whatever the write pass measured",
         MapOf({{intact, 100}, {nearlyIntact, 1}, {intact, 100}, {nearlyIntact, 1}, {intact, 98}}),
         kMeasured, none, 0, NoEstimate::scattered},
        {"zeros everywhere and no size measured", MapOf({{zeros, 1000}}), 0, none, 0,
         NoEstimate::nothingReadBack},
        {"nothing written", BlockMap(), kMeasured, none, 0, NoEstimate::nothingWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The write pass's measured size is passed alongside; where both exist and agree the write
        // pass is named, else the full read or none, with whyNone telling which. The full read's
        // 786,256 is the intact total of the ext4 wrap: 32,768 + 163,824 + 4,080 + 176 + 240 + 240
        // + 584,928.
        const CapacityEstimate estimate =
            EstimateAfterVerify(c.map, c.map.Blocks(), MeasuredSize{c.realSizeBlocks, false});
        EXPECT_EQ(estimate.source, c.source);
        EXPECT_EQ(estimate.estimatedBytes, c.estimatedBlocks * BYTES_PER_BLOCK);
        // Whatever the source, the safe size rounds the estimate down to kSafeSizeUnitBytes, and
        // is 0 when there is no estimate.
        EXPECT_EQ(estimate.safeBytes,
                  estimate.estimatedBytes / kSafeSizeUnitBytes * kSafeSizeUnitBytes);
        EXPECT_EQ(estimate.intactBytes, c.map.Total(intact) * BYTES_PER_BLOCK);
        if (c.source == none) {
            EXPECT_EQ(estimate.whyNone, c.whyNone);
        }
    }

    // Without a verify pass the write pass's size is used: 786,000 blocks, about 191.9 MiB, give a
    // safe size of 128 MiB.
    const CapacityEstimate measured = EstimateWithoutVerify(MeasuredSize{kMeasured, true});
    EXPECT_EQ(measured.source, writePass);
    EXPECT_EQ(measured.estimatedBytes, kMeasured * BYTES_PER_BLOCK);
    EXPECT_EQ(measured.safeBytes, 128ull << 20);
    // With nothing measured and no verify pass there is no estimate, and whyNone says notVerified.
    const CapacityEstimate unmeasured = EstimateWithoutVerify(MeasuredSize{});
    EXPECT_EQ(unmeasured.source, none);
    EXPECT_EQ(unmeasured.whyNone, NoEstimate::notVerified);
    EXPECT_EQ(unmeasured.estimatedBytes, 0u);
}

TEST(CapacityEstimate, ACoarseMapJudgesTheLostBlocksAsTheyWere) {
    using enum BlockClass;
    // A smaller card whose lost tail reads back as a mix of old data: one stretch, however many
    // runs; the same with one stray flipped bit before it is scattered.
    for (const bool strayBit : {false, true}) {
        SCOPED_TRACE(strayBit ? "a stray flipped bit" : "only the tail");
        BlockMap map;
        map.Add(intact, 500'000);
        if (strayBit) map.Add(nearlyIntact);
        map.Add(intact, 500'000);
        // 300,000 single-block runs alternating zeros and garbage push the map past kMaxRuns, so
        // it turns coarse as asserted.
        for (int k = 0; k < 300'000; ++k) map.Add(k % 3 == 0 ? zeros : garbage);
        ASSERT_GT(map.Granularity(), 1u);
        const CapacityEstimate estimate = EstimateCapacity(map);
        EXPECT_EQ(estimate.scattered, strayBit);
        // Unscattered, the estimate is the 1,000,000 intact blocks; the one stray bit in the
        // middle makes the whole map scattered.
        EXPECT_EQ(estimate.estimatedBytes, strayBit ? 0 : 1'000'000 * BYTES_PER_BLOCK);
    }
}

TEST(SpeedLog, LeavesTimeSetAsideOutOfTheStretchAndKnowsTheRecentSpeedOnceTwoAreWhole) {
    constexpr std::uint64_t S = SpeedLog::kBlocksPerStretch;
    SpeedLog log;
    log.Start();
    {
        // Time inside the SetAside scope is left out of the current stretch but still counts in
        // the pass's total Seconds.
        const SpeedLog::SetAside checkpoint(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    log.Passed(S);
    ASSERT_EQ(log.Stretches().size(), 1u);
    EXPECT_LT(log.Stretches()[0].seconds, 0.15) << "the time set aside counts";
    EXPECT_GE(log.Seconds(), 0.3) << "the pass's own time keeps it";
    // The recent speed stays 0 until two whole stretches are logged.
    EXPECT_EQ(log.RecentBytesPerSecond(), 0) << "one stretch may still hold the start's costs";

    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    log.Passed(2 * S);
    const double twoStretches =
        2.0 * SpeedLog::kStretchBytes / (log.Stretches()[0].seconds + log.Stretches()[1].seconds);
    EXPECT_DOUBLE_EQ(log.RecentBytesPerSecond(), twoStretches);
    log.Passed(2 * S + 10);
    log.Finish(2 * S + 10);
    // The final 10-block stretch is only partial, so the recent speed keeps its value from the two
    // whole stretches.
    EXPECT_DOUBLE_EQ(log.RecentBytesPerSecond(), twoStretches) << "a partial stretch is left out";
}
