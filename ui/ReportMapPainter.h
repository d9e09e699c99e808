// The report window's map of the test data: cells in writing order, each in the colour of its
// class as in the SVG picture, with a line on what a cell stands for and the legend under it.
#pragma once

#include "report/CardReport.h"
#include "window/DC.h"

#include <cstdint>
#include <optional>

// Paints the map and its legend inside area. While the full read runs, blocksReadSoFar is how far
// it has come: only the cells it has read whole are shown, the rest stays empty.
void PaintReportMap(CDC& dc, const CRect& area, const CardReport& report,
                    std::optional<std::uint64_t> blocksReadSoFar = std::nullopt);
