// The SVG report: well-formed, self-contained, escaped, and its map drawn in the classes' colours
// in the right places and proportions, checked on the picture that librsvg renders.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/BlockClassTable.h"
#include "report/ReportMap.h"
#include "report/SvgReport.h"
#include "report/support/ExampleReports.h"
#include "report/support/ExternalTool.h"
#include "report/support/PngPixels.h"

namespace fs = std::filesystem;
using namespace example_reports;

namespace {

// Each map cell is a square of 13 by 13 pixels, 169 in all, once rendered. The cells sit 14 pixels
// apart.
constexpr std::size_t kCellPixels = 13 * 13;

std::string Colour(BlockClass blockClass) {
    return std::string(BlockClassColour(blockClass));
}

// SetUp creates a fresh folder with mkdtemp, which fills in the XXXXXX of the pattern's own
// buffer. TearDown removes the folder with everything the tools wrote into it.
class SvgReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "vexlorn-svg-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // WriteSvgReport returns an empty string when it succeeds. The path is returned even after a
    // failure so that the tools can report on it.
    std::string Written(const CardReport& report, const std::string& name = "report.svg") {
        const std::string path = (m_folder / name).string();
        EXPECT_EQ(WriteSvgReport(report, path), "");
        return path;
    }

    // The element with that id alone, drawn at the document's scale.
    PngPixels Rendered(const std::string& svg, const std::string& id) {
        const std::string png = (m_folder / (id + ".png")).string();
        // rsvg-convert with --export-id draws only the element with that id, so the pixels come
        // from the map or a single swatch alone.
        const ToolOutcome outcome = RunTool({"rsvg-convert", "--export-id=" + id, "-o", png, svg});
        EXPECT_EQ(outcome.status, 0) << "rsvg-convert could not draw #" << id;
        return ReadPng(png);
    }

    // The text of the element with that id as an XML parser reads it, without the line breaks
    // between its elements.
    static std::string TextOf(const std::string& svg, const std::string& id) {
        std::string text;
        // The XPath string() call joins the text of all the nodes below the element. Dropping
        // every newline also removes the one that xmllint prints at the end.
        for (char c : RunTool({"xmllint", "--xpath", "string(//*[@id='" + id + "'])", svg}).out)
            if (c != '\n') text += c;
        return text;
    }

    fs::path m_folder;
};

// The tool name is pasted next to the message literal, so the argument must be a string literal.
#define SKIP_UNLESS_INSTALLED(tool) \
    if (!ToolIsInstalled(tool)) GTEST_SKIP() << tool " is not installed (tools/install-deps.sh)"

// The file is read whole in binary mode, so the failure messages show it byte for byte.
std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

// The default CardReport covers a report with no map and no speeds. The document must parse, and
// it must name nothing outside the file through scripts, links, url() references, imports, images
// or foreign objects.
TEST_F(SvgReportTest, IsWellFormedAndSelfContained) {
    SKIP_UNLESS_INSTALLED("xmllint");
    // The last: nothing written, no map and no speeds.
    for (const CardReport& report : {HonestCard(), HalfWrappedCounterfeit(), MixedFaults(),
                                     NotReinsertedCounterfeit(), CardReport{}}) {
        const std::string svg = Written(report);
        EXPECT_EQ(RunTool({"xmllint", "--noout", svg}).status, 0) << Contents(svg);
        const std::string text = Contents(svg);
        for (const char* outside :
             {"<script", "href", "url(", "@import", "<image", "<foreignObject"})
            EXPECT_EQ(text.find(outside), std::string::npos) << outside;
        // Chinese glyphs wherever the file is opened, from a generic family at worst.
        EXPECT_NE(text.find("'WenQuanYi Zen Hei'"), std::string::npos);
        // The closing quote after sans-serif places the generic family last in the font attribute.
        EXPECT_NE(text.find("sans-serif\""), std::string::npos);
        // The verdict as printed, line by line.
        EXPECT_EQ(TextOf(svg, "verdict"), JoinLines(report.verdictLines, ""));
    }
}

TEST_F(SvgReportTest, SpecialCharactersInTextsAreEscaped) {
    SKIP_UNLESS_INSTALLED("xmllint");
    CardReport report = MixedFaults();
    // The version carries markup characters and the sequence ]]>, and each must read back as text.
    report.version = "1.0 <b>&amp;\"'</b>]]>";
    report.verdictLines = {"<x>&", "第二行 \"引号\" 'single'\x01"};
    report.writeEndText = "a < b & c > d";
    const std::string svg = Written(report);
    ASSERT_EQ(RunTool({"xmllint", "--noout", svg}).status, 0) << Contents(svg);
    EXPECT_EQ(TextOf(svg, "version"), report.version);
    // A control character XML cannot hold is dropped; the rest reads back unchanged.
    EXPECT_EQ(TextOf(svg, "verdict"), "<x>&第二行 \"引号\" 'single'");
    EXPECT_NE(TextOf(svg, "figures").find("a < b & c > d"), std::string::npos);
}

