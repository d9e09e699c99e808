// The write pass's look back: at each checkpoint it reads a sample of the flushed test data from
// the medium itself and compares it with what was written, so that a card that loses data past
// its real size is caught soon after it, not after its whole announced size.
//
// How soon. Let T be the data written when a checkpoint comes, R the card's real size.
// - A card that drops what goes past R, stops storing, or fails there loses the newest data: the
//   newest 64 KiB, read at every checkpoint, show it at the first checkpoint past R.
// - A card that wraps puts what is written past R onto one contiguous stretch of earlier data,
//   T - R long, which grows with every byte written. The sample reads a grid of chunks G(T) =
//   max(T / 48, 24 MiB) apart, at an offset drawn afresh each time, so once T - R >= G(T) the
//   overwritten stretch holds a point of the grid and the check cannot miss it.
// Checkpoints come every C(T) = T / 48 (at least 32 MiB, at most 512 MiB). A wrapping card is thus
// caught by T - R <= G(T) + C(T) <= T / 24 (or 56 MiB on cards under 1.5 GiB), the others by
// T - R <= C(T): within about 4.4 % of the real size, or 56 MiB, whichever is larger.
//
// What it costs. A checkpoint reads at most 1 + 48 times (one 64 KiB read of the newest data, 4 KiB
// for each point of the grid); a card of 64 GiB sees about 48 checkpoints in its first 1.5 GiB and
// 48 for each doubling after, up to the spacing of 512 MiB.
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
    static constexpr std::uint64_t kGridShare = 48;
    static constexpr std::uint64_t kClosestGridBytes = 24ull << 20;
    static constexpr std::uint64_t kCheckpointShare = 48;
    static constexpr std::uint64_t kShortestCheckpointSpacingBytes = 32ull << 20;
    static constexpr std::uint64_t kLongestCheckpointSpacingBytes = 512ull << 20;

    // Where the next checkpoint comes, in blocks of the pass, after one at writtenBlocks.
    static std::uint64_t NextCheckpoint(std::uint64_t writtenBlocks);

    ReadBackCheck(FileSystem& medium, std::string root, std::uint32_t runId, std::uint64_t seed);

    // Reads back the newest chunks and the chunks of a freshly placed grid over the rest of the
    // first flushedBlocks blocks of the pass. Returns the first lost block (differing, or
    // unreadable) of every read found lost, the newest first; empty when everything read back
    // intact. Raises CFileException(removedMedia) when the medium is gone.
    std::vector<std::uint64_t> Check(std::uint64_t flushedBlocks);

  private:
    FileSystem& m_medium;
    std::string m_root;
    std::uint32_t m_runId;
    std::mt19937_64 m_random;
};
