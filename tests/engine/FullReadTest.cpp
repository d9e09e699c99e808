// The full read on simulated media: every written block classified, the verify pass's own
// figures unchanged, and the real capacity of counterfeits estimated from the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

#include "engine/BlockClassifier.h"
#include "engine/CapacityEstimate.h"
#include "engine/TestFiles.h"
#include "sim/SimulatedMedium.h"
#include "support/ForwardingFileSystem.h"
#include "support/SimulatedCards.h"
#include "support/TestHost.h"

std::ostream& operator<<(std::ostream& out, const MapRun& run) {
    out << BlockClassName(run.blockClass) << " from " << run.firstBlock << " x" << run.blockCount;
    if (run.blockClass == BlockClass::otherPlace)
        out << " (from block " << run.sourceFirstBlock << ")";
    return out;
}

void PrintTo(const MapRun& run, std::ostream* out) {
    *out << run;
}

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t kBlocksPerMiB = MiB / BYTES_PER_BLOCK;
constexpr char kRoot[] = "sim:/";

std::string Name(std::uint32_t fileNumber) {
    return TestFileName(kRoot, fileNumber);
}

// The map covers the written data exactly, in order, and its totals add up (a coarse map's runs
// start on its granules instead).
void ExpectWholeMap(const TestRun& run) {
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
    if (map.Granularity() == 1) {
        EXPECT_EQ(totals, map.Totals());
    }
    EXPECT_EQ(run.m_nFullReadBlocks, run.m_nWrittenBlocks.load());
}

// Reads back a medium whose stored reads fail in one range of one file: a bad spot.
class BadSpot final : public ForwardingFileSystem {
  public:
    BadSpot(FileSystem& medium, std::string name, std::uint64_t from, std::uint64_t to)
        : ForwardingFileSystem(medium), m_name(std::move(name)), m_from(from), m_to(to) {}

    std::unique_ptr<OpenFile> Open(const std::string& name, Disposition disposition) override {
        std::unique_ptr<OpenFile> file = ForwardingFileSystem::Open(name, disposition);
        if (!file || name != m_name) return file;
        return std::make_unique<File>(std::move(file), *this);
    }
    std::uint32_t ReadUncached(const std::string& name, std::uint64_t offset, void* buffer,
                               std::uint32_t count) override {
        if (m_reading) ++m_uncachedReads;
        if (name == m_name) ThrowIfBad(offset, count);
        return ForwardingFileSystem::ReadUncached(name, offset, buffer, count);
    }

  private:
    // Tracks the position, which the medium does not tell, so that a read there can fail.
    class File final : public OpenFile {
      public:
        File(std::unique_ptr<OpenFile> file, BadSpot& spot)
            : m_file(std::move(file)), m_spot(spot) {}
        std::uint32_t Read(void* buffer, std::uint32_t count) override {
            m_spot.ThrowIfBad(m_position, count);
            const std::uint32_t got = m_file->Read(buffer, count);
            m_position += got;
            return got;
        }
        void Write(const void* buffer, std::uint32_t count) override {
            m_file->Write(buffer, count);
            m_position += count;
        }
        void Close() override { m_file->Close(); }
        void Flush() override { m_file->Flush(); }

      private:
        std::unique_ptr<OpenFile> m_file;
        BadSpot& m_spot;
        std::uint64_t m_position = 0;
    };

    void ThrowIfBad(std::uint64_t offset, std::uint32_t count) const {
        if (m_reading && offset < m_to && offset + count > m_from)
            throw CFileException(CFileException::hardIO, 5, "Input/output error");
    }

  public:
    bool m_reading = false;   // the spot goes bad once the data is written
    int m_uncachedReads = 0;  // reads at an offset since then

  private:
    std::string m_name;
    std::uint64_t m_from, m_to;
};

}  // namespace

