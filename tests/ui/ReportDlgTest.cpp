// The report window on the reports of whole tests of simulated cards: its texts, the colours of
// its map and speed chart read back from its pixels, and saving it as SVG.
#include "ui/ReportDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "engine/CardSession.h"
#include "report/BlockClassTable.h"
#include "report/ReportBuilder.h"
#include "report/ReportText.h"
#include "report/SpeedChartLayout.h"
#include "report/SvgReport.h"
#include "res/resource.h"
#include "sim/SimulatedMedium.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "ui/ReportColors.h"
#include "window/FileDialog.h"

using namespace gtk_test;
namespace fs = std::filesystem;

namespace {

// 1024 × 1024 = 1,048,576 bytes.
constexpr std::uint64_t MiB = 1024 * 1024;

// The report of a whole test, with the full read, of the card.
CardReport ReportOfAWholeTest(const SimulatedMediumConfig& config) {
    SimulatedMedium card("sim:/", config);
    CardSession test(card, nullptr, CardSession::Threads::caller);
    test.SetFullRead(true);
    test.Reset();
    EXPECT_TRUE(test.StartWrite("sim:/"));
    EXPECT_TRUE(test.StartVerify("sim:/"));
    // The report is built from whatever Run returns, and both phases must have started for it to
    // cover a whole test, which the two EXPECT_TRUE checks confirm.
    return BuildCardReport(test.Run());
}

// The class's hex colour from the block class table is converted before the pixels of that colour
// in the area are counted.
int PixelsOf(const ClientPixels& pixels, const CRect& area, BlockClass blockClass) {
    return pixels.Count(area, ColorFromHex(BlockClassColour(blockClass)));
}

// The whole file is read as raw bytes, and a file that cannot be opened gives an empty string.
std::string Contents(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

class ReportDlgTest : public ::testing::Test {
  protected:
    void SetUp() override { StartWindowSystem(); }
};

}  // namespace

TEST_F(ReportDlgTest, ShowsACounterfeitsVerdictEstimateMapAndSpeedsAndSavesThem) {
    // Announces 96 MiB, holds 24: what is written past that wraps onto the start.
    const CardReport report =
        ReportOfAWholeTest({.card = {.announcedBytes = 96 * MiB, .realBytes = 24 * MiB}});
    // The wrapping card has to come out as not sound for the verdict and map checks below to mean
    // anything.
    ASSERT_FALSE(report.sound);
    const fs::path saved = fs::temp_directory_path() / "vexlorn-report-window-test.svg";
    // A file left over from an earlier run would make the fs::exists wait below pass before
    // anything was saved.
    fs::remove(saved);
    std::optional<SaveFileRequest> asked;
    // The responder takes the place of the save dialog: it keeps the request for later checks and
    // answers with the temporary path, and the previous responder is kept so it can be put back.
    const SaveFileResponder previous =
        SetSaveFileResponder([&](const SaveFileRequest& request) -> std::optional<std::string> {
            asked = request;
            return saved.string();
        });

    CReportDlg window(report);
    RunDialog(window, [&] {
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(window.m_hWnd)); }));
        EXPECT_EQ(window.GetWindowText(), "检测报告");
        // The verdict under a line that sums it up: what the counterfeit really holds.
        EXPECT_EQ(window.GetDlgItem(IDC_REPORT_VERDICT)->GetWindowText(),
                  FormatVerdictSummary(report) + "\r\n" + JoinLines(report.verdictLines, "\r\n"));
        // 96 MiB is 0.094 GiB and 24 MiB is 0.023 GiB, which match the figures shown to two
        // decimals.
        EXPECT_NE(FormatVerdictSummary(report).find("标称 0.09G，实际约 0.02G"), std::string::npos);
        const std::string findings = window.GetDlgItem(IDC_REPORT_FINDINGS)->GetWindowText();
        EXPECT_NE(findings.find("写入结束：" + report.writeEndText), std::string::npos) << findings;
        EXPECT_NE(findings.find("估计实际容量"), std::string::npos) << findings;

        // The map holds data from elsewhere (red) and intact data (green), the legend every
        // class's colour; the chart both curves, and no map colour.
        const ClientPixels pixels(window.m_hWnd);
        const CRect map = window.GetDlgItemRect(IDC_REPORT_MAP);
        const CRect chart = window.GetDlgItemRect(IDC_REPORT_CHART);
        // Wrapping leaves large stretches of both moved and intact data, hence the bound of 200
        // pixels for each of these two classes.
        EXPECT_GT(PixelsOf(pixels, map, BlockClass::otherPlace), 200);
        EXPECT_GT(PixelsOf(pixels, map, BlockClass::intact), 200);
        // The lower bound of 20 still lets a class that appears only as a legend swatch pass.
        for (std::size_t k = 0; k < kBlockClassCount; ++k)
            EXPECT_GT(PixelsOf(pixels, map, static_cast<BlockClass>(k)), 20)
                << BlockClassKey(static_cast<BlockClass>(k));
        EXPECT_GT(pixels.Count(chart, ColorFromHex(kWriteSpeedColour)), 40);
        EXPECT_GT(pixels.Count(chart, ColorFromHex(kReadSpeedColour)), 40);
        // Not one pixel of the moved-data colour may appear in the chart area.
        EXPECT_EQ(PixelsOf(pixels, chart, BlockClass::otherPlace), 0);

        Click(WidgetOf(window.GetDlgItem(IDC_REPORT_SAVE)->m_hWnd), 1000);
        EXPECT_TRUE(PumpUntil([&] { return fs::exists(saved); }));
        window.EndDialog(IDOK);
    });
    // The responder is put back only after the window has closed, since the save happens while it
    // is open.
    SetSaveFileResponder(previous);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->pattern, "*.svg");
    EXPECT_EQ(asked->suggestedName, "检测报告.svg");
    // The saved bytes must be exactly what FormatSvgReport produces for the same report.
    EXPECT_EQ(Contents(saved), FormatSvgReport(report));
    fs::remove(saved);
}

