#include "engine/ReadBackCheck.h"

#include <algorithm>
#include <array>
#include <utility>

#include "engine/TestFiles.h"

namespace {

constexpr std::uint64_t kChunkBytes = ReadBackCheck::kBlocksPerChunk * BYTES_PER_BLOCK;
constexpr std::uint64_t kBlocksPerStretch = ReadBackCheck::kSampledStretchBytes / BYTES_PER_BLOCK;
static_assert(BLOCKS_PER_FILE % ReadBackCheck::kBlocksPerChunk == 0,
              "a chunk never straddles two test files");

}  // namespace

ReadBackCheck::ReadBackCheck(FileSystem& medium, std::string root, std::uint32_t runId,
                             std::uint64_t seed)
    : m_medium(medium), m_root(std::move(root)), m_runId(runId), m_random(seed) {}

std::optional<std::uint64_t> ReadBackCheck::Check(std::uint64_t flushedBlocks) {
    const std::uint64_t chunks = (flushedBlocks + kBlocksPerChunk - 1) / kBlocksPerChunk;
    for (std::uint64_t chunk = chunks - std::min(chunks, kNewestChunks); chunk < chunks; ++chunk)
        if (auto lost = CheckChunk(chunk, flushedBlocks)) return lost;

    const std::uint64_t stretches = (flushedBlocks + kBlocksPerStretch - 1) / kBlocksPerStretch;
    for (std::uint64_t stretch = 0; stretch < stretches; ++stretch) {
        const std::uint64_t first = stretch * chunks / stretches;
        const std::uint64_t end = (stretch + 1) * chunks / stretches;
        if (first == end) continue;
        std::uniform_int_distribution<std::uint64_t> pick(first, end - 1);
        if (auto lost = CheckChunk(pick(m_random), flushedBlocks)) return lost;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ReadBackCheck::CheckChunk(std::uint64_t chunk,
                                                       std::uint64_t flushedBlocks) {
    const std::uint64_t firstBlock = chunk * kBlocksPerChunk;
    const auto fileNumber = static_cast<std::uint32_t>(firstBlock / BLOCKS_PER_FILE);
    const auto firstIndex = static_cast<std::uint32_t>(firstBlock % BLOCKS_PER_FILE);
    const std::uint64_t blocks = std::min(kBlocksPerChunk, flushedBlocks - firstBlock);

    std::array<std::uint8_t, kChunkBytes> buffer{};
    std::uint64_t blocksRead = 0;
    try {
        blocksRead = m_medium.ReadUncached(TestFileName(m_root, fileNumber),
                                           std::uint64_t{firstIndex} * BYTES_PER_BLOCK,
                                           buffer.data(), kChunkBytes) /
                     BYTES_PER_BLOCK;
    } catch (const CFileException& failure) {
        if (failure.m_cause == CFileException::removedMedia) throw;
        return firstBlock;  // written and flushed, yet unreadable: lost all the same
    }

    StampedBlock expected(m_runId, fileNumber);
    for (std::uint64_t k = 0; k < blocks; ++k) {
        expected.SetBlockIndex(firstIndex + static_cast<std::uint32_t>(k));
        if (k >= blocksRead || !expected.Matches(buffer.data() + k * BYTES_PER_BLOCK))
            return firstBlock + k;
    }
    return std::nullopt;
}
