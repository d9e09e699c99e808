#include "engine/RealSizeProbe.h"

#include <algorithm>
#include <utility>

#include "engine/TestDataChunk.h"

namespace {

// A lost chunk that holds no other place's block may be a piece of the file system's own tables
// that a wrapping card put there; the overwritten stretch, or its opening, may follow right after.
constexpr std::uint64_t kNeighbourChunks = 4;
// Checked for a card that wrapped more than once: shifts of up to this many rounds.
constexpr std::uint64_t kLargestShiftFraction = 8;

}  // namespace

RealSizeProbe::RealSizeProbe(FileSystem& medium, std::string root, std::uint32_t runId)
    : m_medium(medium), m_root(std::move(root)), m_runId(runId) {}

std::optional<std::uint64_t> RealSizeProbe::Measure(std::uint64_t lostBlock,
                                                    std::uint64_t flushedBlocks) {
    if (lostBlock >= flushedBlocks) return std::nullopt;
    const std::uint64_t lostChunk = lostBlock / kBlocksPerChunk;
    const std::uint64_t lastChunk = (flushedBlocks - 1) / kBlocksPerChunk;
    const TestDataChunk lost(m_medium, m_root, m_runId, lostChunk, flushedBlocks);
    // Read back intact this time: nothing to measure from.
    if (!lost.FirstLostBlock()) return std::nullopt;
    if (auto size = FromMisplaced(lostChunk, flushedBlocks)) return size;

    const TestDataChunk newest(m_medium, m_root, m_runId, lastChunk, flushedBlocks);
    if (newest.FirstLostBlock()) {
        // All is lost from the first lost block on, so the data between it and the newest is too;
        // where it is not, what the card holds is no one stretch, or the reads did not reach it.
        const std::uint64_t first = FirstLostBlock(lostChunk, flushedBlocks);
        const std::uint64_t between = (first / kBlocksPerChunk + lastChunk) / 2;
        if (!TestDataChunk(m_medium, m_root, m_runId, between, flushedBlocks).FirstLostBlock())
            return std::nullopt;
        return first;
    }

    for (std::uint64_t chunk = lostChunk + 1;
         chunk <= std::min(lastChunk, lostChunk + kNeighbourChunks); ++chunk)
        if (auto size = FromMisplaced(chunk, flushedBlocks)) return size;
    return std::nullopt;
}

std::optional<std::uint64_t> RealSizeProbe::FromMisplaced(std::uint64_t chunk,
                                                          std::uint64_t flushedBlocks) {
    const TestDataChunk read(m_medium, m_root, m_runId, chunk, flushedBlocks);
    const std::optional<TestDataChunk::Misplaced> misplaced = read.FirstMisplaced(flushedBlocks);
    // A block from an earlier place is no wrap: addresses that stick, not a smaller card.
    if (!misplaced || misplaced->source <= misplaced->place) return std::nullopt;
    const std::uint64_t shift = misplaced->source - misplaced->place;
    const std::uint64_t start = FirstLostBlock(chunk, flushedBlocks);
    // The overwritten stretch opens with blocks written shift places later (after, at most, a
    // piece of the file system's own tables); where it does not, what was read is no wrap.
    for (std::uint64_t at = start / kBlocksPerChunk;
         at <= std::min(chunk, start / kBlocksPerChunk + kNeighbourChunks); ++at) {
        const std::optional<TestDataChunk::Misplaced> opening =
            TestDataChunk(m_medium, m_root, m_runId, at, flushedBlocks)
                .FirstMisplaced(flushedBlocks);
        if (opening && opening->source == opening->place + shift) {
            if (WrappedMoreThanOnce(start, shift, flushedBlocks)) return std::nullopt;
            return start + shift;
        }
    }
    return std::nullopt;
}

bool RealSizeProbe::WrappedMoreThanOnce(std::uint64_t start, std::uint64_t shift,
                                        std::uint64_t flushedBlocks) {
    // Caught soon after its real size, a card has wrapped once: the places a fraction of the
    // shift past the stretch's start, beyond what one round overwrote, hold their own data. Lost
    // there, the card went round several times (a checkpoint that could not see the card), and the
    // shift is a multiple of its size.
    const std::uint64_t overwritten = flushedBlocks - std::min(flushedBlocks, start + shift);
    for (std::uint64_t fraction = 2; fraction <= kLargestShiftFraction; ++fraction) {
        // Only places past the stretch that a single round overwrote can tell.
        if (shift / fraction <= overwritten) break;
        const std::uint64_t place = start + shift / fraction;
        if (place >= flushedBlocks) continue;
        if (TestDataChunk(m_medium, m_root, m_runId, place / kBlocksPerChunk, flushedBlocks)
                .FirstLostBlock())
            return true;
    }
    return false;
}

std::uint64_t RealSizeProbe::FirstLostBlock(std::uint64_t lastChunk, std::uint64_t flushedBlocks) {
    std::uint64_t first = 0;
    std::uint64_t last = lastChunk;
    while (first < last) {
        const std::uint64_t middle = first + (last - first) / 2;
        if (TestDataChunk(m_medium, m_root, m_runId, middle, flushedBlocks).FirstLostBlock())
            last = middle;
        else
            first = middle + 1;
    }
    const TestDataChunk found(m_medium, m_root, m_runId, last, flushedBlocks);
    return found.FirstLostBlock().value_or(found.FirstBlock());
}
