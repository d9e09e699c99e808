// Where the test data lies on the card, as the file system placed it: a file system need not put
// the first test file at the card's start (ext4 may begin it in a later block group), so sizes
// and distances read along the test data are not the card's own. Taken while the file system is
// still whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/File.h"

class TestDataPlacement {
  public:
    // Where the first blocks blocks of the test files in root lie, as far as they lie plainly on
    // the card (the data of writes that failed has no place); nothing when the medium cannot
    // tell.
    static std::optional<TestDataPlacement> Query(FileSystem& medium, const std::string& root,
                                                  std::uint64_t blocks);
    // From each test file's extents in file order (filePlacements[k] for test file k), for the
    // placed blocks of the first blocks blocks: from the first on, up to the first that has no
    // place. Nothing when none has a place, extents are not whole blocks, or two blocks share a
    // place.
    static std::optional<TestDataPlacement> FromExtents(
        const std::vector<std::vector<DataExtent>>& filePlacements, std::uint64_t blocks);

    // The placed blocks: the first Blocks() blocks of the test data.
    std::uint64_t Blocks() const { return m_blocks; }
    bool Holds(std::uint64_t block) const { return block < m_blocks; }
    // The following take placed blocks (and positions below Blocks()) only.
    // The byte offset on the card of a block of the test data, counted in writing order.
    std::uint64_t CardOffsetOf(std::uint64_t block) const;
    // The test data in card order: position 0 is the block that lies lowest on the card.
    std::uint64_t BlockAt(std::uint64_t position) const;
    std::uint64_t PositionOf(std::uint64_t block) const;
    // The block that lies at cardOffset, if test data lies there.
    std::optional<std::uint64_t> BlockAtCardOffset(std::uint64_t cardOffset) const;

  private:
    // Consecutive blocks that lie one after the other on the card.
    struct Piece {
        std::uint64_t firstBlock = 0;
        std::uint64_t blocks = 0;
        std::uint64_t cardOffset = 0;
        std::uint64_t firstPosition = 0;
    };

    std::uint64_t m_blocks = 0;
    std::vector<Piece> m_inWritingOrder;
    std::vector<Piece> m_inCardOrder;
};
