/*
 * Paints the report window's map: a note line at the top, the test data cut into cells coloured by
 * block class in writing order, and a legend of every class with its share at the bottom.
 * MapGeometry sizes the three parts from the text height and the area, PaintReportMap decides
 * whether cells are shown and fills them, and PaintLegend writes the legend under them. While the
 * full read runs, the cells are cut back to those it has read whole.
 */
#include "ui/ReportMapPainter.h"

#include <algorithm>
#include <string>

#include "engine/TestFiles.h"
#include "report/BlockClassTable.h"
#include "report/ReportMap.h"
#include "report/Units.h"
#include "ui/ReportColors.h"

namespace {

constexpr ColorValue kTextColor = RgbColor(0x33, 0x33, 0x33);
constexpr ColorValue kNoteColor = RgbColor(0x77, 0x77, 0x77);
constexpr char kMapComesWithTheFullRead[] = "校验之后读完全部数据时，这里逐格画出读回的结果";

// Where the parts go inside area, for a text height: the line on the cells at the top, the
// legend at the bottom, the cells in between, each cell a square of pitch pixels less a gap.
struct MapGeometry {
    int lineHeight = 0;
    int cellsTop = 0;
    int pitch = 0;
    int legendTop = 0;

    MapGeometry(CDC& dc, const CRect& area) {
        lineHeight = dc.GetTextExtent("测").cy + 4;
        // The legend rows round up: for example, 7 classes in 3 columns take (7 + 2) / 3 = 3 rows.
        const int legendRows =
            (static_cast<int>(kBlockClassCount) + kLegendColumns - 1) / kLegendColumns;
        legendTop = area.bottom - legendRows * lineHeight;
        cellsTop = area.top + lineHeight + 2;
        // The pitch is the smaller of what fits the width and what fits the height between the top
        // line and the legend, and never below 2 pixels, even when the area is smaller than the
        // grid needs.
        pitch = std::max(
            2, std::min(area.Width() / kMapColumns, (legendTop - 4 - cellsTop) / kMapRows));
    }

    CRect Cell(const CRect& area, std::size_t index) const {
        const int column = static_cast<int>(index % kMapColumns);
        const int row = static_cast<int>(index / kMapColumns);
        const int x = area.left + column * pitch;
        const int y = cellsTop + row * pitch;
        // Pitches above 3 leave a 1-pixel gap (pitch 8 gives a 7-pixel square); at 2 or 3 the
        // cells touch so they are not lost to the gap.
        const int size = pitch > 3 ? pitch - 1 : pitch;
        return CRect(x, y, x + size, y + size);
    }
};

void PaintLegend(CDC& dc, const CRect& area, const MapGeometry& geometry,
                 const CardReport& report) {
    const int swatch = geometry.lineHeight - 6;
    dc.SetTextColor(kTextColor);
    for (std::size_t k = 0; k < kBlockClassCount; ++k) {
        const auto blockClass = static_cast<BlockClass>(k);
        // Each legend column takes an equal share of the area's width, filled row by row.
        const int x =
            area.left + static_cast<int>(k % kLegendColumns) * area.Width() / kLegendColumns;
        const int y =
            geometry.legendTop + static_cast<int>(k / kLegendColumns) * geometry.lineHeight;
        dc.FillSolidRect(CRect(x, y + 2, x + swatch, y + 2 + swatch),
                         ColorFromHex(BlockClassColour(blockClass)));
        dc.TextOut(x + swatch + 6, y + 1,
                   std::string(BlockClassLabel(blockClass)) + "  " +
                       ShareText(report.classBlocks[k], report.writtenBlocks));
    }
}

}  // namespace

void PaintReportMap(CDC& dc, const CRect& area, const CardReport& report,
                    std::optional<std::uint64_t> blocksReadSoFar) {
    dc.SetBkMode(BackgroundMode::transparent);
    const MapGeometry geometry(dc, area);
    // Only the note is shown when no verify ran, or when the full read runs but has read nothing
    // yet; a nullopt never equals 0, so a finished report goes on to the cells.
    if (!report.verifyRan || blocksReadSoFar == std::uint64_t{0}) {
        dc.SetTextColor(kTextColor);
        dc.TextOut(area.left, area.top,
                   report.verifyRan ? kMapComesWithTheFullRead : kMapNotVerified);
        return;
    }
    MapCells cells = CutIntoCells(report.map, report.writtenBlocks, kMapCells);
    // Blocks not read yet would count as missing: a cell shows once it has been read whole.
    if (blocksReadSoFar && cells.blocksPerCell != 0)
        cells.classes.resize(std::min<std::size_t>(
            cells.classes.size(),
            static_cast<std::size_t>(*blocksReadSoFar / cells.blocksPerCell)));
    dc.SetTextColor(kNoteColor);
    if (cells.classes.empty()) {
        dc.TextOut(area.left, area.top, kMapNothingWritten);
    } else {
        dc.TextOut(
            area.left, area.top,
            "每格 " + DataAmountText(cells.blocksPerCell * BYTES_PER_BLOCK) + "；" + kMapCellRule);
    }
    for (std::size_t k = 0; k < cells.classes.size(); ++k)
        dc.FillSolidRect(geometry.Cell(area, k), ColorFromHex(BlockClassColour(cells.classes[k])));
    // The legend's shares come from the whole report's counts, even while the map is cut back.
    PaintLegend(dc, area, geometry, report);
}
