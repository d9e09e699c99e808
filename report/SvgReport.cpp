/*
 * Builds the whole report as one SVG document and writes it to a file. Document lays sections out
 * top to bottom: each section appends its elements to m_body at the running height m_y, then moves
 * m_y past itself. Because of this, the section calls in Build must keep their order. The outer
 * svg element is written last, once m_y gives the document's height. Report texts pass through
 * XmlEscaped, while style strings are inserted as they are.
 */
#include "report/SvgReport.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

#include "engine/TestFiles.h"
#include "report/BlockClassTable.h"
#include "report/ReportMap.h"
#include "report/ReportText.h"
#include "report/SpeedChart.h"
#include "report/SvgText.h"
#include "report/Units.h"

namespace {

constexpr int kWidth = 960;
constexpr int kMargin = 32;
// This leaves 896 pixels between the side margins, and every section spans this width.
constexpr int kContentWidth = kWidth - 2 * kMargin;

// The map's cells: 13 pixels a pixel apart.
constexpr int kCellSize = 13;
constexpr int kCellPitch = 14;

constexpr int kLegendRowHeight = 24;
constexpr int kFigureRowHeight = 28;
// Height of the speed chart's area, including its tick labels, titles and legend.
constexpr int kChartHeight = 280;

// Chinese glyphs on every system: the common CJK families first, the generic family last.
constexpr char kFontFamily[] =
    "'Noto Sans CJK SC', 'Source Han Sans SC', 'WenQuanYi Zen Hei', 'Microsoft YaHei', "
    "'PingFang SC', 'Hiragino Sans GB', sans-serif";

// For name x and value 32 this gives a leading space and then x="32", ready to follow a tag name
// or another attribute.
std::string Attribute(const char* name, int value) {
    return std::string(" ") + name + "=\"" + std::to_string(value) + '"';
}

// The text is escaped; the style string is inserted as given.
std::string Text(int x, int y, std::string_view text, std::string_view style = {}) {
    return "<text" + Attribute("x", x) + Attribute("y", y) +
           (style.empty() ? "" : " " + std::string(style)) + ">" + XmlEscaped(text) + "</text>\n";
}

class Document {
  public:
    explicit Document(const CardReport& report) : m_report(report) {}

    std::string Build() {
        Header();
        Verdict();
        Figures();
        Map();
        Legend();
        Speeds();
        // Half a margin of white below the chart closes the page.
        m_y += kMargin / 2;
        // The height and viewBox use the final m_y, so the SVG's size fits what the sections drew.
        // The white rectangle gives the page a background.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\"" +
               Attribute("width", kWidth) + Attribute("height", m_y) + " viewBox=\"0 0 " +
               std::to_string(kWidth) + ' ' + std::to_string(m_y) + "\" font-family=\"" +
               kFontFamily + "\">\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n" +
               m_body + "</svg>\n";
    }

  private:
    void Header() {
        m_body += Text(kMargin, 48, "Vexlorn 存储卡检测报告",
                       "font-size=\"26\" font-weight=\"bold\" fill=\"#222222\"");
        // The version is right-aligned at the right margin, on the title's baseline, inside a
        // tspan with the id version.
        m_body += "<text" + Attribute("x", kWidth - kMargin) + Attribute("y", 48) +
                  " font-size=\"13\" fill=\"#777777\" text-anchor=\"end\">版本 <tspan "
                  "id=\"version\">" +
                  XmlEscaped(m_report.version) + "</tspan></text>\n";
        // The header sets an absolute height instead of adding to m_y, so it must run first.
        m_y = 72;
    }

    void Verdict() {
        const TextLines& lines = m_report.verdictLines;
        // The box is 22 pixels of padding plus 28 per line: two lines make a 78-pixel box, with
        // baselines 32 and 60 pixels below its top.
        const int height = 22 + 28 * static_cast<int>(lines.size());
        const bool sound = m_report.sound;
        // The fill and frame are green for a sound card and red otherwise; the text colour of the
        // lines follows the same choice.
        m_body += "<g id=\"verdict\">\n<rect" + Attribute("x", kMargin) + Attribute("y", m_y) +
                  Attribute("width", kContentWidth) + Attribute("height", height) +
                  " rx=\"6\" fill=\"" + (sound ? "#e8f5ec" : "#fdecea") + "\" stroke=\"" +
                  (sound ? "#2e9d4f" : "#d7301f") + "\" stroke-width=\"2\"/>\n";
        int baseline = m_y + 32;
        for (const std::string& line : lines) {
            m_body += Text(
                kMargin + 20, baseline, line,
                std::string("font-size=\"17\" fill=\"") + (sound ? "#1b5e30" : "#8e1b10") + "\"");
            baseline += 28;
        }
        m_body += "</g>\n";
        // 36 pixels of space follow the box before the figures.
        m_y += height + 36;
    }

