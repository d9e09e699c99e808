/*
 * Checks how TestDataPlacement::FromExtents turns each test file's extents, given as file offset,
 * card offset and length in bytes, into a map between the test data's blocks in writing order and
 * their order on the card. The first test traces a file split into a high and a low piece through
 * the lookups in both directions and by card offset. The second runs a table of cases, where the
 * placed count stops at the first block with no place, and misaligned, overlapping or absent
 * extents give no placement.
 */
#include "engine/TestDataPlacement.h"

#include <gtest/gtest.h>

#include "engine/TestFiles.h"

namespace {

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::uint64_t kBlocksPerMiB = kMiB / BYTES_PER_BLOCK;

TEST(TestDataPlacement, TakesTheTestDataInCardOrder) {
    // As ext4 may place a file: its first 2 MiB high on the card, the rest below.
    const auto placement = TestDataPlacement::FromExtents(
        {{{0, 130 * kMiB, 2 * kMiB}, {2 * kMiB, 8 * kMiB, 4 * kMiB}}}, 6 * kBlocksPerMiB);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->Blocks(), 6 * kBlocksPerMiB);
    EXPECT_EQ(placement->CardOffsetOf(0), 130 * kMiB);
    // Block 2 MiB + 1 lies one block into the second extent, so it sits one block past that
    // extent's card offset of 8 MiB.
    EXPECT_EQ(placement->CardOffsetOf(2 * kBlocksPerMiB + 1), 8 * kMiB + BYTES_PER_BLOCK);
    // The lowest on the card is the file's third MiB.
    EXPECT_EQ(placement->BlockAt(0), 2 * kBlocksPerMiB);
    EXPECT_EQ(placement->BlockAt(4 * kBlocksPerMiB), 0u);
    // The low 4 MiB piece comes first in card order, so the file's first block, which starts the
    // high piece, follows those 4 MiB of blocks.
    EXPECT_EQ(placement->PositionOf(0), 4 * kBlocksPerMiB);
    EXPECT_EQ(placement->PositionOf(6 * kBlocksPerMiB - 1), 4 * kBlocksPerMiB - 1);
    EXPECT_EQ(placement->BlockAtCardOffset(131 * kMiB), kBlocksPerMiB);
    EXPECT_EQ(placement->BlockAtCardOffset(8 * kMiB), 2 * kBlocksPerMiB);
    // The low piece spans 8 to 12 MiB on the card and the high one 130 to 132 MiB, ends exclusive,
    // so these three offsets fall outside both.
    EXPECT_FALSE(placement->BlockAtCardOffset(12 * kMiB)) << "between the pieces";
    EXPECT_FALSE(placement->BlockAtCardOffset(0));
    EXPECT_FALSE(placement->BlockAtCardOffset(132 * kMiB));
}

TEST(TestDataPlacement, CoversThePlacedBlocksFromTheFirstOn) {
    constexpr std::uint64_t kFile = BLOCKS_PER_FILE;
    const DataExtent wholeFirstFile{0, 0, kFile * BYTES_PER_BLOCK};
    struct Case {
        const char* what;
        std::vector<std::vector<DataExtent>> files;
        std::uint64_t blocks;
        std::optional<std::uint64_t> placed;  // nothing: no placement
    } cases[] = {
        {"more placed than asked for", {{{0, 0, 8 * kMiB}}}, kBlocksPerMiB, kBlocksPerMiB},
        {"the last writes failed and have no place",
         {{{0, 0, 1 * kMiB}}},
         3 * kBlocksPerMiB,
         kBlocksPerMiB},
        {"a hole ends the placed data",
         {{{0, 0, 1 * kMiB}, {2 * kMiB, 4 * kMiB, 1 * kMiB}}},
         3 * kBlocksPerMiB,
         kBlocksPerMiB},
        {"the second file",
         {{wholeFirstFile}, {{0, 2048 * kMiB, 1 * kMiB}}},
         kFile + kBlocksPerMiB,
         kFile + kBlocksPerMiB},
        {"the second file, after a first one placed in part",
         {{{0, 0, 1 * kMiB}}, {{0, 2048 * kMiB, 1 * kMiB}}},
         kFile + kBlocksPerMiB,
         kBlocksPerMiB},
        {"nothing placed", {{}}, kBlocksPerMiB, std::nullopt},
        {"no file", {}, kBlocksPerMiB, std::nullopt},
        {"not in whole blocks", {{{0, 100, 1 * kMiB}}}, kBlocksPerMiB, std::nullopt},
        {"two blocks in one place",
         {{{0, 0, 1 * kMiB}, {1 * kMiB, kMiB / 2, 1 * kMiB}}},
         2 * kBlocksPerMiB,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto placement = TestDataPlacement::FromExtents(c.files, c.blocks);
        ASSERT_EQ(placement.has_value(), c.placed.has_value());
        if (placement) {
            EXPECT_EQ(placement->Blocks(), *c.placed);
        }
    }
}

}  // namespace
