#include "report/SpeedChart.h"

#include <algorithm>
#include <cmath>

#include "report/SvgText.h"
#include "report/Units.h"

namespace {

constexpr char kWriteColour[] = "#e66101";
constexpr char kReadColour[] = "#0571b0";

// Room around the plot for the tick labels, the axis titles and the curves' legend.
constexpr int kLeftRoom = 64;
constexpr int kBottomRoom = 48;
constexpr int kTopRoom = 28;

// The smallest step of 1, 2 or 5 times a power of ten that spans limit in at most maxTicks steps.
double TickStep(double limit, int maxTicks) {
    const double raw = limit / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (factor * power >= raw) return factor * power;
    return 10.0 * power;
}

std::string Number(double value) {
    return Printed("%.1f", value);
}

std::string Tick(double value) {
    return Printed("%g", value);
}

class Plot {
  public:
    Plot(const ChartArea& area, double xLimit, double yLimit)
        : m_left(area.left + kLeftRoom),
          m_top(area.top + kTopRoom),
          m_width(area.width - kLeftRoom),
          m_height(area.height - kTopRoom - kBottomRoom),
          m_xLimit(xLimit),
          m_yLimit(yLimit) {}

    double X(double g) const { return m_left + m_width * g / m_xLimit; }
    double Y(double speed) const { return m_top + m_height - m_height * speed / m_yLimit; }
    int Left() const { return m_left; }
    int Top() const { return m_top; }
    int Right() const { return m_left + m_width; }
    int Bottom() const { return m_top + m_height; }

  private:
    int m_left, m_top, m_width, m_height;
    double m_xLimit, m_yLimit;
};

// One horizontal step per stretch; a gap between stretches lifts the pen.
std::string Curve(const std::vector<SpeedStretch>& stretches, const Plot& plot, const char* id,
                  const char* colour) {
    std::string path;
    std::uint64_t penAt = UINT64_MAX;
    for (const SpeedStretch& stretch : stretches) {
        if (stretch.seconds <= 0 || stretch.bytes == 0) continue;
        const double y = plot.Y(MegabytesPerSecond(stretch));
        const double x0 = plot.X(stretch.firstByte / kBytesPerGiB);
        const double x1 = plot.X((stretch.firstByte + stretch.bytes) / kBytesPerGiB);
        path += (stretch.firstByte == penAt ? " L" : " M") + Number(x0) + ',' + Number(y) + " L" +
                Number(x1) + ',' + Number(y);
        penAt = stretch.firstByte + stretch.bytes;
    }
    if (path.empty()) return {};
    return std::string("<path id=\"") + id + "\" d=\"" + path.substr(1) +
           "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"2\" stroke-linejoin=\"round\"/>\n";
}

double FastestSpeed(const std::vector<SpeedStretch>& stretches) {
    double fastest = 0;
    for (const SpeedStretch& stretch : stretches)
        if (stretch.seconds > 0) fastest = std::max(fastest, MegabytesPerSecond(stretch));
    return fastest;
}

std::uint64_t DataEnd(const std::vector<SpeedStretch>& stretches) {
    std::uint64_t end = 0;
    for (const SpeedStretch& stretch : stretches)
        end = std::max(end, stretch.firstByte + stretch.bytes);
    return end;
}

std::string LegendEntry(int x, int y, const char* colour, const char* label) {
    return "<line x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(y - 5) + "\" x2=\"" +
           std::to_string(x + 24) + "\" y2=\"" + std::to_string(y - 5) + "\" stroke=\"" + colour +
           "\" stroke-width=\"3\"/>\n<text x=\"" + std::to_string(x + 30) + "\" y=\"" +
           std::to_string(y) + "\">" + label + "</text>\n";
}

}  // namespace

