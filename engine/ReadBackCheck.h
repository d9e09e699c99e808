// The write pass's look back: at each checkpoint it reads a sample of the flushed test data from
// the medium itself and compares it with what was written, so that a card that loses data past
// its real size is caught soon after it, not after its whole announced size.
//
// How soon. Let T be the data written when a checkpoint comes, R the card's real size.
// - A card that drops what goes past R, stops storing, or fails there loses the newest data: the
//   newest chunks, read at every checkpoint, show it at the first checkpoint past R.
// - A card that wraps puts what is written past R onto one contiguous stretch of earlier data,
//   T - R long, which grows with every byte written. The sample takes one chunk at random from
//   every sampled stretch, at most S(T) = max(T / 128, 8 MiB) long, so once T - R >= 2 S(T) the
//   overwritten stretch covers a sampled stretch whole and the check cannot miss it.
// Checkpoints come every C(T) = T / 64 (at least 16 MiB, at most 512 MiB). A wrapping card is thus
// caught by T - R <= 2 S(T) + C(T) <= T / 32 (or 32 MiB on cards under 1 GiB), the others by
// T - R <= C(T): within about 3.2 % of the real size, or 32 MiB, whichever is larger. Each
// checkpoint reads at most 16 + 128 chunks of 4 KiB.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/File.h"

class ReadBackCheck {
  public:
    // The newest flushed chunks read at every checkpoint.
    static constexpr std::uint64_t kNewestChunks = 16;
    static constexpr std::uint64_t kMostSampledStretches = 128;
    static constexpr std::uint64_t kShortestSampledStretchBytes = 8ull << 20;
    static constexpr std::uint64_t kCheckpointShare = 64;
    static constexpr std::uint64_t kShortestCheckpointSpacingBytes = 16ull << 20;
    static constexpr std::uint64_t kLongestCheckpointSpacingBytes = 512ull << 20;

    // Where the next checkpoint comes, in blocks of the pass, after one at writtenBlocks.
    static std::uint64_t NextCheckpoint(std::uint64_t writtenBlocks);

    ReadBackCheck(FileSystem& medium, std::string root, std::uint32_t runId, std::uint64_t seed);

    // Reads back the newest chunks and one fresh random chunk from each sampled stretch of the
    // first flushedBlocks blocks of the pass. Returns the first lost block (differing, or
    // unreadable) of every chunk found lost, those among the newest first; empty when everything
    // read back intact. Raises CFileException(removedMedia) when the medium is gone.
    std::vector<std::uint64_t> Check(std::uint64_t flushedBlocks);

  private:
    FileSystem& m_medium;
    std::string m_root;
    std::uint32_t m_runId;
    std::mt19937_64 m_random;
};
