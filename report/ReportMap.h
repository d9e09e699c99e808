// The report's map of the test data: writing order cut into cells of equal share, one class each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/CardReport.h"

// The map as every picture of it lays it out: this many cells across and down at most, the legend
// in this many columns, and what it says where there is nothing to show.
inline constexpr int kMapColumns = 64;
inline constexpr int kMapRows = 16;
inline constexpr std::size_t kMapCells = static_cast<std::size_t>(kMapColumns) * kMapRows;
inline constexpr int kLegendColumns = 3;
inline constexpr char kMapCellRule[] =
    "有一个块不完好的格子就不显示为完好，而显示其中最多的那类问题。";
inline constexpr char kMapNotVerified[] = "没有校验，没有读回任何数据";
inline constexpr char kMapNothingWritten[] = "没有写入数据";

struct MapCells {
    std::uint64_t blocksPerCell = 0;
    std::vector<BlockClass> classes;  // one per cell, in writing order; the last may hold fewer
};

// Cuts the written blocks into at most maxCells cells of blocksPerCell blocks each (the fewest
// blocks per cell that fit). A cell shows the class ShownClass gives its blocks. Written blocks
// that no run of the map covers count as missing.
MapCells CutIntoCells(const std::vector<MapRun>& map, std::uint64_t writtenBlocks,
                      std::size_t maxCells);