std::string SpeedChartSvg(const std::vector<SpeedStretch>& writeSpeeds,
                          const std::vector<SpeedStretch>& readSpeeds, std::uint64_t dataBytes,
                          const ChartArea& area) {
    const double dataG =
        std::max({dataBytes, DataEnd(writeSpeeds), DataEnd(readSpeeds)}) / kBytesPerGiB;
    const double xStep = TickStep(dataG > 0 ? dataG : 1, 10);
    const double xLimit = std::max(1.0, std::ceil(dataG / xStep - 1e-9)) * xStep;
    const double fastest = std::max(FastestSpeed(writeSpeeds), FastestSpeed(readSpeeds));
    const double yStep = TickStep(fastest > 0 ? fastest : 1, 5);
    const double yLimit = std::max(1.0, std::ceil(fastest / yStep - 1e-9)) * yStep;
    const Plot plot(area, xLimit, yLimit);

    std::string svg = "<g id=\"speed-chart\" font-size=\"12\" fill=\"#333333\">\n";
    svg += "<rect x=\"" + std::to_string(plot.Left()) + "\" y=\"" + std::to_string(plot.Top()) +
           "\" width=\"" + std::to_string(plot.Right() - plot.Left()) + "\" height=\"" +
           std::to_string(plot.Bottom() - plot.Top()) +
           "\" fill=\"#fafafa\" stroke=\"#999999\"/>\n";
    for (long tick = 0, ticks = std::lround(xLimit / xStep); tick <= ticks; ++tick) {
        const double g = tick * xStep;
        const std::string x = Number(plot.X(g));
        svg += "<line x1=\"" + x + "\" y1=\"" + std::to_string(plot.Top()) + "\" x2=\"" + x +
               "\" y2=\"" + std::to_string(plot.Bottom() + 4) +
               "\" stroke=\"#e0e0e0\"/>\n<text x=\"" + x + "\" y=\"" +
               std::to_string(plot.Bottom() + 18) + "\" text-anchor=\"middle\">" + Tick(g) +
               "</text>\n";
    }
    for (long tick = 0, ticks = std::lround(yLimit / yStep); tick <= ticks; ++tick) {
        const double speed = tick * yStep;
        const std::string y = Number(plot.Y(speed));
        svg += "<line x1=\"" + std::to_string(plot.Left() - 4) + "\" y1=\"" + y + "\" x2=\"" +
               std::to_string(plot.Right()) + "\" y2=\"" + y +
               "\" stroke=\"#e0e0e0\"/>\n<text x=\"" + std::to_string(plot.Left() - 8) + "\" y=\"" +
               Number(plot.Y(speed) + 4) + "\" text-anchor=\"end\">" + Tick(speed) + "</text>\n";
    }
    svg += "<text x=\"" + std::to_string((plot.Left() + plot.Right()) / 2) + "\" y=\"" +
           std::to_string(plot.Bottom() + 40) +
           "\" text-anchor=\"middle\">位置（G，按写入顺序）</text>\n";
    const int yTitleX = area.left + 14;
    const int yTitleY = (plot.Top() + plot.Bottom()) / 2;
    svg += "<text x=\"" + std::to_string(yTitleX) + "\" y=\"" + std::to_string(yTitleY) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 " + std::to_string(yTitleX) + ' ' +
           std::to_string(yTitleY) + ")\">速度（MB/s）</text>\n";

    const std::string curves = Curve(writeSpeeds, plot, "write-speed", kWriteColour) +
                               Curve(readSpeeds, plot, "read-speed", kReadColour);
    if (curves.empty())
        svg += "<text x=\"" + std::to_string((plot.Left() + plot.Right()) / 2) + "\" y=\"" +
               std::to_string((plot.Top() + plot.Bottom()) / 2) +
               "\" text-anchor=\"middle\">没有测得速度</text>\n";
    svg += curves;
    svg += LegendEntry(plot.Right() - 170, area.top + 16, kWriteColour, "写入");
    svg += LegendEntry(plot.Right() - 90, area.top + 16, kReadColour, "读取");
    return svg + "</g>\n";
}
