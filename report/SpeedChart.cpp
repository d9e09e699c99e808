/*
 * Turns the pixel layout from LayOutSpeedChart into one SVG group: a framed plot, grid lines with
 * tick labels on both axes, the two axis titles, a step curve per pass and a legend above the
 * plot. Every coordinate comes from the layout, so this code only chooses the drawing order and
 * the small offsets of labels and tick marks. Elements are appended in drawing order, so the grid
 * lies under the curves and the read curve lies over the write curve.
 */
#include "report/SpeedChart.h"

#include "report/SvgText.h"
#include "report/Units.h"

namespace {

std::string Number(double value) {
    // One decimal is enough for pixel coordinates and keeps the path data short.
    return Printed("%.1f", value);
}

// Each step becomes a horizontal run from x0 to x1 at y. A joined step begins with L, which draws
// a vertical riser at the shared x from the previous step's height. An unjoined step begins with M
// and leaves a gap. For a step from 0 to 50 at y 100 followed by a joined step from 50 to 90 at y
// 80, the path is "M0.0,100.0 L50.0,100.0 L50.0,80.0 L90.0,80.0".
std::string Curve(const std::vector<ChartStep>& steps, const char* id, std::string_view colour) {
    std::string path;
    for (const ChartStep& step : steps)
        path += (step.joined ? " L" : " M") + Number(step.x0) + ',' + Number(step.y) + " L" +
                Number(step.x1) + ',' + Number(step.y);
    // With no steps there is no path element at all, and SpeedChartSvg relies on this to show the
    // no-speeds text.
    if (path.empty()) return {};
    // substr(1) drops the leading space of the first segment.
    return std::string("<path id=\"") + id + "\" d=\"" + path.substr(1) +
           "\" fill=\"none\" stroke=\"" + std::string(colour) +
           "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n";
}

std::string LegendEntry(int x, int y, std::string_view colour, const char* label) {
    // A 24-pixel sample line sits 5 pixels above the baseline, level with the text, and the label
    // starts 30 pixels from the line's left end.
    return "<line x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(y - 5) + "\" x2=\"" +
           std::to_string(x + 24) + "\" y2=\"" + std::to_string(y - 5) + "\" stroke=\"" +
           std::string(colour) + "\" stroke-width=\"3\"/>\n<text x=\"" + std::to_string(x + 30) +
           "\" y=\"" + std::to_string(y) + "\">" + label + "</text>\n";
}

}  // namespace

std::string SpeedChartSvg(const std::vector<SpeedStretch>& writeSpeeds,
                          const std::vector<SpeedStretch>& readSpeeds, std::uint64_t dataBytes,
                          const ChartArea& area) {
    const SpeedChartLayout chart = LayOutSpeedChart(writeSpeeds, readSpeeds, dataBytes, area);
    std::string svg = "<g id=\"speed-chart\" font-size=\"12\" fill=\"#333333\">\n";
    svg += "<rect x=\"" + std::to_string(chart.plotLeft) + "\" y=\"" +
           std::to_string(chart.plotTop) + "\" width=\"" +
           std::to_string(chart.plotRight - chart.plotLeft) + "\" height=\"" +
           std::to_string(chart.plotBottom - chart.plotTop) + "\" fill=\"" +
           std::string(kPlotColour) + "\" stroke=\"" + std::string(kPlotFrameColour) + "\"/>\n";
    for (const ChartTick& tick : chart.positionTicks) {
        const std::string x = Number(tick.at);
        // Each position tick is a grid line down the plot that runs 4 pixels past the bottom as a
        // tick mark, with its label centred 18 pixels below the plot.
        svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(chart.plotTop) + "\" x2=\"" + x +
               "\" y2=\"" + std::to_string(chart.plotBottom + 4) + "\" stroke=\"" +
               std::string(kGridColour) + "\"/>\n<text x=\"" + x + "\" y=\"" +
               std::to_string(chart.plotBottom + 18) + "\" text-anchor=\"middle\">" + tick.label +
               "</text>\n";
    }
    for (const ChartTick& tick : chart.speedTicks) {
        const std::string y = Number(tick.at);
        // Speed ticks mirror this: the line starts 4 pixels left of the plot, and the label is
        // right-aligned 8 pixels left of it and lowered 4 pixels so it sits centred on the line.
        svg += "<line x1=\"" + std::to_string(chart.plotLeft - 4) + "\" y1=\"" + y + "\" x2=\"" +
               std::to_string(chart.plotRight) + "\" y2=\"" + y + "\" stroke=\"" +
               std::string(kGridColour) + "\"/>\n<text x=\"" + std::to_string(chart.plotLeft - 8) +
               "\" y=\"" + Number(tick.at + 4) + "\" text-anchor=\"end\">" + tick.label +
               "</text>\n";
    }
    svg += "<text x=\"" + std::to_string((chart.plotLeft + chart.plotRight) / 2) + "\" y=\"" +
           std::to_string(chart.plotBottom + 40) + "\" text-anchor=\"middle\">" +
           kPositionAxisTitle + "</text>\n";
    const int yTitleX = area.left + 14;
    const int yTitleY = (chart.plotTop + chart.plotBottom) / 2;
    // The title is rotated about its own anchor so that it reads bottom to top, centred beside the
    // plot.
    svg += "<text x=\"" + std::to_string(yTitleX) + "\" y=\"" + std::to_string(yTitleY) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 " + std::to_string(yTitleX) + ' ' +
           std::to_string(yTitleY) + ")\">速度（MB/s）</text>\n";

    const std::string curves = Curve(chart.writeSteps, "write-speed", kWriteSpeedColour) +
                               Curve(chart.readSteps, "read-speed", kReadSpeedColour);
    // Both curves are empty when no stretch of either pass had both time and bytes; a message in
    // the plot's middle stands in for them.
    if (curves.empty())
        svg += "<text x=\"" + std::to_string((chart.plotLeft + chart.plotRight) / 2) + "\" y=\"" +
               std::to_string((chart.plotTop + chart.plotBottom) / 2) +
               "\" text-anchor=\"middle\">" + kNoSpeedsText + "</text>\n";
    svg += curves;
    // Both legend entries share one row in the room above the plot, placed back from its right
    // edge.
    svg += LegendEntry(chart.plotRight - 170, area.top + 16, kWriteSpeedColour, kWriteCurveLabel);
    svg += LegendEntry(chart.plotRight - 90, area.top + 16, kReadSpeedColour, kReadCurveLabel);
    return svg + "</g>\n";
}
