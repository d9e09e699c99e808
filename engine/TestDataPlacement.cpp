/*
 * Maps between three orderings of the test data: block number in writing order, byte offset on the
 * card, and position in card order. Query asks the medium for each test file's extents, and
 * FromExtents turns them into pieces of consecutive blocks that lie together on the card.
 * FromExtents sorts those pieces by card offset to number positions and reject overlaps, then
 * restores writing order. Each lookup then binary-searches one of the two sorted piece lists
 * through PieceHolding.
 */
#include "engine/TestDataPlacement.h"

#include <algorithm>

#include "engine/TestFiles.h"

namespace {

// Returns end only when value lies before the first piece's key. The unchecked callers rely on
// taking placed blocks only: the first piece in writing order starts at block 0, and the first in
// card order at position 0.
template <typename Key>
auto PieceHolding(const auto& pieces, std::uint64_t value, Key key) {
    // The last piece that starts at or before value.
    auto after =
        std::upper_bound(pieces.begin(), pieces.end(), value,
                         [&key](std::uint64_t at, const auto& piece) { return at < key(piece); });
    return after == pieces.begin() ? pieces.end() : std::prev(after);
}

}  // namespace

std::optional<TestDataPlacement> TestDataPlacement::Query(FileSystem& medium,
                                                          const std::string& root,
                                                          std::uint64_t blocks) {
    std::vector<std::vector<DataExtent>> filePlacements;
    // Asks only for files whose first block lies below blocks, so blocks = BLOCKS_PER_FILE + 1
    // asks for test0 and test1. The first file the medium cannot tell about ends the list, and
    // FromExtents stops there too.
    for (std::uint64_t file = 0; file * BLOCKS_PER_FILE < blocks; ++file) {
        std::optional<std::vector<DataExtent>> extents =
            medium.DataPlacement(TestFileName(root, static_cast<std::uint32_t>(file)));
        if (!extents) break;
        filePlacements.push_back(std::move(*extents));
    }
    return FromExtents(filePlacements, blocks);
}

std::optional<TestDataPlacement> TestDataPlacement::FromExtents(
    const std::vector<std::vector<DataExtent>>& filePlacements, std::uint64_t blocks) {
    TestDataPlacement placement;
    std::uint64_t next = 0;
    for (std::size_t file = 0; file < filePlacements.size() && next < blocks; ++file) {
        const std::uint64_t fileStart = file * std::uint64_t{BLOCKS_PER_FILE};
        // Every file before this one was placed whole.
        if (next != fileStart) break;
        for (const DataExtent& extent : filePlacements[file]) {
            // An extent that does not begin where the placed data has reached leaves a hole, such
            // as the data of a failed write. Placement ends at that hole, and later extents are
            // not used.
            if (next >= blocks || fileStart + extent.fileOffset / BYTES_PER_BLOCK != next) break;
            if (extent.fileOffset % BYTES_PER_BLOCK != 0 || extent.bytes % BYTES_PER_BLOCK != 0 ||
                extent.deviceOffset % BYTES_PER_BLOCK != 0)
                return std::nullopt;
            // Clips to the blocks asked for: a 1 MiB extent (4096 blocks) with 100 blocks still
            // wanted places 100.
            const std::uint64_t count = std::min(extent.bytes / BYTES_PER_BLOCK, blocks - next);
            if (count == 0) continue;
            // firstPosition stays 0 here and is filled in once the pieces are sorted by card
            // offset.
            placement.m_inWritingOrder.push_back({next, count, extent.deviceOffset, 0});
            next += count;
        }
    }
    if (next == 0) return std::nullopt;
    placement.m_blocks = next;

    placement.m_inCardOrder = placement.m_inWritingOrder;
    std::sort(placement.m_inCardOrder.begin(), placement.m_inCardOrder.end(),
              [](const Piece& a, const Piece& b) { return a.cardOffset < b.cardOffset; });
    std::uint64_t position = 0;
    std::uint64_t freeFrom = 0;
    for (Piece& piece : placement.m_inCardOrder) {
        // A piece that starts before the previous one ends means two blocks share a place. For
        // example, 8 blocks at offset 0 end at 2048, so a piece at 1024 gives nothing.
        if (piece.cardOffset < freeFrom) return std::nullopt;
        freeFrom = piece.cardOffset + piece.blocks * BYTES_PER_BLOCK;
        piece.firstPosition = position;
        position += piece.blocks;
    }
    // m_inCardOrder now holds the positions, so writing order is rebuilt from it rather than kept
    // from before.
    placement.m_inWritingOrder = placement.m_inCardOrder;
    std::sort(placement.m_inWritingOrder.begin(), placement.m_inWritingOrder.end(),
              [](const Piece& a, const Piece& b) { return a.firstBlock < b.firstBlock; });
    return placement;
}

std::uint64_t TestDataPlacement::CardOffsetOf(std::uint64_t block) const {
    const auto piece =
        PieceHolding(m_inWritingOrder, block, [](const Piece& piece) { return piece.firstBlock; });
    // For example, a piece starting at block 100 at card offset 1048576 puts block 103 at 1048576
    // + 3 * 256.
    return piece->cardOffset + (block - piece->firstBlock) * BYTES_PER_BLOCK;
}

std::uint64_t TestDataPlacement::BlockAt(std::uint64_t position) const {
    const auto piece = PieceHolding(m_inCardOrder, position,
                                    [](const Piece& piece) { return piece.firstPosition; });
    return piece->firstBlock + (position - piece->firstPosition);
}

std::uint64_t TestDataPlacement::PositionOf(std::uint64_t block) const {
    const auto piece =
        PieceHolding(m_inWritingOrder, block, [](const Piece& piece) { return piece.firstBlock; });
    return piece->firstPosition + (block - piece->firstBlock);
}

std::optional<std::uint64_t> TestDataPlacement::BlockAtCardOffset(std::uint64_t cardOffset) const {
    const auto piece = PieceHolding(m_inCardOrder, cardOffset,
                                    [](const Piece& piece) { return piece.cardOffset; });
    // A card offset can fall before the first piece or in a gap between pieces, where no test data
    // lies. The division maps any byte inside a block to that block.
    if (piece == m_inCardOrder.end() ||
        cardOffset >= piece->cardOffset + piece->blocks * BYTES_PER_BLOCK)
        return std::nullopt;
    return piece->firstBlock + (cardOffset - piece->cardOffset) / BYTES_PER_BLOCK;
}
