/*
 * Keeps a run-length map of block classes in read order, with exact per-class totals and the
 * stretches of faulty blocks. Add feeds the lost-stretch tracking first, then appends to exact
 * runs while the granularity is 1, or otherwise to granules of m_granularity blocks, each shown as
 * ShownClass of its counts. Once the runs exceed kMaxRuns, Coarsen doubles the granularity and
 * replays the runs, so only the map loses detail, never the totals or the stretches.
 */
#include "engine/analysis/BlockMap.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::size_t Index(BlockClass blockClass) {
    return static_cast<std::size_t>(blockClass);
}

}  // namespace

void LostPieces::Add(const LostStretch& stretch) {
    count += 1;
    blocks += stretch.blocks;
    longest = std::max(longest, stretch.blocks);
    nearlyIntactBlocks += stretch.nearlyIntactBlocks;
}

// A count of zero returns at once, so that it opens no empty run and no lost stretch.
void BlockMap::Add(BlockClass blockClass, std::uint64_t count, std::uint64_t sourceBlock) {
    if (count == 0) return;
    m_totals[Index(blockClass)] += count;
    // This must come before appending: a new stretch takes m_blocks, not yet advanced, as its
    // first block.
    NoteLostStretch(blockClass, count);
    if (m_granularity == 1)
        AddExact(blockClass, count, sourceBlock);
    else
        AddToGranules(blockClass, count, sourceBlock);
    // Coarsening to half the limit leaves room for as many runs again before the next one, so
    // that its cost spreads over them.
    if (m_runs.size() > kMaxRuns) {
        do Coarsen();
        while (m_runs.size() > kMaxRuns / 2);
    }
}

void BlockMap::Clear() {
    m_runs.clear();
    m_totals = {};
    m_blocks = 0;
    m_granularity = 1;
    m_granuleCounts = {};
    m_granuleSource = 0;
    m_openLostStretch.reset();
    m_overwritten.reset();
    m_pieces = {};
}

void BlockMap::AddExact(BlockClass blockClass, std::uint64_t count, std::uint64_t sourceBlock) {
    if (!m_runs.empty()) {
        MapRun& last = m_runs.back();
        // otherPlace runs merge only while their sources continue: a run of 5 blocks from source
        // 100 takes a next block from source 105, and any other source starts a new run.
        const bool continues = last.blockClass == blockClass &&
                               (blockClass != BlockClass::otherPlace ||
                                last.sourceFirstBlock + last.blockCount == sourceBlock);
        if (continues) {
            last.blockCount += count;
            m_blocks += count;
            return;
        }
    }
    m_runs.push_back(
        {blockClass, m_blocks, count, blockClass == BlockClass::otherPlace ? sourceBlock : 0});
    m_blocks += count;
}

void BlockMap::AddToGranules(BlockClass blockClass, std::uint64_t count,
                             std::uint64_t sourceBlock) {
    while (count > 0) {
        // The number of blocks already in the open granule; with granularity 4 and m_blocks 10,
        // into is 2.
        const std::uint64_t into = m_blocks % m_granularity;
        std::uint64_t taken = 0;
        if (into == 0 && count >= m_granularity) {
            // Whole granules of one class go in unmixed; a count of 9 at granularity 4 takes 8
            // here and leaves 1 for a partial granule.
            taken = count / m_granularity * m_granularity;
            AppendCoarse(blockClass, taken, sourceBlock);
        } else {
            if (into == 0) {
                m_granuleCounts = {};
            } else {
                // The open granule is the end of the last run; its class is decided again.
                MapRun& last = m_runs.back();
                // The open granule's blocks are taken off the last run, so the granule can be
                // appended again as a whole under its class as decided anew.
                last.blockCount -= into;
                if (last.blockCount == 0) m_runs.pop_back();
            }
            taken = std::min(count, m_granularity - into);
            // The granule's source is that of its first otherPlace block.
            if (blockClass == BlockClass::otherPlace &&
                m_granuleCounts[Index(BlockClass::otherPlace)] == 0)
                m_granuleSource = sourceBlock;
            m_granuleCounts[Index(blockClass)] += taken;
            AppendCoarse(ShownClass(m_granuleCounts), into + taken, m_granuleSource);
        }
        m_blocks += taken;
        count -= taken;
        // The source advances with the blocks taken, so a later granule of the same call gets the
        // source of its own first block.
        sourceBlock += taken;
    }
}

void BlockMap::AppendCoarse(BlockClass blockClass, std::uint64_t count, std::uint64_t sourceBlock) {
    // Coarse runs merge on class alone, so a merged otherPlace run keeps the source of its first
    // part.
    if (!m_runs.empty() && m_runs.back().blockClass == blockClass) {
        m_runs.back().blockCount += count;
        return;
    }
    // The first block comes from the end of the last run, because AddToGranules advances m_blocks
    // only after this call.
    const std::uint64_t first =
        m_runs.empty() ? 0 : m_runs.back().firstBlock + m_runs.back().blockCount;
    m_runs.push_back(
        {blockClass, first, count, blockClass == BlockClass::otherPlace ? sourceBlock : 0});
}

void BlockMap::NoteLostStretch(BlockClass blockClass, std::uint64_t count) {
    if (blockClass == BlockClass::intact) {
        CloseLostStretch();
        return;
    }
    if (!m_openLostStretch) m_openLostStretch = LostStretch{m_blocks};
    LostStretch& open = *m_openLostStretch;
    open.blocks += count;
    if (blockClass == BlockClass::otherPlace) open.otherPlaceBlocks += count;
    if (blockClass == BlockClass::nearlyIntact) open.nearlyIntactBlocks += count;
}

// Intact blocks follow the open stretch, so it is not the tail: it becomes the overwritten
// stretch if it is the longest mostly overwritten one so far, else one of the pieces.
void BlockMap::CloseLostStretch() {
    if (!m_openLostStretch) return;
    LostStretch closed = *m_openLostStretch;
    m_openLostStretch.reset();
    // A longer mostly overwritten stretch takes the place of the one held so far, and the one it
    // displaces is counted among the pieces.
    if (closed.Overwritten() && (!m_overwritten || closed.blocks > m_overwritten->blocks)) {
        if (!m_overwritten) {
            m_overwritten = closed;
            return;
        }
        std::swap(closed, *m_overwritten);
    }
    m_pieces.Add(closed);
}

// Only the runs are replayed, through AddToGranules rather than Add, so the totals and lost
// stretches are not counted twice.
void BlockMap::Coarsen() {
    const std::vector<MapRun> finer = std::exchange(m_runs, {});
    m_granularity *= 2;
    m_blocks = 0;
    for (const MapRun& run : finer)
        AddToGranules(run.blockClass, run.blockCount, run.sourceFirstBlock);
}
