// The program through a whole card test, from pressing 1 to the verdict and its report window: once
// as it starts (its application object and start-up, the platform's file system and its own drive
// listing) on a real removable card, and once with its main dialog on a simulated fake that wraps
// around, whose report window is read as a person would and saved.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "report/BlockClassTable.h"
#include "res/resource.h"
#include "sim/SimulatedMedium.h"
#include "tests/app/posix/RemovableLoopCard.h"
#include "tests/report/support/ExternalTool.h"
#include "tests/ui/support/MainDialogView.h"
#include "tests/ui/support/WatchedMedium.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "ui/CardTestDlg.h"
#include "ui/ReportColors.h"
#include "window/Dialog.h"
#include "window/FileDialog.h"
#include "window/ProgramEntry.h"
#include "window/WinApp.h"

using namespace gtk_test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

// Whole MiB as the verdict shows them. Below 128 MiB no value falls on a rounding tie.
std::string Gigabytes(std::uint64_t megabytes) {
    EXPECT_LT(megabytes, 128u);
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(megabytes) / 1024);
    return text;
}

std::string SoundVerdict(std::uint64_t written, std::uint64_t verified) {
    return "鉴定结束！ 您的U盘/TF卡/SD卡一切正常！写入数据大小：" + Gigabytes(written) +
           "G\r\n校验正确大小：" + Gigabytes(verified) + "G";
}

// Drives the dialog as its user does: presses 1 (Enter), waits for the write pass to end on the
// full card, presses 3 and (through the installed responder) confirms, and waits for the verdict
// that expectedVerdict, asked once the write pass has ended, names.
void RunWholeTest(CDialog& dialog, const std::function<std::string()>& expectedVerdict,
                  std::chrono::milliseconds limit) {
    GtkWidget* window = WidgetOf(dialog.m_hWnd);
    SendKey(window, GDK_KEY_Return);
    ASSERT_TRUE(ButtonsComeToShow(dialog, false, kWriteCaption, true, limit))
        << "the write pass did not end";
    const std::string verdict = expectedVerdict();
    Click(ControlWidget(dialog, IDC_VERIFY), 1000);
    EXPECT_TRUE(ComesToShow(dialog,
                            MainDialogView{.writeEnabled = false,
                                           .writeCaption = kWriteCaption,
                                           .verifyEnabled = false,
                                           .listEnabled = true,
                                           .status = verdict},
                            limit));
}

// The report window beside the main dialog, once it shows the finished test.
CDialog* ShownReportWindow() {
    auto* main = dynamic_cast<CCardTestDlg*>(AfxGetActiveModalDialog());
    CReportDlg* report = main ? main->ReportWindow() : nullptr;
    if (!report || !report->Finished()) return nullptr;
    return gtk_widget_get_mapped(WidgetOf(report->m_hWnd)) ? report : nullptr;
}

// Whether the report window beside dialog has shown the finished test and been closed since.
bool ReportShownAndClosed(CDialog& dialog) {
    const CReportDlg* report = dynamic_cast<CCardTestDlg&>(dialog).ReportWindow();
    return report && report->Finished() && !report->IsWindowVisible();
}

// Closes the report window with Esc once it shows, as its user would; seen tells that it did.
void CloseReportWindowWhenShown(bool& seen, std::chrono::milliseconds limit) {
    WhenTrue([] { return ShownReportWindow() != nullptr; },
             [&seen] {
                 seen = true;
                 SendKey(WidgetOf(ShownReportWindow()->m_hWnd), GDK_KEY_Escape);
             },
             limit);
}

// The pixels of area (in the dialog's client area) that have exactly the class's colour.
int PixelsOfClass(const ClientPixels& pixels, const CRect& area, BlockClass blockClass) {
    return pixels.Count(area, ColorFromHex(BlockClassColour(blockClass)));
}

struct ProgramRun {
    bool driven = false;      // the main dialog came up and drive ran on it
    bool reportSeen = false;  // a report window showed, and was closed
};

