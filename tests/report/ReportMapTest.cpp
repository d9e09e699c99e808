// The report's parts that every output shares: the map's cells and the block classes' looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "report/BlockClassTable.h"
#include "report/ReportMap.h"
#include "report/ReportText.h"

// Each cell spans blocksPerCell blocks in writing order. In every case it equals the written count
// divided by maxCells and rounded up: 3 over 8 gives 1, and 10 over 3 gives 4.
TEST(ReportMap, CutsWritingOrderIntoCellsWhereNoFaultHidesBehindIntact) {
    struct Case {
        const char* what;
        std::vector<MapRun> map;
        std::uint64_t writtenBlocks;
        std::size_t maxCells;
        std::uint64_t blocksPerCell;
        std::vector<BlockClass> cells;
    };
    using enum BlockClass;
    // With nothing written, blocksPerCell is 0 and there are no cells.
    const Case cases[] = {
        {"nothing written", {}, 0, 8, 0, {}},
        {"fewer blocks than cells: a block a cell",
         {{intact, 0, 2}, {zeros, 2, 1}},
         3,
         8,
         1,
         {intact, intact, zeros}},
        {"one faulty block among many shows",
         {{intact, 0, 39}, {ones, 39, 1}},
         40,
         4,
         10,
         {intact, intact, intact, ones}},
        {"the most plentiful fault wins over intact and rarer faults",
         {{intact, 0, 5}, {garbage, 5, 2}, {otherRun, 7, 3}},
         10,
         1,
         10,
         {otherRun}},
        {"the last cell may be short",
         {{intact, 0, 9}, {unreadable, 9, 1}},
         10,
         3,
         4,
         {intact, intact, unreadable}},
        {"written blocks no run covers are missing",
         {{intact, 0, 6}},
         8,
         4,
         2,
         {intact, intact, intact, missing}},
        {"runs past the written data are cut off",
         {{otherPlace, 0, 100}},
         4,
         2,
         2,
         {otherPlace, otherPlace}},
    };
    for (const Case& c : cases) {
        const MapCells cells = CutIntoCells(c.map, c.writtenBlocks, c.maxCells);
        EXPECT_EQ(cells.blocksPerCell, c.blocksPerCell) << c.what;
        EXPECT_EQ(cells.classes, c.cells) << c.what;
    }
}

// The loop turns each index from 0 to kBlockClassCount into a BlockClass by a cast, so the classes
// must be numbered from 0 with no gaps. Each key, label and colour must be new to its set, and
// each colour must be exactly seven characters long.
TEST(BlockClassTable, EveryClassHasItsOwnKeyNameAndColour) {
    std::set<std::string_view> keys, labels, colours;
    for (std::size_t k = 0; k < kBlockClassCount; ++k) {
        const BlockClass blockClass = static_cast<BlockClass>(k);
        const std::string_view key = BlockClassKey(blockClass);
        EXPECT_TRUE(keys.insert(key).second) << key;
        EXPECT_TRUE(labels.insert(BlockClassLabel(blockClass)).second) << key;
        EXPECT_TRUE(colours.insert(BlockClassColour(blockClass)).second) << key;
        EXPECT_FALSE(key.empty());
        EXPECT_FALSE(BlockClassLabel(blockClass).empty()) << key;
        EXPECT_EQ(BlockClassColour(blockClass).size(), 7u) << key;
    }
}

// The lines name each faulty class present by the same name as the map's legend.
TEST(ReportText, NamesTheFaultyClassesAsTheLegendDoes) {
    // Of 300 written blocks, 100 are intact, 120 are zeros and 80 are unreadable.
    CardReport report;
    report.writtenBlocks = 300;
    report.classBlocks[static_cast<std::size_t>(BlockClass::intact)] = 100;
    report.classBlocks[static_cast<std::size_t>(BlockClass::zeros)] = 120;
    report.classBlocks[static_cast<std::size_t>(BlockClass::unreadable)] = 80;
    const TextLines lines = FormatReportLines(report);
    const auto has = [&](std::string_view text) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    };
    for (std::size_t k = 0; k < kBlockClassCount; ++k) {
        const BlockClass blockClass = static_cast<BlockClass>(k);
        // Only the faulty classes with blocks get a line of two spaces, the legend's label and a
        // colon. Intact is left out although it has blocks, and so is every class with no blocks.
        const bool shown = blockClass == BlockClass::zeros || blockClass == BlockClass::unreadable;
        EXPECT_EQ(has(std::string("  ") + std::string(BlockClassLabel(blockClass)) + "："), shown)
            << BlockClassKey(blockClass);
    }
}
