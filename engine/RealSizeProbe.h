// Measures a counterfeit card's real size the moment the write pass finds data lost, while the
// file system is still whole and knows where every block of the test files lies; after the card
// is ejected, its file system is often too broken to tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/MeasuredSize.h"
#include "engine/TestDataPlacement.h"
#include "platform/File.h"

class RealSizeProbe {
  public:
    RealSizeProbe(FileSystem& medium, std::string root, std::uint32_t runId);

    // The card's real size judged from lostBlock, a block of the first flushedBlocks blocks of
    // the pass that did not read back as written. Nothing when the loss is not shaped like a card
    // smaller than it says. Reads a few dozen chunks; raises CFileException(removedMedia) when
    // the medium is gone.
    //
    // - Data that holds another written place's block (a card that wraps) sits on the
    //   overwritten stretch: the card put place q's block on place p, so the distance from p to q
    //   is the part of it that wraps, and the data before the stretch's start is held besides.
    // - Otherwise, when the newest data is lost too (a card that drops writes past its real
    //   size, stops storing, or fails there), the card holds what comes before the first lost
    //   block.
    // Both stretches are found by bisection: what the card holds reads back intact up to them.
    // Where the medium tells where the data lies, places and distances are the card's, in card
    // order; else they are counted along the test data.
    std::optional<MeasuredSize> Measure(std::uint64_t lostBlock, std::uint64_t flushedBlocks);

  private:
    std::optional<std::uint64_t> AlongTestData(std::uint64_t lostBlock,
                                               std::uint64_t flushedBlocks);
    std::optional<std::uint64_t> AlongCard(const TestDataPlacement& placement,
                                           std::uint64_t lostBlock, std::uint64_t flushedBlocks);

    // The first lost block at or before chunk lastChunk, which holds one; the chunks before the
    // first lost one are taken to read back intact.
    std::uint64_t FirstLostBlock(std::uint64_t lastChunk, std::uint64_t flushedBlocks);
    // Measured from a lost chunk that holds another place's block, if it does.
    std::optional<std::uint64_t> FromMisplaced(std::uint64_t chunk, std::uint64_t flushedBlocks);
    // Whether an overwritten stretch from start with blocks from shift places later comes from a
    // card that went round more than once.
    bool WrappedMoreThanOnce(std::uint64_t start, std::uint64_t shift, std::uint64_t flushedBlocks);

    // The same along the card.
    bool LostAt(std::uint64_t block, std::uint64_t flushedBlocks);
    // The first lost position in card order at or before lastPosition, which is lost.
    std::uint64_t FirstLostPosition(const TestDataPlacement& placement, std::uint64_t lastPosition,
                                    std::uint64_t flushedBlocks);
    std::optional<std::uint64_t> FromMisplacedOnCard(const TestDataPlacement& placement,
                                                     std::uint64_t chunk,
                                                     std::uint64_t flushedBlocks);
    bool WrappedMoreThanOnceOnCard(const TestDataPlacement& placement, std::uint64_t start,
                                   std::uint64_t shift, std::uint64_t flushedBlocks);

    FileSystem& m_medium;
    std::string m_root;
    std::uint32_t m_runId;
};