// Runs the program from its entry, as its main calls it with the program's own path; drives its
// main dialog once it shows, closing any report window, then closes the dialog. Everything must
// be over within limit.
ProgramRun RunTheProgram(const std::function<void(CDialog&)>& drive, std::chrono::seconds limit) {
    ProgramRun run;
    ModalWatchdog watchdog(limit);
    CloseReportWindowWhenShown(run.reportSeen, limit - std::chrono::seconds(10));
    WhenTrue(
        [] {
            CDialog* dialog = AfxGetActiveModalDialog();
            return dialog && gtk_widget_get_mapped(WidgetOf(dialog->m_hWnd));
        },
        [&] {
            run.driven = true;
            CDialog& dialog = *AfxGetActiveModalDialog();
            drive(dialog);
            SendKey(WidgetOf(dialog.m_hWnd), GDK_KEY_Escape);
        },
        std::chrono::seconds(10));
    EXPECT_EQ(AfxWinMain(VEXLORN_PROGRAM_PATH), 0);
    return run;
}

class WholeProgramTest : public ::testing::Test {
  protected:
    void TearDown() override { SetMessageBoxResponder(m_previousResponder); }

    // Answers the confirmation with OK, after taking the card out and putting it back when there
    // is one, and keeps what each box showed.
    void AnswerConfirmation(RemovableLoopCard* card) {
        m_previousResponder = SetMessageBoxResponder([this, card](const ShownMessageBox& box) {
            shown.push_back(box);
            if (card) {
                EXPECT_TRUE(card->Eject() && card->ReInsert()) << card->Error();
            }
            return IDOK;
        });
    }

    std::vector<ShownMessageBox> shown;

  private:
    MessageBoxResponder m_previousResponder;
};

}  // namespace

