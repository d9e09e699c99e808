/*
 * Cuts the written blocks into map cells and gives each cell the class ShownClass picks from the
 * per-class counts of its blocks.
 */
#include "report/ReportMap.h"

#include <algorithm>

MapCells CutIntoCells(const std::vector<MapRun>& map, std::uint64_t writtenBlocks,
                      std::size_t maxCells) {
    MapCells cells;
    if (writtenBlocks == 0 || maxCells == 0) return cells;
    // Rounding up keeps the cell count within maxCells, e.g. 1000 blocks in 64 cells: 16 blocks
    // per cell, 63 cells, the last holding 8.
    cells.blocksPerCell = (writtenBlocks + maxCells - 1) / maxCells;
    const std::uint64_t cellCount = (writtenBlocks + cells.blocksPerCell - 1) / cells.blocksPerCell;
    std::vector<BlockClassCounts> counts(cellCount, BlockClassCounts{});
    for (const MapRun& run : map) {
        const std::uint64_t end = std::min(run.firstBlock + run.blockCount, writtenBlocks);
        // A run is split at cell boundaries, and any part of it past writtenBlocks is dropped.
        for (std::uint64_t block = run.firstBlock; block < end;) {
            const std::uint64_t cell = block / cells.blocksPerCell;
            const std::uint64_t cellEnd = std::min((cell + 1) * cells.blocksPerCell, end);
            counts[cell][static_cast<std::size_t>(run.blockClass)] += cellEnd - block;
            block = cellEnd;
        }
    }
    cells.classes.reserve(cellCount);
    for (std::uint64_t cell = 0; cell < cellCount; ++cell) {
        BlockClassCounts& cellCounts = counts[cell];
        const std::uint64_t size =
            std::min((cell + 1) * cells.blocksPerCell, writtenBlocks) - cell * cells.blocksPerCell;
        std::uint64_t covered = 0;
        for (std::uint64_t count : cellCounts) covered += count;
        // Blocks of the cell that no run reached count as missing, so each cell's counts sum to
        // its size.
        if (covered < size)
            cellCounts[static_cast<std::size_t>(BlockClass::missing)] += size - covered;
        cells.classes.push_back(ShownClass(cellCounts));
    }
    return cells;
}