TEST(FullRead, TellsEachKindOfDamagedBlockApart) {
    constexpr std::uint64_t capacity = 8 * MiB;
    constexpr std::uint64_t blocks = capacity / BYTES_PER_BLOCK;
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
    std::copy_n(block(5000), BYTES_PER_BLOCK, block(100));
    StampedBlock stale(runId ^ 0x5A5A0000u, 0);
    stale.SetBlockIndex(200);
    std::copy_n(stale.Bytes().data(), BYTES_PER_BLOCK, block(200));
    flipBits(300, 1);
    flipBits(400, kNearlyIntactBits);
    flipBits(500, kNearlyIntactBits + 1);
    std::fill_n(block(600), BYTES_PER_BLOCK, 0x00);
    std::fill_n(block(700), 2 * BYTES_PER_BLOCK, 0xFF);
    for (std::uint32_t k = 0; k < BYTES_PER_BLOCK; ++k)
        block(800)[k] = static_cast<std::uint8_t>(k * 37 + 11);
    block(900)[10] ^= 0x20;  // the stamp names a block past the written data: a changed stamp
    content.resize((blocks - 50) * BYTES_PER_BLOCK + 100);
    medium.AddFile(Name(0), content);

    host.Verify();
    // The verify pass's own figures stop at the first differing block, as without the full read.
    EXPECT_EQ(host.run.m_nVerifiedBlocks, 100u);
    EXPECT_EQ(host.run.m_nVerifiedMB, 0u);
    ExpectWholeMap(host.run);

    auto intact = [](std::uint64_t from, std::uint64_t to) {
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
    EXPECT_EQ(estimate.intactBytes, (blocks - 50 - 10) * BYTES_PER_BLOCK);
    EXPECT_TRUE(estimate.scattered);
    EXPECT_EQ(estimate.safeBytes, 0u);
}

TEST(FullRead, AWrappingCardNamesWhereItsOverwrittenBlocksCameFrom) {
    constexpr std::uint64_t real = 16 * MiB;
    SimulatedMedium medium(kRoot, Card(64 * MiB, real));
    TestHost host(medium, kRoot);
    host.test.SetFullRead(true);
    host.Write();
    host.Verify();
    EXPECT_EQ(host.run.m_nVerifiedBlocks, 0u);
    ExpectWholeMap(host.run);

    // Each physical block holds the last block written to it: the newest real-size worth.
    const std::uint64_t written = host.run.m_nWrittenBlocks;
    const std::uint64_t realBlocks = real / BYTES_PER_BLOCK;
    ASSERT_GT(written, realBlocks);
    std::uint64_t overwritten = 0;
    for (const MapRun& entry : host.run.m_blockMap.Runs()) {
        if (entry.blockClass != BlockClass::otherPlace) continue;
        EXPECT_EQ(entry.sourceFirstBlock, written - realBlocks + entry.firstBlock % realBlocks)
            << entry;
        overwritten += entry.blockCount;
    }
    EXPECT_EQ(overwritten, written - realBlocks);
    EXPECT_EQ(host.run.m_blockMap.Total(BlockClass::intact), realBlocks);
}

TEST(FullRead, StaleBlocksOfAnEarlierRunAreTold) {
    SimulatedMedium medium(kRoot, Card(300 * MiB));
    TestHost earlier(medium, kRoot);
    earlier.Write();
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
    for (std::uint64_t block = 1; block < blocks; block += every)
        content[block * BYTES_PER_BLOCK + 100] ^= 0x04;
    medium.AddFile(Name(0), content);

    host.Verify();
    ExpectWholeMap(host.run);
    const BlockMap& map = host.run.m_blockMap;
    EXPECT_GT(map.Granularity(), 1u);
    EXPECT_LE(map.Runs().size(), BlockMap::kMaxRuns);
    const std::uint64_t rotten = (blocks - 1 + every - 1) / every;
    EXPECT_EQ(map.Total(BlockClass::nearlyIntact), rotten);
    EXPECT_EQ(map.Total(BlockClass::intact), blocks - rotten);
    for (const MapRun& entry : map.Runs()) EXPECT_EQ(entry.blockClass, BlockClass::nearlyIntact);

    const CapacityEstimate estimate = EstimateCapacity(map);
    EXPECT_TRUE(estimate.scattered);
    EXPECT_EQ(estimate.estimatedBytes, 0u);
    EXPECT_EQ(estimate.safeBytes, 0u);
}

TEST(FullRead, AMediumGoneOrFilesMissingLeaveTheRestUnreadOrMissing) {
    {
        SimulatedMediumConfig config = Card(8 * MiB);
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
        medium.StartRemoveFiles(kRoot, kTestFileSuffix);
        host.Verify();
        EXPECT_EQ(host.run.m_nVerifiedMB, 0u);
        ExpectWholeMap(host.run);
        EXPECT_EQ(host.run.m_blockMap.Total(BlockClass::missing), 8 * kBlocksPerMiB);
    }
}

TEST(FullRead, WithoutItTheVerifyPassStopsAtTheFirstDifferenceOrReadErrorAndMapsNothing) {
    {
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
        EXPECT_EQ(estimate.safeBytes, real / kSafeSizeUnitBytes * kSafeSizeUnitBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Counterfeits, testing::ValuesIn(CounterfeitKinds(8 * MiB)),
                         [](const testing::TestParamInfo<CounterfeitKind>& info) {
                             return info.param.name;
                         });

TEST(CapacityEstimate, OnlyDamageShapedLikeASmallerCardGivesASize) {
    using enum BlockClass;
    struct Piece {
        BlockClass blockClass;
        std::uint64_t blocks;
    };
    struct Case {
        const char* what;
        std::vector<Piece> pieces;
        bool scattered;
    } cases[] = {
        {"nothing lost", {{intact, 1000}}, false},
        {"a lost tail", {{intact, 600}, {zeros, 300}, {missing, 100}}, false},
        {"overwritten start", {{otherPlace, 400}, {intact, 600}}, false},
        {"overwritten middle and a lost tail",
         {{intact, 100}, {otherPlace, 300}, {garbage, 10}, {intact, 500}, {ones, 90}},
         false},
        {"a hole of zeros in the middle", {{intact, 100}, {zeros, 50}, {intact, 850}}, true},
        {"two overwritten stretches",
         {{otherPlace, 100}, {intact, 100}, {otherPlace, 100}, {intact, 700}},
         true},
        {"flipped bits here and there",
         {{intact, 100}, {nearlyIntact, 1}, {intact, 100}, {nearlyIntact, 1}, {intact, 798}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockMap map;
        for (const Piece& piece : c.pieces) map.Add(piece.blockClass, piece.blocks, 5000);
        const CapacityEstimate estimate = EstimateCapacity(map);
        EXPECT_EQ(estimate.scattered, c.scattered);
        EXPECT_EQ(estimate.intactBytes, map.Total(intact) * BYTES_PER_BLOCK);
        EXPECT_EQ(estimate.estimatedBytes, c.scattered ? 0 : estimate.intactBytes);
    }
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
        for (int k = 0; k < 300'000; ++k) map.Add(k % 3 == 0 ? zeros : garbage);
        ASSERT_GT(map.Granularity(), 1u);
        const CapacityEstimate estimate = EstimateCapacity(map);
        EXPECT_EQ(estimate.scattered, strayBit);
        EXPECT_EQ(estimate.estimatedBytes, strayBit ? 0 : 1'000'000 * BYTES_PER_BLOCK);
    }
}
