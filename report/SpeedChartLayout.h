// Where the speed chart's parts go inside an area, in pixels: the plot, the ticks along both axes
// and one horizontal step per timed stretch. The SVG and the report window draw from it alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SpeedLog.h"

struct ChartArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

inline constexpr std::string_view kWriteSpeedColour = "#e66101";
inline constexpr std::string_view kReadSpeedColour = "#0571b0";
inline constexpr std::string_view kPlotColour = "#fafafa";
inline constexpr std::string_view kPlotFrameColour = "#999999";
inline constexpr std::string_view kGridColour = "#e0e0e0";
inline constexpr char kPositionAxisTitle[] = "位置（G，按写入顺序）";
inline constexpr char kNoSpeedsText[] = "没有测得速度";
inline constexpr char kWriteCurveLabel[] = "写入";
inline constexpr char kReadCurveLabel[] = "读取";

struct ChartTick {
    double at = 0;      // x of a position tick, y of a speed tick
    std::string label;  // the value, e.g. "2.5"
};

// A stretch's speed from x0 to x1 at height y; joined when it goes on where the one before ended
// (a gap between stretches lifts the pen).
struct ChartStep {
    double x0 = 0;
    double x1 = 0;
    double y = 0;
    bool joined = false;
};

struct SpeedChartLayout {
    int plotLeft = 0;
    int plotTop = 0;
    int plotRight = 0;
    int plotBottom = 0;
    std::vector<ChartTick> positionTicks;  // G along the test data, under the plot
    std::vector<ChartTick> speedTicks;     // MB/s, left of the plot
    std::vector<ChartStep> writeSteps;
    std::vector<ChartStep> readSteps;
};

// Both speeds in MB/s over the position in the test data (G), with round ticks; dataBytes is the
// length of the position axis at least. Room is left around the plot for the tick labels, the axis
// titles and the curves' legend; the speed ticks are fewer on a low plot.
SpeedChartLayout LayOutSpeedChart(const std::vector<SpeedStretch>& writeSpeeds,
                                  const std::vector<SpeedStretch>& readSpeeds,
                                  std::uint64_t dataBytes, const ChartArea& area);
