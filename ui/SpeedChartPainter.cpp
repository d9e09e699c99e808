/*
 * Paints the speed chart at the pixel positions LayOutSpeedChart computes from the report's speeds
 * and written size: the plot's background, grid lines with labels on both axes, the frame, the
 * axis title, then the write and read curves and a two-entry legend at the top right. Painting in
 * this order puts the curves over the grid and the frame. When neither curve has a step, a note is
 * centred in the plot.
 */
#include "ui/SpeedChartPainter.h"

#include <cmath>
#include <string>
#include <vector>

#include "engine/TestFiles.h"
#include "report/SpeedChartLayout.h"
#include "ui/ReportColors.h"

namespace {

constexpr ColorValue kTextColor = RgbColor(0x33, 0x33, 0x33);

// Rounds to the nearest pixel, halves away from zero: 2.5 gives 3, -2.5 gives -3.
int Round(double value) {
    return static_cast<int>(std::lround(value));
}

void Line(CDC& dc, int x0, int y0, int x1, int y1) {
    dc.MoveTo(x0, y0);
    dc.LineTo(x1, y1);
}

// Two pixels thick, as the SVG's curves are: each step, and a rise or fall joining it to the one
// before where the stretches meet.
void PaintCurve(CDC& dc, const std::vector<ChartStep>& steps, ColorValue color) {
    dc.SetPenColor(color);
    const ChartStep* before = nullptr;
    for (const ChartStep& step : steps) {
        const int y = Round(step.y);
        // Two passes make each horizontal line cover rows y and y + 1, and each rise or fall
        // columns x0 and x0 + 1.
        for (int offset : {0, 1}) {
            // The first step, or one not joined to the one before, starts without a rise or fall.
            if (step.joined && before)
                Line(dc, Round(step.x0) + offset, Round(before->y), Round(step.x0) + offset, y);
            Line(dc, Round(step.x0), y + offset, Round(step.x1), y + offset);
        }
        // The pointer into steps stays valid because the vector is not changed while it is walked.
        before = &step;
    }
}

void PaintLegendEntry(CDC& dc, int x, int y, ColorValue color, const char* label, int textHeight) {
    // The swatch is 24 pixels wide and 3 tall, centred on the text's middle: a text height of 16
    // gives rows 7 to 9.
    dc.FillSolidRect(CRect(x, y + textHeight / 2 - 1, x + 24, y + textHeight / 2 + 2), color);
    dc.TextOut(x + 30, y, label);
}

}  // namespace

void PaintSpeedChart(CDC& dc, const CRect& area, const CardReport& report) {
    const SpeedChartLayout chart = LayOutSpeedChart(
        report.writeSpeeds, report.readSpeeds, report.writtenBlocks * BYTES_PER_BLOCK,
        ChartArea{area.left, area.top, area.Width(), area.Height()});
    dc.SetBkMode(BackgroundMode::transparent);
    dc.SetTextColor(kTextColor);
    const int textHeight = dc.GetTextExtent("0").cy;

    dc.FillSolidRect(CRect(chart.plotLeft, chart.plotTop, chart.plotRight, chart.plotBottom),
                     ColorFromHex(kPlotColour));
    dc.SetPenColor(ColorFromHex(kGridColour));
    for (const ChartTick& tick : chart.positionTicks) {
        const int x = Round(tick.at);
        // Each grid line reaches 4 pixels below the plot as a tick, its label centred under it.
        Line(dc, x, chart.plotTop, x, chart.plotBottom + 4);
        dc.TextOut(x - dc.GetTextExtent(tick.label).cx / 2, chart.plotBottom + 6, tick.label);
    }
    for (const ChartTick& tick : chart.speedTicks) {
        const int y = Round(tick.at);
        Line(dc, chart.plotLeft - 4, y, chart.plotRight, y);
        // Speed labels end 8 pixels left of the plot and are centred on their line.
        dc.TextOut(chart.plotLeft - 8 - dc.GetTextExtent(tick.label).cx, y - textHeight / 2,
                   tick.label);
    }
    dc.SetPenColor(ColorFromHex(kPlotFrameColour));
    // Each frame line starts where the one before stopped short, so every corner pixel is drawn.
    Line(dc, chart.plotLeft, chart.plotTop, chart.plotRight, chart.plotTop);
    Line(dc, chart.plotRight, chart.plotTop, chart.plotRight, chart.plotBottom);
    Line(dc, chart.plotRight, chart.plotBottom, chart.plotLeft, chart.plotBottom);
    Line(dc, chart.plotLeft, chart.plotBottom, chart.plotLeft, chart.plotTop);

    const std::string axisTitle = kPositionAxisTitle;
    dc.TextOut((chart.plotLeft + chart.plotRight - dc.GetTextExtent(axisTitle).cx) / 2,
               chart.plotBottom + 8 + textHeight, axisTitle);
    if (chart.writeSteps.empty() && chart.readSteps.empty()) {
        const std::string none = kNoSpeedsText;
        dc.TextOut((chart.plotLeft + chart.plotRight - dc.GetTextExtent(none).cx) / 2,
                   (chart.plotTop + chart.plotBottom - textHeight) / 2, none);
    }
    PaintCurve(dc, chart.writeSteps, ColorFromHex(kWriteSpeedColour));
    PaintCurve(dc, chart.readSteps, ColorFromHex(kReadSpeedColour));
    const int legendY = area.top + 4;
    // The two entries sit at fixed offsets of 170 and 90 pixels left of the plot's right edge.
    PaintLegendEntry(dc, chart.plotRight - 170, legendY, ColorFromHex(kWriteSpeedColour),
                     kWriteCurveLabel, textHeight);
    PaintLegendEntry(dc, chart.plotRight - 90, legendY, ColorFromHex(kReadSpeedColour),
                     kReadCurveLabel, textHeight);
}
