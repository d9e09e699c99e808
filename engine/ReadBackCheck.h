// The write pass's look back: at each checkpoint it reads a sample of the flushed test data from
// the medium itself and compares it with what was written, so that a card that loses data past
// its real size is caught while writing, not after its whole announced size.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "platform/File.h"

class ReadBackCheck {
  public:
    // Data is read in aligned chunks of this many blocks (4 KiB), the smallest read that uncached
    // access allows everywhere.
    static constexpr std::uint64_t kBlocksPerChunk = 16;
    // The newest flushed chunks read at every checkpoint: a card that drops data past its real
    // size, or stops storing, loses exactly these.
    static constexpr std::uint64_t kNewestChunks = 16;
    // One chunk at random from every stretch of this many bytes of earlier data. A card that
    // wraps overwrites one contiguous stretch of earlier data that grows with every byte written
    // past its real size; once that stretch is twice as long as a sampled one (256 MiB) it covers a
    // sampled stretch whole, and the check cannot miss it, whatever the card's size. With a
    // checkpoint every 512 MiB the write pass stops within 768 MiB past the real size.
    static constexpr std::uint64_t kSampledStretchBytes = 128ull << 20;

    ReadBackCheck(FileSystem& medium, std::string root, std::uint32_t runId, std::uint64_t seed);

    // Reads back the newest chunks and one fresh random chunk from each sampled stretch of the
    // first flushedBlocks blocks of the pass. Returns the pass block index of the first block found
    // lost (differing, or unreadable), or nothing when everything read back intact. Raises
    // CFileException(removedMedia) when the medium is gone.
    std::optional<std::uint64_t> Check(std::uint64_t flushedBlocks);

  private:
    std::optional<std::uint64_t> CheckChunk(std::uint64_t chunk, std::uint64_t flushedBlocks);

    FileSystem& m_medium;
    std::string m_root;
    std::uint32_t m_runId;
    std::mt19937_64 m_random;
};
