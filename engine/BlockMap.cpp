/*
 * Builds the map by appending runs, folding each new batch into the last run when it continues it,
 * while keeping the per-class totals and the block count.
 */
#include "engine/BlockMap.h"

void BlockMap::Add(BlockClass blockClass, std::uint64_t count, std::uint64_t sourceBlock) {
    // A zero count leaves the totals unchanged and never makes an empty run.
    if (count == 0) return;
    m_totals[static_cast<std::size_t>(blockClass)] += count;
    if (!m_runs.empty()) {
        MapRun& last = m_runs.back();
        // otherPlace blocks continue a run only where their sources follow on. With a last run
        // from source 50 of 3 blocks, the next batch must name 53.
        const bool continues = last.blockClass == blockClass &&
                               (blockClass != BlockClass::otherPlace ||
                                last.sourceFirstBlock + last.blockCount == sourceBlock);
        if (continues) {
            last.blockCount += count;
            m_blocks += count;
            return;
        }
    }
    // The new run starts at m_blocks as it was before this batch. The source is kept only for
    // otherPlace, so equal runs compare equal.
    m_runs.push_back(
        {blockClass, m_blocks, count, blockClass == BlockClass::otherPlace ? sourceBlock : 0});
    m_blocks += count;
}

void BlockMap::Clear() {
    m_runs.clear();
    m_totals = {};
    m_blocks = 0;
}