TEST_F(WholeProgramTest, TheProgramFindsARealCardFillsItAndFindsItSound) {
    RemovableLoopCard card(40 * MiB);
    SKIP_UNLESS_READY(card);
    StartWindowSystem();
    std::ofstream(card.Root() + "photo.jpg") << "the user's own file";
    struct statvfs space {};
    ASSERT_EQ(::statvfs(card.Root().c_str(), &space), 0);
    const std::uint64_t freeBytes = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
    const std::string test0 = card.Root() + "test0.vexlorn";
    AnswerConfirmation(&card);

    auto DriveTheProgram = [&](CDialog& dialog) {
        EXPECT_EQ(AfxGetApp()->m_pMainWnd, &dialog);
        ASSERT_EQ(DriveListItems(dialog), std::vector<std::string>{card.Root()});
        ASSERT_EQ(DriveListSelection(dialog), 0);
        RunWholeTest(
            dialog,
            [&] {
                // Full: what was free, but for what the file system keeps for the file.
                const std::uint64_t written = fs::file_size(test0);
                EXPECT_LE(written, freeBytes);
                EXPECT_GE(written + MiB, freeBytes);
                EXPECT_FALSE(fs::exists(card.Root() + "test1.vexlorn"));
                return SoundVerdict(written / MiB, written / MiB);
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(PumpUntil([&] { return !fs::exists(test0); }, std::chrono::seconds(10)))
            << "the test files were not cleaned up";
        EXPECT_TRUE(fs::exists(card.Root() + "photo.jpg"));
        EXPECT_TRUE(
            PumpUntil([&] { return ReportShownAndClosed(dialog); }, std::chrono::seconds(20)));
    };
    const ProgramRun run = RunTheProgram(DriveTheProgram, std::chrono::seconds(120));
    EXPECT_TRUE(run.driven);
    EXPECT_TRUE(run.reportSeen) << "no report window after the verdict";
    EXPECT_EQ(AfxGetApp()->m_pszAppName, "Vexlorn");
    EXPECT_EQ(AfxGetApp()->m_pMainWnd, nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "确认优盘/TF卡/SD卡弹出过并插回来了吗？");
    EXPECT_EQ(shown[0].caption, "Vexlorn");
}

// What a hostile card holds under a test file's name, through the window on a real card: each is
// named and left as it is, with whatever it leads to, and the test can start again once it is
// gone; a test file of an earlier run goes first, and the user's own look-alike stays.
TEST_F(WholeProgramTest, WhatStandsUnderATestFilesNameIsNamedAndOnlyTheRunsOwnFilesGo) {
    RemovableLoopCard card(24 * MiB);
    SKIP_UNLESS_READY(card);
    StartWindowSystem();
    const std::string root = card.Root();
    const std::string test0 = root + "test0.vexlorn";
    fs::create_directory(root + "DCIM");
    const std::string photo = root + "DCIM/IMG_0001.JPG";
    std::ofstream(photo) << "the user's photo";
    std::ofstream(root + "my-data.vexlorn") << "the user's data";
    const fs::path outside =
        fs::temp_directory_path() / ("vexlorn-outside-" + std::to_string(::getpid()));
    std::ofstream(outside) << "far away";
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* named;
    } cases[] = {
        {"a hard link to a photo", [&] { fs::create_hard_link(photo, test0); }, "硬链接"},
        {"a symbolic link out of the card", [&] { fs::create_symlink(outside, test0); },
         "符号链接"},
        {"a folder", [&] { fs::create_directory(test0); }, "文件夹"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(test0.c_str(), 0600), 0); }, "命名管道"},
        {"a file of someone else's", [&] { std::ofstream(test0) << "mine"; }, "不是本程序写的文件"},
    };
    AnswerConfirmation(&card);

    auto DriveTheProgram = [&](CDialog& dialog) {
        ASSERT_EQ(DriveListItems(dialog), std::vector<std::string>{root});
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            c.plant();
            const std::size_t boxes = shown.size();
            SendKey(WidgetOf(dialog.m_hWnd), GDK_KEY_Return);
            ASSERT_TRUE(PumpUntil([&] { return shown.size() > boxes; }, std::chrono::seconds(20)));
            const std::string& said = shown.back().text;
            EXPECT_NE(said.find("test0.vexlorn"), std::string::npos) << said;
            EXPECT_NE(said.find(c.named), std::string::npos) << said;
            EXPECT_NE(said.find("不是卡的问题"), std::string::npos) << said;
            EXPECT_TRUE(
                ButtonsComeToShow(dialog, true, kWriteCaption, false, std::chrono::seconds(10)));
            fs::remove(test0);
        }
        // A test file left by an earlier run: the stamp of another run on a whole block.
        std::vector<char> earlier(256);
        for (std::size_t k = 0; k < earlier.size(); ++k) earlier[k] = static_cast<char>(k);
        earlier[0] = 0x42;
        std::ofstream(test0, std::ios::binary).write(earlier.data(), earlier.size());
        const std::size_t boxes = shown.size();
        RunWholeTest(
            dialog,
            [&] {
                const std::uint64_t written = fs::file_size(test0) / MiB;
                return SoundVerdict(written, written);
            },
            std::chrono::seconds(60));
        EXPECT_EQ(shown.size(), boxes + 1) << "the confirmation alone";
        EXPECT_TRUE(PumpUntil([&] { return !fs::exists(test0); }, std::chrono::seconds(10)));
    };
    const ProgramRun run = RunTheProgram(DriveTheProgram, std::chrono::seconds(150));
    EXPECT_TRUE(run.driven);
    std::ifstream photoIn(photo), dataIn(root + "my-data.vexlorn"), outsideIn(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(photoIn), {}), "the user's photo");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(dataIn), {}), "the user's data");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(outsideIn), {}), "far away");
    fs::remove(outside);
}

