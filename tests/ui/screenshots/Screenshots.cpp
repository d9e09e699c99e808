// Takes the README's pictures of the dialogs: runs them on the display it is given (a virtual one
// in practice), as a user sees them with a drive listed, and saves each window as PNG; the report
// window while a test writes (progress, speed and time left) and when a counterfeit's writing has
// ended, as the session's progress renders them, and after whole tests of a simulated counterfeit
// that wraps around and of an honest card.
//   ui_screenshots <folder>   writes <folder>/main-dialog.png, <folder>/about-box.png,
//                             <folder>/report-writing.png, <folder>/report-write-end.png,
//                             <folder>/report-window.png and <folder>/report-sound.png
#include <gtk/gtk.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/CardSession.h"
#include "engine/SessionProgress.h"
#include "engine/TestFiles.h"
#include "report/ReportBuilder.h"
#include "res/ProgramResources.h"
#include "res/resource.h"
#include "sim/SimulatedMedium.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "ui/AboutBox.h"
#include "ui/LinkLabel.h"
#include "ui/ReportDlg.h"
#include "window/Controls.h"
#include "window/Dialog.h"
#include "window/ProgramEntry.h"
#include "window/WinApp.h"
#include "window/resources/Resources.h"

namespace {

std::string g_folder;
bool g_saved = true;

// Saves the window as the display shows it, frame included.
void SaveWindow(GtkWidget* window, const std::string& name) {
    GdkWindow* shown = gtk_widget_get_window(window);
    GdkRectangle frame;
    gdk_window_get_frame_extents(shown, &frame);
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), frame.x, frame.y,
                                                    frame.width, frame.height);
    const std::string path = g_folder + "/" + name;
    if (!picture || !gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr)) {
        std::fprintf(stderr, "could not save %s\n", path.c_str());
        g_saved = false;
    }
    if (picture) {
        g_object_unref(picture);
    }
}

// Waits until window is on the screen and drawn, then saves it.
void SaveWhenDrawn(GtkWidget* window, const std::string& name) {
    gtk_test::PumpUntil([&] { return gtk_widget_get_mapped(window); });
    gtk_test::PumpUntil([] { return false; }, std::chrono::milliseconds(300));
    SaveWindow(window, name);
}

// The virtual display has no window manager to draw title bars, so the picture gets one from GTK.
void AddTitleBar(CWnd& dialog) {
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), dialog.GetWindowText().c_str());
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar), ":close");
    gtk_widget_show(bar);
    gtk_window_set_titlebar(GTK_WINDOW(gtk_test::WidgetOf(dialog.m_hWnd)), bar);
}

class DemoAboutBox : public CAboutBox {
  public:
    bool OnInitDialog() override {
        AddTitleBar(*this);
        return CAboutBox::OnInitDialog();
    }
};

class DemoReportDlg : public CReportDlg {
  public:
    using CReportDlg::CReportDlg;
    // A window following a test, at the moment snapshot and findings tell.
    DemoReportDlg(const SessionSnapshot& snapshot, const FindingsSoFar& findings)
        : CReportDlg(static_cast<CWnd*>(nullptr)), m_live(std::in_place, snapshot, findings) {}

    bool OnInitDialog() override {
        AddTitleBar(*this);
        const bool focus = CReportDlg::OnInitDialog();
        if (m_live) {
            // Writing's end keeps the last line and bar of the writing, as it does in a test.
            if (m_live->first.phase == SessionPhase::written) {
                SessionSnapshot writing = m_live->first;
                writing.phase = SessionPhase::writing;
                ShowProgress(DescribeProgress(writing), writing, m_live->second);
            }
            ShowProgress(DescribeProgress(m_live->first), m_live->first, m_live->second);
        }
        return focus;
    }

