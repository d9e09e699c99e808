// The full read's map: exact while its runs fit, coarser rather than ever larger past that,
// never showing a granule as intact that holds a faulty block, and keeping the lost blocks' shape
// exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "engine/analysis/BlockMap.h"

namespace {

using enum BlockClass;

// A map and, beside it, the class of every block added: what the map must agree with.
struct Recorded {
    BlockMap map;
    std::vector<BlockClass> blocks;

    void Add(BlockClass blockClass, std::uint64_t count = 1, std::uint64_t source = 0) {
        map.Add(blockClass, count, source);
        blocks.insert(blocks.end(), count, blockClass);
    }
};

// The runs stay within the limit, start on granule boundaries and cover every block in order; a
// granule shown intact holds only intact blocks, one shown faulty holds a block of that class;
// the totals are exact.
void ExpectFaithful(const Recorded& recorded) {
    const BlockMap& map = recorded.map;
    const std::uint64_t granule = map.Granularity();
    EXPECT_LE(map.Runs().size(), BlockMap::kMaxRuns);
    EXPECT_EQ(map.Blocks(), recorded.blocks.size());
    std::uint64_t next = 0;
    for (const MapRun& run : map.Runs()) {
        ASSERT_EQ(run.firstBlock, next);
        ASSERT_GT(run.blockCount, 0u);
        ASSERT_EQ(run.firstBlock % granule, 0u);
        next += run.blockCount;
        for (std::uint64_t start = run.firstBlock; start < next; start += granule) {
            const auto first = recorded.blocks.begin() + static_cast<std::ptrdiff_t>(start);
            const auto last = recorded.blocks.begin() +
                              static_cast<std::ptrdiff_t>(std::min(start + granule, next));
            if (run.blockClass == intact)
                ASSERT_TRUE(std::all_of(first, last, [](BlockClass c) { return c == intact; }))
                    << "granule at " << start;
            else
                ASSERT_NE(std::find(first, last, run.blockClass), last) << "granule at " << start;
        }
    }
    EXPECT_EQ(next, recorded.blocks.size());
    BlockClassCounts totals{};
    for (BlockClass blockClass : recorded.blocks) ++totals[static_cast<std::size_t>(blockClass)];
    EXPECT_EQ(map.Totals(), totals);
}

// Adds single blocks, intact and nearlyIntact by turns: a run each.
void Alternate(Recorded& recorded, std::uint64_t blocks) {
    for (std::uint64_t k = 0; k < blocks; ++k) recorded.Add(k % 2 == 0 ? intact : nearlyIntact);
}

const MapRun& RunHolding(const BlockMap& map, std::uint64_t block) {
    const auto& runs = map.Runs();
    return *std::find_if(runs.begin(), runs.end(), [&](const MapRun& run) {
        return block >= run.firstBlock && block < run.firstBlock + run.blockCount;
    });
}

}  // namespace

TEST(BlockMap, IsExactUpToTheLimitAndCoarsensPastIt) {
    Recorded recorded;
    Alternate(recorded, BlockMap::kMaxRuns);
    EXPECT_EQ(recorded.map.Granularity(), 1u);
    ASSERT_EQ(recorded.map.Runs().size(), BlockMap::kMaxRuns);
    EXPECT_EQ(recorded.map.Runs()[7], (MapRun{nearlyIntact, 7, 1, 0}));
    ExpectFaithful(recorded);

    recorded.Add(intact);
    EXPECT_EQ(recorded.map.Granularity(), 2u);
    const std::vector<MapRun> pairs = {{nearlyIntact, 0, BlockMap::kMaxRuns, 0},
                                       {intact, BlockMap::kMaxRuns, 1, 0}};
    EXPECT_EQ(recorded.map.Runs(), pairs);
    ExpectFaithful(recorded);
}