    void Figure(int column, std::string_view label, std::string_view value) {
        // Column 0 starts at the margin and column 1 halfway across the content, 448 pixels in.
        // The value is printed 150 pixels right of its label, on the same baseline m_y.
        const int x = kMargin + column * kContentWidth / 2;
        m_body += Text(x, m_y, label, "font-size=\"15\" fill=\"#666666\"");
        m_body +=
            Text(x + 150, m_y, value, "font-size=\"15\" fill=\"#222222\" font-weight=\"bold\"");
    }

    void Figures() {
        const CardReport& r = m_report;
        m_body += "<g id=\"figures\">\n";
        // The written and verified amounts are held in MiB and converted to bytes for
        // SizeInGigabytes.
        Figure(0, "写入数据大小", SizeInGigabytes(r.writtenMB * kBytesPerMiB));
        Figure(1, "校验正确大小", SizeInGigabytes(r.verifiedMB * kBytesPerMiB));
        m_y += kFigureRowHeight;
        // Without a verify pass, an extra row gives the reason, and the intact total reads as not
        // read.
        if (!r.verifyRan) {
            Figure(0, "校验没有进行", r.verifyNotRunText);
            m_y += kFigureRowHeight;
        }
        Figure(0, "完好数据合计", r.verifyRan ? SizeInGigabytes(r.intactBytes) : "没有读取");
        Figure(1, "估计实际容量", EstimateFigure());
        m_y += kFigureRowHeight;
        Figure(0, "建议安全使用", SafeSizeFigure());
        m_y += kFigureRowHeight;
        // The reason row appears only when no estimate was possible.
        if (r.estimateSource == EstimateSource::none) {
            Figure(0, "无法估计的原因", r.noEstimateText);
            m_y += kFigureRowHeight;
        }
        Figure(0, "写入结束原因", r.writeEndText);
        m_y += kFigureRowHeight;
        Figure(0, "速度等级", SpeedClassFigure(r));
        m_y += kFigureRowHeight;
        // The row appears only when IopsFigure gives a text, and the application-class caveat
        // appears only when the figures were measured.
        if (const std::optional<std::string> iops = IopsFigure(r)) {
            Figure(0, "随机读写", *iops);
            m_y += kFigureRowHeight;
            if (r.iops->measured) Note(kApplicationClassCaveat);
        }
        Note(kReaderCaveat);
        // The timings include verify and full read only when the verify pass ran.
        Figure(0, "用时",
               r.verifyRan ? "写入 " + Printed("%.1f", r.writeSeconds) + " 秒，校验 " +
                                 Printed("%.1f", r.verifySeconds) + " 秒，完整读取 " +
                                 Printed("%.1f", r.fullReadSeconds) + " 秒"
                           : "写入 " + Printed("%.1f", r.writeSeconds) + " 秒");
        m_body += "</g>\n";
        m_y += 20;
    }

    // A line in small grey print under the figures it speaks of.
    void Note(std::string_view text) {
        // Each note takes a full figure row of height.
        m_body += Text(kMargin, m_y, text, "font-size=\"13\" fill=\"#777777\"");
        m_y += kFigureRowHeight;
    }

    std::string EstimateFigure() const {
        switch (m_report.estimateSource) {
            case EstimateSource::fullRead:
                return SizeInGigabytes(m_report.estimatedBytes) + "（全盘读取）";
            case EstimateSource::writePass:
                return SizeInGigabytes(m_report.estimatedBytes) +
                       (m_report.estimateAlongCard ? "（写入时按卡上的位置测得）"
                                                   : "（写入时测得）");
            case EstimateSource::none:
                break;
        }
        return "无法估计";
    }

    // A card with damage all over holds nothing safely; otherwise no estimate means no figure.
    std::string SafeSizeFigure() const {
        if (m_report.estimateSource != EstimateSource::none ||
            m_report.whyNoEstimate == NoEstimate::scattered)
            return SizeInGigabytes(m_report.safeBytes);
        return "无法估计";
    }

    void SectionTitle(std::string_view title) {
        // The title's baseline is 24 pixels below the current height, and 14 more pixels follow it
        // before the section's content.
        m_y += 24;
        m_body +=
            Text(kMargin, m_y, title, "font-size=\"18\" font-weight=\"bold\" fill=\"#222222\"");
        m_y += 14;
    }

