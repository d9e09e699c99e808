#include "engine/RealSizeProbe.h"

#include <algorithm>
#include <utility>

#include "engine/TestDataChunk.h"

namespace {

// A lost chunk that holds no other place's block may be a piece of the file system's own tables
// that a wrapping card put there; the overwritten stretch may then start right after it.
constexpr std::uint64_t kNeighbourChunks = 4;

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
    if (newest.FirstLostBlock()) return FirstLostBlock(lostChunk, flushedBlocks);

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
    return FirstLostBlock(chunk, flushedBlocks) + (misplaced->source - misplaced->place);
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
