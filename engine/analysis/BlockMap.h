// The full read's findings in writing order: runs of blocks of one class and the total of each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/analysis/BlockClass.h"

// Consecutive blocks of one class, in writing order; blocks count from the start of test0.
struct MapRun {
    BlockClass blockClass = BlockClass::intact;
    std::uint64_t firstBlock = 0;
    std::uint64_t blockCount = 0;
    // For otherPlace: the block whose stamp the run's first block carries; the run's blocks came
    // from consecutive places from there on (a run breaks where they do not). In a coarse map:
    // the place its first otherPlace block came from, reckoned as consecutive within the runs of
    // the finer map it was made from; its blocks no longer promise consecutive places.
    std::uint64_t sourceFirstBlock = 0;

    bool operator==(const MapRun&) const = default;
};

// Consecutive blocks that did not read back intact, whatever their classes.
struct LostStretch {
    std::uint64_t firstBlock = 0;
    std::uint64_t blocks = 0;
    std::uint64_t otherPlaceBlocks = 0;
    std::uint64_t nearlyIntactBlocks = 0;

    // More than half of it came from other places of this run: addresses that wrap.
    bool Overwritten() const { return 2 * otherPlaceBlocks > blocks; }

    bool operator==(const LostStretch&) const = default;
};

// Lost stretches taken together: how many, their blocks, the longest, the nearly intact blocks.
struct LostPieces {
    std::uint64_t count = 0;
    std::uint64_t blocks = 0;
    std::uint64_t longest = 0;
    std::uint64_t nearlyIntactBlocks = 0;

    void Add(const LostStretch& stretch);

    bool operator==(const LostPieces&) const = default;
};

// Where the blocks that did not read back intact lie, as far as telling a smaller card from a
// failing one needs: the stretch that reaches the end of the blocks so far, the longest other
// stretch that is mostly overwritten, and all the other stretches in sum.
struct LostShape {
    std::optional<LostStretch> tail;
    std::optional<LostStretch> overwritten;
    LostPieces pieces;

    bool operator==(const LostShape&) const = default;
};

// Exact while the runs fit in kMaxRuns. Past that the map coarsens rather than grow with a card
// that rots everywhere: it cuts the blocks into aligned granules of Granularity() blocks (doubled
// as often as needed) and gives each granule the class ShownClass gives its blocks. When it
// coarsens again, each finer granule's class stands for all its blocks. The totals and the shape
// of the lost blocks stay exact whatever the granularity.
class BlockMap {
  public:
    // 2 MiB of runs and some 4 MB of JSON at most, while cards that are only smaller than they
    // say, or have a few bad spots, need a handful of runs and stay exact.
    static constexpr std::size_t kMaxRuns = std::size_t{1} << 16;

    // Appends count blocks of blockClass after those added so far; sourceBlock is the place the
    // first of them names, for otherPlace.
    void Add(BlockClass blockClass, std::uint64_t count = 1, std::uint64_t sourceBlock = 0);
    void Clear();

    // The runs cover every block added, the last granule's class decided on the blocks so far.
    const std::vector<MapRun>& Runs() const { return m_runs; }
    std::uint64_t Granularity() const { return m_granularity; }
    const BlockClassCounts& Totals() const { return m_totals; }
    std::uint64_t Total(BlockClass blockClass) const {
        return m_totals[static_cast<std::size_t>(blockClass)];
    }
    std::uint64_t Blocks() const { return m_blocks; }
    // The lost blocks' shape, exact.
    LostShape Lost() const { return {m_openLostStretch, m_overwritten, m_pieces}; }

  private:
    void AddExact(BlockClass blockClass, std::uint64_t count, std::uint64_t sourceBlock);
    void AddToGranules(BlockClass blockClass, std::uint64_t count, std::uint64_t sourceBlock);
    // Extends the last run when it has blockClass, else starts a run; the map is coarse.
    void AppendCoarse(BlockClass blockClass, std::uint64_t count, std::uint64_t sourceBlock);
    void NoteLostStretch(BlockClass blockClass, std::uint64_t count);
    void CloseLostStretch();
    void Coarsen();

    std::vector<MapRun> m_runs;
    BlockClassCounts m_totals{};
    std::uint64_t m_blocks = 0;
    std::uint64_t m_granularity = 1;
    // In a coarse map: the blocks of each class in the last granule, and where its first
    // otherPlace block came from.
    BlockClassCounts m_granuleCounts{};
    std::uint64_t m_granuleSource = 0;
    // The lost stretch the last blocks added belong to, if they are lost: it reaches the end.
    std::optional<LostStretch> m_openLostStretch;
    std::optional<LostStretch> m_overwritten;
    LostPieces m_pieces;
};