TEST_F(ReportDlgTest, AReportThatCannotBeSavedSaysSoAndWithoutAVerifyPassShowsNoMap) {
    // Only the written figures of this report are used, as the writing phase of a run that ended
    // on an I/O error and never reached a verify pass.
    const CardReport written = ReportOfAWholeTest({.card = {.announcedBytes = 16 * MiB}});
    TestRun run;
    run.m_nWrittenMB = written.writtenMB;
    run.m_nWrittenBlocks = written.writtenBlocks;
    run.m_eWriteEnd = WriteEnd::ioError;
    run.m_szWriteError = "flush: Input/output error";
    run.m_bWriteDone = 1;
    // The reason passed here is the text the findings show after "校验没有进行：".
    const CardReport report = BuildCardReportWithoutVerify(run, "卡没有插回来");
    // The responder answers with a path under /absent, so writing the SVG fails and the window has
    // to report it.
    const SaveFileResponder previous = SetSaveFileResponder(
        [](const SaveFileRequest&) -> std::optional<std::string> { return "/absent/报告.svg"; });
    // Every message box is answered with IDOK and recorded in answers.shown.
    MessageBoxAnswers answers(IDOK);

    CReportDlg window(report);
    RunDialog(window, [&] {
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(window.m_hWnd)); }));
        const std::string findings = window.GetDlgItem(IDC_REPORT_FINDINGS)->GetWindowText();
        EXPECT_NE(findings.find("校验没有进行：卡没有插回来"), std::string::npos) << findings;
        const ClientPixels pixels(window.m_hWnd);
        const CRect map = window.GetDlgItemRect(IDC_REPORT_MAP);
        // Here even the legend draws no class colour, unlike the first test, where every class
        // shows at least 20 pixels.
        for (std::size_t k = 0; k < kBlockClassCount; ++k)
            EXPECT_EQ(PixelsOf(pixels, map, static_cast<BlockClass>(k)), 0)
                << BlockClassKey(static_cast<BlockClass>(k));

        Click(WidgetOf(window.GetDlgItem(IDC_REPORT_SAVE)->m_hWnd), 1000);
        // One click must produce exactly one message box.
        EXPECT_TRUE(PumpUntil([&] { return answers.shown.size() == 1; }));
        window.EndDialog(IDOK);
    });
    SetSaveFileResponder(previous);
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_NE(answers.shown[0].text.find("无法写入 /absent/报告.svg"), std::string::npos)
        << answers.shown[0].text;
    EXPECT_TRUE(answers.shown[0].hasIcon);
}