TEST(BlockMap, StaysBoundedAndFaithfulWhateverTheDamage) {
    struct Case {
        const char* what;
        std::function<void(Recorded&)> add;
    } cases[] = {
        {"millions of alternating blocks", [](Recorded& r) { Alternate(r, 3'000'001); }},
        {"a flipped bit every 300 blocks, then a clean stretch",
         [](Recorded& r) {
             for (int k = 0; k < 100'000; ++k) {
                 r.Add(intact, 299);
                 r.Add(nearlyIntact);
             }
             r.Add(intact, 5'000'017);
         }},
        {"a stuck address bit: places that jump",
         [](Recorded& r) {
             for (std::uint64_t k = 0; k < 200'000; ++k) {
                 r.Add(otherPlace, 1, 1000 + 7 * k);
                 r.Add(intact, 2);
             }
         }},
        {"classes and lengths at random",
         [](Recorded& r) {
             std::mt19937 random(12345);
             for (int k = 0; k < 300'000; ++k)
                 r.Add(static_cast<BlockClass>(random() % kBlockClassCount), 1 + random() % 20,
                       random());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded recorded;
        c.add(recorded);
        EXPECT_GT(recorded.map.Granularity(), 1u);
        ExpectFaithful(recorded);
    }
}

TEST(BlockMap, ACoarseMapShowsEachFaultInItsGranuleAndDecidesTheLastOneAsItFills) {
    Recorded recorded;
    recorded.Add(otherPlace, 1, 900);
    recorded.Add(otherPlace, 1, 50);
    // A flipped bit every third block leaves no granule of four blocks intact.
    for (std::uint64_t k = 0; k < 3 * BlockMap::kMaxRuns; ++k)
        recorded.Add(k % 3 == 2 ? nearlyIntact : intact);
    const std::uint64_t granule = recorded.map.Granularity();
    ASSERT_GE(granule, 4u);
    EXPECT_EQ(recorded.map.Runs().size(), 2u);
    // The otherPlace run keeps the place its first block came from.
    EXPECT_EQ(recorded.map.Runs().front().sourceFirstBlock, 900u);

    // One bad block among a million good ones.
    const std::uint64_t garbageAt = recorded.blocks.size() + 3 * granule + 1;
    recorded.Add(intact, garbageAt - recorded.blocks.size());
    recorded.Add(garbage);
    recorded.Add(intact, 1'000'000);
    EXPECT_EQ(RunHolding(recorded.map, garbageAt).blockClass, garbage);
    EXPECT_EQ(RunHolding(recorded.map, garbageAt).blockCount, granule);
    ExpectFaithful(recorded);

    // A granule begun but not filled: its class follows the blocks added to it so far.
    recorded.Add(intact, granule - recorded.blocks.size() % granule);
    const std::uint64_t start = recorded.blocks.size();
    auto lastClass = [&] { return recorded.map.Runs().back().blockClass; };
    recorded.Add(intact);
    EXPECT_EQ(lastClass(), intact);
    recorded.Add(garbage);
    EXPECT_EQ(lastClass(), garbage);
    recorded.Add(zeros, 2);
    EXPECT_EQ(lastClass(), zeros);
    recorded.Add(intact, granule - 4);
    EXPECT_EQ(lastClass(), zeros);
    EXPECT_EQ(recorded.map.Runs().back().firstBlock, start);
    recorded.Add(intact);
    EXPECT_EQ(lastClass(), intact);
    ExpectFaithful(recorded);

    recorded.map.Clear();
    EXPECT_EQ(recorded.map.Granularity(), 1u);
    EXPECT_TRUE(recorded.map.Runs().empty());
    EXPECT_EQ(recorded.map.Lost(), LostShape{});
}

TEST(BlockMap, KeepsTheShapeOfTheLostBlocksExactWhateverTheGranularity) {
    BlockMap map;
    map.Add(intact, 10);
    map.Add(otherPlace, 5, 100);
    map.Add(garbage, 2);
    map.Add(intact, 3);
    for (int k = 0; k < 200'000; ++k) map.Add(k % 2 == 0 ? zeros : ones);
    map.Add(intact, 1);
    // Longer than the first overwritten stretch, which becomes a piece.
    map.Add(otherPlace, 50, 7);
    map.Add(nearlyIntact, 1);
    map.Add(intact, 1);
    map.Add(missing, 1);
    ASSERT_GT(map.Granularity(), 1u);
    LostShape expected;
    expected.tail = LostStretch{200'073, 1, 0, 0};
    expected.overwritten = LostStretch{200'021, 51, 50, 1};
    expected.pieces = {2, 7 + 200'000, 200'000, 0};
    EXPECT_EQ(map.Lost(), expected);

    // Intact blocks after the tail make it a piece like any other.
    map.Add(intact, 1);
    expected.tail.reset();
    expected.pieces = {3, 7 + 200'000 + 1, 200'000, 0};
    EXPECT_EQ(map.Lost(), expected);
}