// The error returned is the strerror text of errno. A missing folder gives ENOENT, and /dev/full
// opens but fails on write with ENOSPC.
TEST_F(SvgReportTest, SaysWhyTheFileCannotBeWritten) {
    EXPECT_EQ(WriteSvgReport(HonestCard(), (m_folder / "absent" / "report.svg").string()),
              std::strerror(ENOENT));
    // Opened, but no room for the document.
    EXPECT_EQ(WriteSvgReport(HonestCard(), "/dev/full"), std::strerror(ENOSPC));
}

TEST_F(SvgReportTest, SaysWhereTheEstimateComesFromOrWhyThereIsNoneAndWhetherItVerified) {
    SKIP_UNLESS_INSTALLED("xmllint");
    CardReport scattered = MixedFaults();
    scattered.estimateSource = EstimateSource::none;
    scattered.whyNoEstimate = NoEstimate::scattered;
    scattered.noEstimateText = kNoEstimateScattered;
    scattered.estimatedBytes = scattered.safeBytes = 0;
    CardReport unmeasured = NotReinsertedCounterfeit();
    unmeasured.estimateSource = EstimateSource::none;
    unmeasured.whyNoEstimate = NoEstimate::notVerified;
    unmeasured.noEstimateText = kNoEstimateNotVerified;
    unmeasured.estimatedBytes = unmeasured.safeBytes = 0;
    struct Case {
        const char* what;
        CardReport report;
        std::vector<std::string> figures;  // parts of the figures' text, in order
        bool mapDrawn;
    } cases[] = {
        {"from the full read", HalfWrappedCounterfeit(), {"估计实际容量1.00G（全盘读取）"}, true},
        {"from the write pass",
         NotReinsertedCounterfeit(),
         {"校验没有进行卡插回来后无法挂载", "完好数据合计没有读取",
          "估计实际容量1.00G（写入时测得）", "建议安全使用0.94G", "用时写入 "},
         false},
        {"none: damage all over",
         scattered,
         {"估计实际容量无法估计", "建议安全使用0.00G",
          std::string("无法估计的原因") + kNoEstimateScattered},
         true},
        {"none: nothing verified or measured",
         unmeasured,
         {"估计实际容量无法估计", "建议安全使用无法估计",
          std::string("无法估计的原因") + kNoEstimateNotVerified},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string svg = Written(c.report);
        ASSERT_EQ(RunTool({"xmllint", "--noout", svg}).status, 0) << Contents(svg);
        const std::string figures = TextOf(svg, "figures");
        // Each part is searched for from where the previous part was found, so the parts must
        // appear in the given order.
        std::size_t at = 0;
        for (const std::string& part : c.figures) {
            at = figures.find(part, at);
            ASSERT_NE(at, std::string::npos) << part << " in " << figures;
        }
        const std::string maps =
            RunTool({"xmllint", "--xpath", "count(//*[@id='map-cells'] | //*[@id='legend'])", svg})
                .out;
        // The count is 2 when both the map cells and the legend exist, and 0 when neither does.
        // xmllint ends its number with a newline.
        EXPECT_EQ(maps, c.mapDrawn ? "2\n" : "0\n");
    }
}

TEST_F(SvgReportTest, MapShowsEachClassInItsColourAndProportion) {
    SKIP_UNLESS_INSTALLED("rsvg-convert");
    struct Case {
        const char* what;
        CardReport report;
        std::map<BlockClass, std::size_t> cells;  // cells of each class on the map
        BlockClass first, last;                   // the classes of the first and the last cell
    };
    using enum BlockClass;
    const Case cases[] = {
        {"honest", HonestCard(), {{intact, 1024}}, intact, intact},
        {"wrapping counterfeit",
         HalfWrappedCounterfeit(),
         {{otherPlace, 512}, {intact, 512}},
         otherPlace,
         intact},
        {"mixed faults",
         MixedFaults(),
         {{intact, 698},
          {nearlyIntact, 1},
          {zeros, 101},
          {ones, 50},
          {garbage, 50},
          {otherRun, 50},
          {unreadable, 50},
          {missing, 24}},
         intact,
         missing},
    };
    for (const Case& c : cases) {
        const std::string svg = Written(c.report);
        const PngPixels map = Rendered(svg, "map-cells");
        ASSERT_GT(map.width, 0) << c.what;
        std::map<std::string, std::size_t> expected;
        for (const auto& [blockClass, cells] : c.cells)
            expected[Colour(blockClass)] = cells * kCellPixels;
        std::map<std::string, std::size_t> drawn = map.CountColours();
        // The entry that CountColours keys as none is not a class colour and is left out of the
        // comparison.
        drawn.erase("none");
        EXPECT_EQ(drawn, expected) << c.what;
        // Writing order runs along the rows from the top left.
        EXPECT_EQ(map.Colour(0, 0), Colour(c.first)) << c.what;
        EXPECT_EQ(map.Colour(map.width - 1, map.height - 1), Colour(c.last)) << c.what;
    }
}

TEST_F(SvgReportTest, LoneFaultShowsInItsPlace) {
    SKIP_UNLESS_INSTALLED("rsvg-convert");
    const PngPixels map = Rendered(Written(MixedFaults()), "map-cells");
    ASSERT_GT(map.width, 0);
    // Cell 10 holds one flipped block among 999 intact ones; cell 500 zeros and garbage.
    constexpr int kPitch = 14;
    // Pixel 6 of a cell is its centre. Cell 10 is in row 0, at x = 10 * 14 + 6 = 146. Cell 500 is
    // in column 500 % 64 = 52 and row 7, at x = 734 and y = 104, with 64 cells to a row.
    EXPECT_EQ(map.Colour(10 * kPitch + 6, 6), Colour(BlockClass::nearlyIntact));
    EXPECT_EQ(map.Colour(9 * kPitch + 6, 6), Colour(BlockClass::intact));
    EXPECT_EQ(map.Colour((500 % 64) * kPitch + 6, (500 / 64) * kPitch + 6),
              Colour(BlockClass::zeros));
}

TEST_F(SvgReportTest, LegendSwatchesMatchTheMap) {
    SKIP_UNLESS_INSTALLED("rsvg-convert");
    const std::string svg = Written(MixedFaults());
    for (std::size_t k = 0; k < kBlockClassCount; ++k) {
        const BlockClass blockClass = static_cast<BlockClass>(k);
        const std::string id = "legend-" + std::string(BlockClassKey(blockClass));
        const PngPixels swatch = Rendered(svg, id);
        ASSERT_GT(swatch.width, 0) << id;
        // Each swatch is sampled 2 pixels in from its left edge at half its height, and its text
        // must contain the class label.
        EXPECT_EQ(swatch.Colour(2, swatch.height / 2), Colour(blockClass)) << id;
        EXPECT_NE(TextOf(svg, id).find(BlockClassLabel(blockClass)), std::string::npos) << id;
    }
}

TEST_F(SvgReportTest, SpeedCurvesStepWithTheStretches) {
    SKIP_UNLESS_INSTALLED("xmllint");
    CardReport report = HonestCard();
    const std::uint64_t mib = 1 << 20;
    // 100 MB/s, then 25, then a gap, then 50; the read has none measurable.
    report.writeSpeeds = {{0, 100 * mib, 1.048576},
                          {100 * mib, 100 * mib, 4.194304},
                          {300 * mib, 100 * mib, 2.097152}};
    // A read stretch of zero seconds gives no measurable speed, so no read-speed path is drawn.
    report.readSpeeds = {{0, 100 * mib, 0}};
    const std::string svg = Written(report);
    std::istringstream path(
        RunTool({"xmllint", "--xpath", "string(//*[@id='write-speed']/@d)", svg}).out);
    std::vector<std::pair<char, std::pair<double, double>>> points;
    // The path data is read as a command letter, then x, a comma and y, so points are expected in
    // the form M x,y.
    for (char command; path >> command;) {
        double x, y;
        char comma;
        path >> x >> comma >> y;
        points.push_back({command, {x, y}});
    }
    ASSERT_EQ(points.size(), 6u) << path.str();
    const std::string commands = {points[0].first, points[1].first, points[2].first,
                                  points[3].first, points[4].first, points[5].first};
    // A move, the end of the first step, a rise to the second step at the same x, the end of the
    // second step, a move across the gap, and the end of the third step.
    EXPECT_EQ(commands, "MLLLML");  // the pen lifts over the gap
    // Points 0 and 1, 2 and 3, and 4 and 5 each draw one stretch as a flat line at its speed's
    // height.
    for (std::size_t k = 0; k < 6; k += 2)
        EXPECT_EQ(points[k].second.second, points[k + 1].second.second) << "step " << k / 2;
    const double fast = points[0].second.second, slow = points[2].second.second,
                 middle = points[4].second.second;
    EXPECT_LT(fast, middle);  // SVG's y grows downwards
    EXPECT_LT(middle, slow);
    EXPECT_EQ(RunTool({"xmllint", "--xpath", "count(//*[@id='read-speed'])", svg}).out, "0\n");
    // The second stretch starts where the first ends, so the step is vertical. After the gap the
    // next point lies further right.
    EXPECT_EQ(points[1].second.first, points[2].second.first);
    EXPECT_LT(points[3].second.first, points[4].second.first);
}
