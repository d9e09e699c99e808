// The report's map of the test data: writing order cut into cells of equal share, one class each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/CardReport.h"

struct MapCells {
    std::uint64_t blocksPerCell = 0;
    std::vector<BlockClass> classes;  // one per cell, in writing order; the last may hold fewer
};

// Cuts the written blocks into at most maxCells cells of blocksPerCell blocks each (the fewest
// blocks per cell that fit). A cell shows the class ShownClass gives its blocks. Written blocks
// that no run of the map covers count as missing.
MapCells CutIntoCells(const std::vector<MapRun>& map, std::uint64_t writtenBlocks,
                      std::size_t maxCells);
