/*
 * At each write-pass checkpoint, reads back the newest flushed chunks and a randomly offset grid
 * of older chunks, and reports the first lost block of every read. NextCheckpoint spaces the
 * checkpoints; Check does the reads, drawing each grid offset from the generator seeded at
 * construction.
 */
#include "engine/ReadBackCheck.h"

#include <algorithm>
#include <utility>

#include "engine/TestDataChunk.h"

namespace {

constexpr std::uint64_t kChunksPerFile = BLOCKS_PER_FILE / kBlocksPerChunk;

}  // namespace

std::uint64_t ReadBackCheck::NextCheckpoint(std::uint64_t writtenBlocks) {
    // Example: at 3 GiB written, 3 GiB / 48 = 64 MiB lies within the 32 to 512 MiB bounds, so the
    // next checkpoint comes 64 MiB later.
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
    const auto check = [&](std::uint64_t chunk, std::uint64_t chunks) {
        const TestDataChunk read(m_medium, m_root, m_runId, chunk, flushedBlocks,
                                 static_cast<std::uint32_t>(chunks));
        if (const std::optional<std::uint64_t> block = read.FirstLostBlock())
            lost.push_back(*block);
    };

    // The newest chunks in one read, or two where they straddle the start of a test file.
    const std::uint64_t chunks = (flushedBlocks + kBlocksPerChunk - 1) / kBlocksPerChunk;
    // With fewer than kNewestChunks chunks, every chunk is read as newest and the grid loop below
    // reads nothing.
    const std::uint64_t newestFirst = chunks - std::min(chunks, kNewestChunks);
    for (std::uint64_t first = newestFirst; first < chunks;) {
        // A read ends at the next test file's first chunk, so newest chunks spanning two files
        // take two reads.
        const std::uint64_t end = std::min(chunks, (first / kChunksPerFile + 1) * kChunksPerFile);
        check(first, end - first);
        first = end;
    }

    const std::uint64_t spacing = std::max(chunks / kGridShare, kClosestGridBytes / kChunkBytes);
    // A fresh offset each checkpoint moves the grid's points, so repeated checks do not always
    // sample the same chunks.
    std::uniform_int_distribution<std::uint64_t> pickOffset(0, spacing - 1);
    for (std::uint64_t chunk = pickOffset(m_random); chunk < newestFirst; chunk += spacing)
        check(chunk, 1);
    return lost;
}
