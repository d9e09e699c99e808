// Chunks of the test data as the medium itself holds them, read past the system's cache: the unit
// in which the write pass looks back at what it has written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/TestFiles.h"
#include "platform/File.h"

// 16 blocks (4 KiB): the smallest read that uncached access allows everywhere. A chunk never
// straddles two test files.
inline constexpr std::uint64_t kBlocksPerChunk = 16;
inline constexpr std::uint32_t kChunkBytes = kBlocksPerChunk * BYTES_PER_BLOCK;
static_assert(BLOCKS_PER_FILE % kBlocksPerChunk == 0);

// What one or more consecutive chunks of the test data read back as, block by block.
class TestDataChunk {
  public:
    // Reads chunks chunks from chunk number chunk on (counted from the start of test0; all in one
    // test file) of the first writtenBlocks blocks of run runId's test files in root, in one read.
    // A read that fails leaves them unreadable; the medium gone raises
    // CFileException(removedMedia).
    TestDataChunk(FileSystem& medium, const std::string& root, std::uint32_t runId,
                  std::uint64_t chunk, std::uint64_t writtenBlocks, std::uint32_t chunks = 1);

    std::uint64_t FirstBlock() const { return m_firstBlock; }
    // The written blocks it holds: all but at the end of the written data.
    std::uint32_t Blocks() const { return m_blocks; }
    // The first of them that did not read back exactly as written, if any.
    std::optional<std::uint64_t> FirstLostBlock() const;
    // Whether block, one of them, did not read back exactly as written.
    bool Lost(std::uint64_t block) const {
        return !BlockIntact(static_cast<std::uint32_t>(block - m_firstBlock));
    }
    // Where the first block that holds another written place's data says it came from, as the
    // block's place and its source's; nothing when no block of the chunk does.
    struct Misplaced {
        std::uint64_t place;
        std::uint64_t source;
    };
    std::optional<Misplaced> FirstMisplaced(std::uint64_t writtenBlocks) const;

  private:
    bool BlockIntact(std::uint32_t k) const;

    std::uint32_t m_runId;
    std::uint64_t m_firstBlock;
    std::uint32_t m_blocks;
    std::uint32_t m_blocksRead = 0;
    std::vector<std::uint8_t> m_bytes;
};
