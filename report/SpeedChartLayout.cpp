/*
 * Computes where each part of the speed chart goes, in pixels: the plot rectangle inside the area,
 * round tick values on both axes, and one step per usable stretch of each pass. The axis limits
 * are picked first. A Scale built on them then maps GiB positions and MB/s speeds to pixels, and
 * the ticks and steps are all placed through that one Scale.
 */
#include "report/SpeedChartLayout.h"

#include <algorithm>
#include <cmath>

#include "report/Units.h"

namespace {

// Fixed margins between the area and the plot: on the left for speed labels and the y title, below
// for position labels and the x title, and above for the legend.
constexpr int kLeftRoom = 64;
constexpr int kBottomRoom = 48;
constexpr int kTopRoom = 28;
constexpr int kRightRoom = 16;

// The smallest step of 1, 2 or 5 times a power of ten that spans limit in at most maxTicks steps.
double TickStep(double limit, int maxTicks) {
    // For a limit of 29.7 over 10 ticks, raw is 2.97 and power is 1; factors 1 and 2 fall short,
    // so the step is 5. Callers pass a positive limit, because log10 of zero is not finite.
    const double raw = limit / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= raw) return factor * power;
    // This is reached when raw is above 5 times its power; for example, raw 7 gives 10.
    return 10.0 * power;
}

double FastestSpeed(const std::vector<SpeedStretch>& stretches) {
    double fastest = 0;
    for (const SpeedStretch& stretch : stretches)
        fastest = std::max(fastest, MegabytesPerSecond(stretch));
    return fastest;
}

std::uint64_t DataEnd(const std::vector<SpeedStretch>& stretches) {
    std::uint64_t end = 0;
    // The axis must reach the furthest byte any stretch covers, even if that is past dataBytes.
    for (const SpeedStretch& stretch : stretches)
        end = std::max(end, stretch.firstByte + stretch.bytes);
    return end;
}

class Scale {
  public:
    // The Scale keeps a reference to the layout, so the layout must outlive it; only the four plot
    // edges are read.
    Scale(const SpeedChartLayout& layout, double xLimit, double yLimit)
        : m_layout(layout), m_xLimit(xLimit), m_yLimit(yLimit) {}

    double X(double g) const {
        return m_layout.plotLeft + (m_layout.plotRight - m_layout.plotLeft) * g / m_xLimit;
    }
    double Y(double speed) const {
        // The value is subtracted from plotBottom because SVG y grows downwards, which puts speed
        // 0 on the bottom edge.
        return m_layout.plotBottom - (m_layout.plotBottom - m_layout.plotTop) * speed / m_yLimit;
    }

  private:
    const SpeedChartLayout& m_layout;
    double m_xLimit, m_yLimit;
};

std::vector<ChartStep> Steps(const std::vector<SpeedStretch>& stretches, const Scale& scale) {
    std::vector<ChartStep> steps;
    // No stretch starts at this byte position, so the first kept stretch always begins a new
    // subpath.
    std::uint64_t penAt = UINT64_MAX;
    for (const SpeedStretch& stretch : stretches) {
        // Untimed or empty stretches are skipped without moving penAt, so the next stretch is
        // joined only if it begins where the last drawn one ended.
        if (stretch.seconds <= 0 || stretch.bytes == 0) continue;
        steps.push_back({scale.X(stretch.firstByte / kBytesPerGiB),
                         scale.X((stretch.firstByte + stretch.bytes) / kBytesPerGiB),
                         scale.Y(MegabytesPerSecond(stretch)), stretch.firstByte == penAt});
        penAt = stretch.firstByte + stretch.bytes;
    }
    return steps;
}

}  // namespace

SpeedChartLayout LayOutSpeedChart(const std::vector<SpeedStretch>& writeSpeeds,
                                  const std::vector<SpeedStretch>& readSpeeds,
                                  std::uint64_t dataBytes, const ChartArea& area) {
    SpeedChartLayout layout;
    layout.plotLeft = area.left + kLeftRoom;
    layout.plotTop = area.top + kTopRoom;
    // Room for half the last position label.
    layout.plotRight = area.left + area.width - kRightRoom;
    layout.plotBottom = area.top + area.height - kBottomRoom;

    const double dataG =
        std::max({dataBytes, DataEnd(writeSpeeds), DataEnd(readSpeeds)}) / kBytesPerGiB;
    // A chart with no data still gets an axis of 1 G.
    const double xStep = TickStep(dataG > 0 ? dataG : 1, 10);
    // The tiny subtraction keeps an exact multiple from rounding up a whole step: 30 G with step 5
    // stays at 30, and 29.7 also gives 30. At least one step is always shown.
    const double xLimit = std::max(1.0, std::ceil(dataG / xStep - 1e-9)) * xStep;
    const double fastest = std::max(FastestSpeed(writeSpeeds), FastestSpeed(readSpeeds));
    // A speed label every 20 pixels at most, so that a low plot's labels do not overlap.
    const int speedTicks = std::clamp((layout.plotBottom - layout.plotTop) / 20, 1, 5);
    const double yStep = TickStep(fastest > 0 ? fastest : 1, speedTicks);
    const double yLimit = std::max(1.0, std::ceil(fastest / yStep - 1e-9)) * yStep;
    const Scale scale(layout, xLimit, yLimit);

    // lround turns the near-integer ratio into the tick count. Ticks run from 0 to the limit
    // inclusive and are labelled with %g, so 5 prints as "5" and 2.5 as "2.5".
    for (long tick = 0, ticks = std::lround(xLimit / xStep); tick <= ticks; ++tick)
        layout.positionTicks.push_back({scale.X(tick * xStep), Printed("%g", tick * xStep)});
    for (long tick = 0, ticks = std::lround(yLimit / yStep); tick <= ticks; ++tick)
        layout.speedTicks.push_back({scale.Y(tick * yStep), Printed("%g", tick * yStep)});
    layout.writeSteps = Steps(writeSpeeds, scale);
    layout.readSteps = Steps(readSpeeds, scale);
    return layout;
}