  private:
    std::optional<std::pair<SessionSnapshot, FindingsSoFar>> m_live;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

// Stretches of 256 MiB at about MB/s each, a little uneven as a card is.
std::vector<SpeedStretch> Stretches(int count, double megabytesPerSecond) {
    std::vector<SpeedStretch> stretches;
    for (int k = 0; k < count; ++k) {
        const double speed = megabytesPerSecond * (1.0 + 0.04 * ((k * 7) % 5 - 2) / 2);
        stretches.push_back({static_cast<std::uint64_t>(k) * SpeedLog::kStretchBytes,
                             SpeedLog::kStretchBytes, SpeedLog::kStretchBytes / 1e6 / speed});
    }
    return stretches;
}

// An honest 8 GB card 3.25 GiB into writing at 20 MB/s.
std::pair<SessionSnapshot, FindingsSoFar> Writing() {
    SessionSnapshot snapshot;
    snapshot.phase = SessionPhase::writing;
    snapshot.writtenMB = 3328;
    snapshot.writtenBlocks = 3328 * kMiB / BYTES_PER_BLOCK;
    snapshot.freeBytesAtStart = 7629 * kMiB;
    snapshot.writeBytesPerSecond = 20'100'000;
    snapshot.announcedBytes = 7640 * kMiB;
    FindingsSoFar findings;
    findings.writeSpeeds = Stretches(13, 20.1);
    return {snapshot, findings};
}

// A card announcing 1 GiB that holds 256 MiB, its writing just ended on the data it lost.
std::pair<SessionSnapshot, FindingsSoFar> CounterfeitWriteEnd() {
    SessionSnapshot snapshot;
    snapshot.phase = SessionPhase::written;
    snapshot.writtenMB = 318;
    snapshot.writtenBlocks = 318 * kMiB / BYTES_PER_BLOCK;
    snapshot.freeBytesAtStart = 1016 * kMiB;
    snapshot.announcedBytes = 1022 * kMiB;
    snapshot.writeEnd = WriteEnd::dataLost;
    snapshot.realSizeBlocks = 256 * kMiB / BYTES_PER_BLOCK;
    snapshot.writeEndText = "已写入的数据有丢失：这张卡实际只存得下约 0.25G，是扩容卡或故障卡。";
    FindingsSoFar findings;
    findings.writeSpeeds = Stretches(1, 19.4);
    return {snapshot, findings};
}

// The report of a whole test, with the full read, of a card that announces 1 GiB and holds 256 MiB,
// wrapping what is written past that onto its start.
CardReport WholeTestReport(const CardModelConfig& model) {
    SimulatedMedium card("sim:/", {.card = model});
    CardSession test(card, nullptr, CardSession::Threads::caller);
    test.SetFullRead(true);
    test.Reset();
    test.StartWrite("sim:/");
    test.StartVerify("sim:/");
    return BuildCardReport(test.Run());
}

class DemoDialog : public CDialog {
  public:
    DemoDialog() : CDialog(IDD_MAIN) {}

    bool OnInitDialog() override {
        AddTitleBar(*this);
        CDialog::OnInitDialog();
        m_cbDrives.AddString("/media/user/SDCARD/");
        m_cbDrives.SetCurSel(0);
        return true;
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Control(pDX, IDC_LINK, m_link);
        DDX_Control(pDX, IDC_DRIVES, m_cbDrives);
    }

    CLinkLabel m_link;
    CComboBox m_cbDrives;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    g_folder = argv[1];
    SetProgramResources(ProgramResourceTables());
    if (!AfxWinInit(argv[0])) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    DemoDialog dialog;
    gtk_test::InModalLoop([&] {
        GtkWidget* mainWindow = gtk_test::WidgetOf(dialog.m_hWnd);
        SaveWhenDrawn(mainWindow, "main-dialog.png");
        DemoAboutBox about;
        gtk_test::InModalLoop([&] {
            SaveWhenDrawn(gtk_test::WidgetOf(about.m_hWnd), "about-box.png");
            about.EndDialog(IDOK);
        });
        about.DoModal();
        // As the program shows it after a test: the random reads and writes can be asked for.
        DemoReportDlg report(
            WholeTestReport({.announcedBytes = 1024 * kMiB, .realBytes = 256 * kMiB}), nullptr,
            [](const std::atomic<int>&) { return IopsResult{}; });
        gtk_test::InModalLoop([&] {
            SaveWhenDrawn(gtk_test::WidgetOf(report.m_hWnd), "report-window.png");
            report.EndDialog(IDOK);
        });
        report.DoModal();
        DemoReportDlg sound(WholeTestReport({.announcedBytes = 512 * kMiB}), nullptr,
                            [](const std::atomic<int>&) { return IopsResult{}; });
        gtk_test::InModalLoop([&] {
            SaveWhenDrawn(gtk_test::WidgetOf(sound.m_hWnd), "report-sound.png");
            sound.EndDialog(IDOK);
        });
        sound.DoModal();
        for (const auto& [scene, name] :
             {std::pair{Writing(), "report-writing.png"},
              std::pair{CounterfeitWriteEnd(), "report-write-end.png"}}) {
            DemoReportDlg live(scene.first, scene.second);
            gtk_test::InModalLoop([&] {
                SaveWhenDrawn(gtk_test::WidgetOf(live.m_hWnd), name);
                live.EndDialog(IDOK);
            });
            live.DoModal();
        }
        dialog.EndDialog(IDCANCEL);
    });
    dialog.DoModal();
    return g_saved ? 0 : 1;
}