    void Map() {
        if (!m_report.verifyRan) {
            SectionTitle("测试数据分布");
            // Without verification there is no map, only a message on one row.
            m_body += Text(kMargin, m_y + 16, kMapNotVerified, "font-size=\"14\"");
            m_y += kCellPitch + 16;
            return;
        }
        // Each cell covers blocksPerCell blocks, which the section title shows as a data amount.
        const MapCells cells = CutIntoCells(m_report.map, m_report.writtenBlocks, kMapCells);
        SectionTitle("测试数据分布（按写入顺序，每格 " +
                     DataAmountText(cells.blocksPerCell * BYTES_PER_BLOCK) + "）");
        m_body += "<g id=\"map-cells\" shape-rendering=\"crispEdges\">\n";
        for (std::size_t k = 0; k < cells.classes.size(); ++k) {
            // Cells fill rows left to right, kMapColumns to a row, each placed 14 pixels from the
            // next.
            const int column = static_cast<int>(k % kMapColumns);
            const int row = static_cast<int>(k / kMapColumns);
            m_body += "<rect" + Attribute("x", kMargin + column * kCellPitch) +
                      Attribute("y", m_y + row * kCellPitch) + Attribute("width", kCellSize) +
                      Attribute("height", kCellSize) + " fill=\"" +
                      std::string(BlockClassColour(cells.classes[k])) + "\"/>\n";
        }
        m_body += "</g>\n";
        // Rows round up, so a part-filled last row counts. With no cells, one row of room is still
        // kept for the nothing-written message.
        const int rows = static_cast<int>((cells.classes.size() + kMapColumns - 1) / kMapColumns);
        if (rows == 0) m_body += Text(kMargin, m_y + 16, kMapNothingWritten, "font-size=\"14\"");
        m_y += std::max(rows, 1) * kCellPitch + 12;
        m_body += Text(kMargin, m_y + 4, kMapCellRule, "font-size=\"12\" fill=\"#777777\"");
        m_y += 16;
    }

    void Legend() {
        // The legend explains the map's colours, so it is left out whenever the map is.
        if (!m_report.verifyRan) return;
        m_body += "<g id=\"legend\" font-size=\"13\" fill=\"#333333\">\n";
        for (std::size_t k = 0; k < kBlockClassCount; ++k) {
            const BlockClass blockClass = static_cast<BlockClass>(k);
            // Entries run across kLegendColumns equal columns and wrap onto the next 24-pixel row.
            // Each entry shows a swatch, the class label and the class's share of the written
            // blocks.
            const int x =
                kMargin + static_cast<int>(k % kLegendColumns) * kContentWidth / kLegendColumns;
            const int y = m_y + 8 + static_cast<int>(k / kLegendColumns) * kLegendRowHeight;
            m_body += "<g id=\"legend-" + std::string(BlockClassKey(blockClass)) + "\">\n<rect" +
                      Attribute("x", x) + Attribute("y", y) + Attribute("width", 14) +
                      Attribute("height", 14) + " fill=\"" +
                      std::string(BlockClassColour(blockClass)) + "\"/>\n" +
                      Text(x + 22, y + 12,
                           std::string(BlockClassLabel(blockClass)) + "  " +
                               ShareText(m_report.classBlocks[k], m_report.writtenBlocks)) +
                      "</g>\n";
        }
        m_body += "</g>\n";
        // Rows round up here the same way as in the map.
        m_y += 8 + (static_cast<int>(kBlockClassCount) + kLegendColumns - 1) / kLegendColumns *
                       kLegendRowHeight;
    }

    void Speeds() {
        SectionTitle("读写速度");
        // The position axis is at least as long as all the written data, in bytes.
        m_body += SpeedChartSvg(m_report.writeSpeeds, m_report.readSpeeds,
                                m_report.writtenBlocks * BYTES_PER_BLOCK,
                                ChartArea{kMargin, m_y, kContentWidth, kChartHeight});
        // The chart area has a fixed height, so m_y advances by exactly that amount.
        m_y += kChartHeight;
    }

    const CardReport& m_report;
    std::string m_body;
    int m_y = 0;
};

}  // namespace

std::string FormatSvgReport(const CardReport& report) {
    return Document(report).Build();
}

std::string WriteSvgReport(const CardReport& report, const std::string& path) {
    const std::string document = FormatSvgReport(report);
    // The streams leave the reason in errno on the systems this is built for: it is read right
    // after the step that failed.
    const auto why = [] {
        // If the stream left errno at zero, a generic message stands in for the system's.
        return errno != 0 ? std::generic_category().message(errno) : std::string("写入失败");
    };
    // errno is cleared first so that a value left by earlier work is not reported for this write.
    errno = 0;
    // The path is UTF-8 on every system; a Windows path made from it keeps names outside ASCII.
    std::ofstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                       std::ios::binary | std::ios::trunc);
    if (!file.is_open()) return why();
    file << document;
    // The stream is checked after writing and again after close, because close flushes what is
    // buffered and can fail on its own.
    if (!file) return why();
    file.close();
    if (file.fail()) return why();
    // An empty string means the file was written.
    return {};
}