TEST_F(ReportDlgTest, MeasuresRandomReadsAndWritesOnRequestAndClosingStopsThem) {
    const CardReport report = ReportOfAWholeTest({.card = {.announcedBytes = 16 * MiB}});
    {
        SCOPED_TRACE("no medium to measure on");
        CReportDlg window(report);
        RunDialog(window, [&] {
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(window.m_hWnd)); }));
            // With no measuring function given, the IOPS button stays disabled.
            EXPECT_FALSE(window.GetDlgItem(IDC_REPORT_IOPS)->IsWindowEnabled());
            window.EndDialog(IDOK);
        });
    }
    {
        SCOPED_TRACE("measured");
        std::atomic<int> calls{0};
        // This measurer returns its fixed result at once and counts how many times it runs.
        CReportDlg window(report, nullptr, [&](const std::atomic<int>&) {
            ++calls;
            return IopsResult{.measured = true,
                              .failure = {},
                              .readIops = 2100,
                              .writeIops = 640,
                              .seconds = 0.5,
                              .areaBytes = 16 * MiB};
        });
        RunDialog(window, [&] {
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(window.m_hWnd)); }));
            CWnd* button = window.GetDlgItem(IDC_REPORT_IOPS);
            EXPECT_TRUE(button->IsWindowEnabled());
            const std::string caption = button->GetWindowText();
            Click(WidgetOf(button->m_hWnd), 1000);
            EXPECT_TRUE(PumpUntil([&] {
                return window.GetDlgItem(IDC_REPORT_FINDINGS)
                           ->GetWindowText()
                           .find("读 2100 IOPS，写 640 IOPS") != std::string::npos;
            }));
            EXPECT_TRUE(button->IsWindowEnabled());
            // After the result arrives, the button is enabled again and shows its original
            // caption.
            EXPECT_EQ(button->GetWindowText(), caption);
            EXPECT_TRUE(window.GetDlgItem(IDC_REPORT_SAVE)->IsWindowEnabled());
            window.EndDialog(IDOK);
        });
        // One click must run the measurement exactly once.
        EXPECT_EQ(calls, 1);
        // Report() still holds the measurement after the window has closed.
        ASSERT_TRUE(window.Report().iops.has_value());
        EXPECT_EQ(window.Report().iops->writeIops, 640);
    }
    {
        SCOPED_TRACE("closed while measuring");
        std::atomic<bool> stopSeen{false};
        CReportDlg window(report, nullptr, [&](const std::atomic<int>& stop) {
            // The stop flag is polled every 10 ms for at most 10 seconds, so the measurement ends
            // soon after closing sets it to nonzero.
            for (int waited = 0; stop == 0 && waited < 10000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stopSeen = stop != 0;
            return IopsResult{.failure = "停止了"};
        });
        RunDialog(window, [&] {
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(window.m_hWnd)); }));
            Click(WidgetOf(window.GetDlgItem(IDC_REPORT_IOPS)->m_hWnd), 1000);
            EXPECT_TRUE(
                PumpUntil([&] { return !window.GetDlgItem(IDC_REPORT_IOPS)->IsWindowEnabled(); }));
            EXPECT_FALSE(window.GetDlgItem(IDC_REPORT_SAVE)->IsWindowEnabled());
            // The close button is clicked rather than calling EndDialog, so closing goes through
            // the window's own close handling while the measurement is still running.
            Click(WidgetOf(window.GetDlgItem(IDOK)->m_hWnd), 2000);
        });
        EXPECT_TRUE(stopSeen) << "the window waits for the measurement it stopped";
    }
}

TEST_F(ReportDlgTest, StacksItsPartsWithoutGapsOrOverlapsAndKeepsItsWidthAsTextsGrow) {
    const CardReport report =
        ReportOfAWholeTest({.card = {.announcedBytes = 96 * MiB, .realBytes = 24 * MiB}});
    CReportDlg window(report, nullptr, [](const std::atomic<int>&) {
        return IopsResult{.measured = true,
                          .failure = {},
                          .readIops = 2100,
                          .writeIops = 640,
                          .seconds = 21.5,
                          .areaBytes = 16 * MiB};
    });
    // Top to bottom: the verdict, the findings (all of their text), the map, the chart, the
    // buttons, a few pixels apart; the window ends below the buttons.
    const auto expectStacked = [&] {
        const CRect verdict = window.GetDlgItemRect(IDC_REPORT_VERDICT);
        const CRect findings = window.GetDlgItemRect(IDC_REPORT_FINDINGS);
        const CRect map = window.GetDlgItemRect(IDC_REPORT_MAP);
        const CRect chart = window.GetDlgItemRect(IDC_REPORT_CHART);
        const CRect close = window.GetDlgItemRect(IDOK);
        // The findings box must be at least as tall as its text wrapped to its width, so none of
        // the text is cut off.
        EXPECT_GE(findings.Height(),
                  window.GetDlgItemTextHeight(IDC_REPORT_FINDINGS, findings.Width()));
        for (const auto& [upper, lower] : {std::pair{verdict, findings}, std::pair{findings, map},
                                           std::pair{map, chart}, std::pair{chart, close}}) {
            EXPECT_GE(lower.top, upper.bottom);
            // Each part starts 0 to 12 pixels below the bottom of the one above it, so the parts
            // neither overlap nor leave wide gaps.
            EXPECT_LE(lower.top, upper.bottom + 12);
        }
        CRect client;
        window.GetClientRect(&client);
        EXPECT_GE(client.bottom, close.bottom);
        // The client area may end up to 20 pixels below the close button and no further.
        EXPECT_LE(client.bottom, close.bottom + 20);
        // The width is returned so it can be compared after the findings text grows.
        return client.Width();
    };
    RunDialog(window, [&] {
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(window.m_hWnd)); }));
        const int width = expectStacked();
        Click(WidgetOf(window.GetDlgItem(IDC_REPORT_IOPS)->m_hWnd), 1000);
        ASSERT_TRUE(PumpUntil([&] {
            return window.GetDlgItem(IDC_REPORT_FINDINGS)->GetWindowText().find("读 2100 IOPS") !=
                   std::string::npos;
        }));
        // The longer lines break within the window instead of widening it.
        PumpUntil([] { return false; }, std::chrono::milliseconds(200));
        // The stack must still hold, and the client width must match the width measured before the
        // IOPS lines were added.
        EXPECT_EQ(expectStacked(), width);
        window.EndDialog(IDOK);
    });
}
