// The full read's findings in writing order: runs of blocks of one class and the total of each.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/BlockClass.h"

// Consecutive blocks of one class, in writing order; blocks count from the start of test0.
struct MapRun {
    BlockClass blockClass = BlockClass::intact;
    std::uint64_t firstBlock = 0;
    std::uint64_t blockCount = 0;
    // For otherPlace: the block whose stamp the run's first block carries; the run's blocks came
    // from consecutive places from there on (a run breaks where they do not).
    std::uint64_t sourceFirstBlock = 0;

    bool operator==(const MapRun&) const = default;
};

class BlockMap {
  public:
    // Appends count blocks of blockClass after those added so far; sourceBlock is the place the
    // first of them names, for otherPlace.
    void Add(BlockClass blockClass, std::uint64_t count = 1, std::uint64_t sourceBlock = 0);
    void Clear();

    const std::vector<MapRun>& Runs() const { return m_runs; }
    const std::array<std::uint64_t, kBlockClassCount>& Totals() const { return m_totals; }
    std::uint64_t Total(BlockClass blockClass) const {
        return m_totals[static_cast<std::size_t>(blockClass)];
    }
    std::uint64_t Blocks() const { return m_blocks; }

  private:
    std::vector<MapRun> m_runs;
    std::array<std::uint64_t, kBlockClassCount> m_totals{};
    std::uint64_t m_blocks = 0;
};