TEST_F(WholeProgramTest, TheMainDialogFindsAWrapAroundFakeFaultyAndItsReportShowsWhy) {
    StartWindowSystem();
    SimulatedMedium card("sim:/", {.card = {.announcedBytes = 30 * MiB, .realBytes = 8 * MiB}});
    WatchedMedium medium(card);
    AnswerConfirmation(nullptr);
    const fs::path saved = fs::temp_directory_path() / "vexlorn-whole-program-report.svg";
    fs::remove(saved);
    const SaveFileResponder previousSave =
        SetSaveFileResponder([&](const SaveFileRequest& request) -> std::optional<std::string> {
            EXPECT_EQ(request.pattern, "*.svg");
            return saved.string();
        });

    bool reportRead = false;
    WhenTrue([] { return ShownReportWindow() != nullptr; },
             [&] {
                 CDialog& report = *ShownReportWindow();
                 reportRead = true;
                 const std::string verdict = report.GetDlgItem(IDC_REPORT_VERDICT)->GetWindowText();
                 EXPECT_TRUE(verdict.starts_with("结论：这张卡存不下它标称的容量：")) << verdict;
                 EXPECT_TRUE(
                     verdict.ends_with("\r\n鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小："
                                       "0.03G\r\n校验正确大小：0.00G\r\n"
                                       "请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！"))
                     << verdict;
                 const std::string findings =
                     report.GetDlgItem(IDC_REPORT_FINDINGS)->GetWindowText();
                 EXPECT_NE(findings.find("估计实际容量"), std::string::npos) << findings;
                 EXPECT_NE(findings.find("写入结束："), std::string::npos) << findings;
                 // Data of later places on the first ones, in red, and the data written last whole,
                 // in green, in the map's cells, as the screen shows them once drawn. On a busy
                 // machine the screen can show the window before all of it is painted, so it is
                 // read again until both colours show or the wait runs out.
                 const CRect map = report.GetDlgItemRect(IDC_REPORT_MAP);
                 int wrapped = 0;
                 int whole = 0;
                 int wrappedInChart = 0;
                 PumpUntil([&] {
                     const ClientPixels pixels(report.m_hWnd, ClientPixels::Source::screen);
                     wrapped = PixelsOfClass(pixels, map, BlockClass::otherPlace);
                     whole = PixelsOfClass(pixels, map, BlockClass::intact);
                     wrappedInChart = PixelsOfClass(pixels, report.GetDlgItemRect(IDC_REPORT_CHART),
                                                    BlockClass::otherPlace);
                     return wrapped > 100 && whole > 100;
                 });
                 EXPECT_GT(wrapped, 100);
                 EXPECT_GT(whole, 100);
                 EXPECT_EQ(wrappedInChart, 0);
                 Click(ControlWidget(report, IDC_REPORT_SAVE), 1000);
                 EXPECT_TRUE(PumpUntil([&] { return fs::exists(saved); }));
                 // The random reads and writes go to the card verified, which has too little room
                 // left for them once a margin for the file system is kept back.
                 Click(ControlWidget(report, IDC_REPORT_IOPS), 2000);
                 EXPECT_TRUE(PumpUntil([&] {
                     return report.GetDlgItem(IDC_REPORT_FINDINGS)
                                ->GetWindowText()
                                .find("随机读写：没有测成：剩余空间不足") != std::string::npos;
                 })) << report.GetDlgItem(IDC_REPORT_FINDINGS)->GetWindowText();
                 SendKey(WidgetOf(report.m_hWnd), GDK_KEY_Escape);
             },
             std::chrono::seconds(20));

    CCardTestDlg dialog(medium, [] { return std::vector<std::string>{"sim:/"}; });
    RunDialog(dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(dialog.m_hWnd)); }));
        // The data written past 8 MiB lands on the start of test0. The card is full before the
        // first checkpoint; the check after the file, or the verify pass, finds the loss.
        RunWholeTest(
            dialog,
            [] {
                return std::string(
                    "鉴定结束！ 您的U盘/TF卡/SD卡有问题！写入数据大小：0.03G\r\n校验正确大小：0.00G"
                    "\r\n请找商家退货或者不向优盘拷贝大于校验正确大小的数据量！");
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(
            PumpUntil([&] { return ReportShownAndClosed(dialog); }, std::chrono::seconds(20)));
        ASSERT_TRUE(medium.WaitForWorkersToEnd());
        EXPECT_TRUE(card.FileNames().empty());
        dialog.EndDialog(IDCANCEL);
    });
    SetSaveFileResponder(previousSave);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(reportRead) << "no report window after the verdict";
    // The saved picture is the report's SVG, and it renders.
    ASSERT_TRUE(fs::exists(saved));
    if (ToolIsInstalled("rsvg-convert")) {
        const fs::path png = saved.string() + ".png";
        EXPECT_EQ(RunTool({"rsvg-convert", "-o", png.string(), saved.string()}).status, 0);
        EXPECT_GT(fs::file_size(png), 1000u);
        fs::remove(png);
    }
    fs::remove(saved);
}
