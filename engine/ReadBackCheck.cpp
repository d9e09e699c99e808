#include "engine/ReadBackCheck.h"

#include <algorithm>
#include <utility>

#include "engine/TestDataChunk.h"

std::uint64_t ReadBackCheck::NextCheckpoint(std::uint64_t writtenBlocks) {
    const std::uint64_t spacing = std::clamp(writtenBlocks / kCheckpointShare,
                                             kShortestCheckpointSpacingBytes / BYTES_PER_BLOCK,
                                             kLongestCheckpointSpacingBytes / BYTES_PER_BLOCK);
    return writtenBlocks + spacing;
}

ReadBackCheck::ReadBackCheck(FileSystem& medium, std::string root, std::uint32_t runId,
                             std::uint64_t seed)
    : m_medium(medium), m_root(std::move(root)), m_runId(runId), m_random(seed) {}

std::vector<std::uint64_t> ReadBackCheck::Check(std::uint64_t flushedBlocks) {
    std::vector<std::uint64_t> lost;
    const auto checkChunk = [&](std::uint64_t chunk) {
        const TestDataChunk read(m_medium, m_root, m_runId, chunk, flushedBlocks);
        if (const std::optional<std::uint64_t> block = read.FirstLostBlock())
            lost.push_back(*block);
    };

    const std::uint64_t chunks = (flushedBlocks + kBlocksPerChunk - 1) / kBlocksPerChunk;
    const std::uint64_t newestFirst = chunks - std::min(chunks, kNewestChunks);
    for (std::uint64_t chunk = newestFirst; chunk < chunks; ++chunk) checkChunk(chunk);

    const std::uint64_t shortestStretchChunks = kShortestSampledStretchBytes / kChunkBytes;
    const std::uint64_t stretches = std::min(
        kMostSampledStretches, (chunks + shortestStretchChunks - 1) / shortestStretchChunks);
    for (std::uint64_t stretch = 0; stretch < stretches; ++stretch) {
        const std::uint64_t first = stretch * chunks / stretches;
        const std::uint64_t end = std::min((stretch + 1) * chunks / stretches, newestFirst);
        if (first >= end) continue;
        std::uniform_int_distribution<std::uint64_t> pick(first, end - 1);
        checkChunk(pick(m_random));
    }
    return lost;
}
