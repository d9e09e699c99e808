#include "ui/CardTestDlg.h"

#include "engine/ApplicationPerformance.h"
#include "engine/SameMedium.h"
#include "engine/SessionProgress.h"
#include "engine/Verdict.h"
#include "engine/quick/QuickCheckInHelper.h"
#include "platform/RemovableDrives.h"
#include "report/ReportBuilder.h"
#include "report/ReportText.h"
#include "res/resource.h"
#include "ui/AboutBox.h"
#include "ui/ReportDlg.h"
#include "window/DC.h"
#include "window/Menu.h"
#include "window/Shell.h"
#include "window/resources/Resources.h"

namespace {

constexpr char kWriteCaption[] = "1.写入数据";
constexpr char kStopCaption[] = "1.停止写入";

// Posted to the dialog when a worker has ended.
constexpr unsigned kWritePassEndedMessage = wm::app + 1;
constexpr unsigned kVerifyPassEndedMessage = wm::app + 2;

// After a failed write pass the answer is known without the medium: offered where it is not back.
constexpr char kVerdictWithoutMediumOffer[] =
    "写入时已经发现了问题，不插回也能给出结论（但不能校验，也删不掉测试文件）。\r\n"
    "按“确定”现在给出结论；按“取消”先插回写入的卡，再按“3.数据检验”。";
// After the verdict's lines while the full read goes on.
constexpr char kFullReadGoesOn[] = "，读完后删除测试文件并显示报告";
constexpr char kInsertTheWrittenMedium[] = "请插回写入的卡，选中它，再按“3.数据检验”。";
constexpr char kQuickCheckInterrupted[] =
    "这张卡上次快速检测被中断，卡上被改写的地方还没有恢复。\r\n"
    "请先用系统菜单里的“快速检测”：它会先按系统盘上的日志把卡恢复原样。完整检测要等恢复之后再做。";
constexpr char kQuickCheckRuns[] =
    "快速检测正在进行，卡已卸载，检测改写的地方还没有恢复。\r\n请等它结束（约一分钟）。";

// Another run (a second window, or the command line) tests the medium now.
std::string DescribeMediumHeld(const std::string& drive, const MediumHeldBy& holder) {
    const std::string process =
        holder.processId != 0 ? "（进程 " + std::to_string(holder.processId) + "）" : "";
    return drive + " 上的卡正由另一个 Vexlorn" + process + "测试，不能同时再测。\r\n等它测完再试。";
}

}  // namespace

BEGIN_MESSAGE_MAP(CCardTestDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_VERIFY, &CCardTestDlg::OnVerify)
    ON_STN_CLICKED(IDC_LINK, &CCardTestDlg::OnLinkClicked)
    ON_MESSAGE(kWritePassEndedMessage, &CCardTestDlg::OnWritePassEnded)
    ON_MESSAGE(kVerifyPassEndedMessage, &CCardTestDlg::OnVerifyPassEnded)
END_MESSAGE_MAP()

CCardTestDlg::CCardTestDlg()
    : CCardTestDlg(PlatformFileSystem(), [] { return ListRemovableDriveRoots(); }) {}

CCardTestDlg::CCardTestDlg(FileSystem& medium, DriveLister listDrives, ReportShower showReport,
                           QuickCheckAccess quickCheck)
    : CDialog(IDD_MAIN),
      m_hIcon(LoadProgramIcon(IDI_APP)),
      m_medium(medium),
      m_listDrives(std::move(listDrives)),
      m_showReport(std::move(showReport)),
      m_quickCheck(std::move(quickCheck)),
      m_test(medium, this) {
    // The verify pass reads on past the first differing block, for the report's map.
    m_test.SetFullRead(true);
}

QuickCheckAccess CCardTestDlg::SystemQuickCheck() {
    // The drive list holds removable drives only.
    const auto request = [](const std::string& mountPoint) {
        return CardQuickCheckRequest{mountPoint, /*allowNonRemovable=*/false,
                                     QuickCheckJournalFolder()};
    };
    return {[request](const std::string& mountPoint, CardQuickCheckListener& listener) {
                if (QuickCheckNeedsHelper()) return CheckCardQuicklyInHelper(mountPoint, listener);
                return CheckCardQuickly(request(mountPoint), listener);
            },
            [request](const std::string& mountPoint) {
                return QuickCheckInterrupted(request(mountPoint));
            }};
}

void CCardTestDlg::OpenReportWindow(CCardTestDlg& dialog, const CardReport& report) {
    if (!dialog.m_reportWindow) {
        dialog.m_reportWindow = std::make_unique<CReportDlg>(&dialog);
        if (!dialog.m_reportWindow->Create()) {
            dialog.m_reportWindow.reset();
            return;
        }
    }
    // Once it shows the report it keeps it, with what it measured since.
    if (!dialog.m_reportWindow->Finished())
        dialog.m_reportWindow->ShowFinished(report, dialog.IopsOnVerifiedMedium());
    dialog.m_reportWindow->ShowAgain();
}

void CCardTestDlg::OpenLiveReport() {
    AddReportMenuEntry();
    if (m_reportWindow) return;
    m_reportWindow = std::make_unique<CReportDlg>(this);
    if (!m_reportWindow->Create()) m_reportWindow.reset();
    m_ticksSinceFindings = 0;
}

void CCardTestDlg::AddReportMenuEntry() {
    if (m_reportMenuEntryAdded) return;
    const std::string entry = LoadString(IDS_REPORT_MENU);
    CMenu* systemMenu = GetSystemMenu(false);
    if (!systemMenu || entry.empty()) return;
    systemMenu->AppendMenu(MenuFlag::string, IDM_REPORT, entry);
    m_reportMenuEntryAdded = true;
}

CReportDlg::IopsMeasurer CCardTestDlg::IopsOnVerifiedMedium() {
    if (!m_verifiedMedium) return {};
    return [&medium = m_medium, verified = *m_verifiedMedium,
            running = m_iopsRunning](const std::atomic<int>& stop) {
        // A window closed while measuring may have left its worker still ending: one at a time.
        if (running->exchange(true)) return IopsResult{.failure = "上一次随机读写测试还没有结束"};
        // Its file goes where the test files went: the verify worker removed them before it
        // announced its end, which the report waits for.
        IopsResult result =
            MeasureIops(medium, verified.root, verified.identity, IopsOptions{}, stop);
        running->store(false);
        return result;
    };
}

void CCardTestDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_LINK, m_link);
    DDX_Control(pDX, IDC_DRIVES, m_cbDrives);
}

bool CCardTestDlg::OnInitDialog() {
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(false)) {
        const std::string aboutText = LoadString(IDS_ABOUT_MENU);
        if (!aboutText.empty()) {
            systemMenu->AppendMenu(MenuFlag::separator);
            systemMenu->AppendMenu(MenuFlag::string, IDM_ABOUT, aboutText);
        }
        const std::string quickCheckText = LoadString(IDS_QUICK_CHECK_MENU);
        if (!quickCheckText.empty())
            systemMenu->AppendMenu(MenuFlag::string, IDM_QUICK_CHECK, quickCheckText);
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_test.Reset();
    m_readyStatus = GetDlgItem(IDC_STATUS)->GetWindowText();
    SetTimer(TIMER_STATUS, 100, nullptr);

    for (const std::string& root : m_listDrives()) m_cbDrives.AddString(root);
    m_cbDrives.SetCurSel(0);
    return true;
}

std::optional<std::string> CCardTestDlg::SelectedDrive() {
    std::string drive;
    if (m_cbDrives.GetLBText(m_cbDrives.GetCurSel(), drive) == CComboBox::error) return {};
    return drive;
}

void CCardTestDlg::OnOK() {
    if (QuickCheckRunning()) return;
    if (!m_test.WriteStarted()) {
        // With no drive to test there is nothing to start; a failed start leaves the dialog
        // Ready, so that another press can try again.
        const std::optional<std::string> drive = SelectedDrive();
        if (!drive) return;
        // What an interrupted quick check changed goes back before anything else writes the card.
        if (m_quickCheck.interrupted && m_quickCheck.interrupted(*drive)) {
            MessageBox(kQuickCheckInterrupted);
            return;
        }
        const std::optional<MediumIdentity> identity = m_medium.Identify(*drive);
        if (identity) {
            if (const std::optional<MediumHeldBy> holder = m_test.ClaimMedium(*identity)) {
                MessageBox(DescribeMediumHeld(*drive, *holder));
                return;
            }
        }
        if (!m_test.StartWrite(*drive)) return;
        m_writtenMedium = identity;
        SetDlgItemText(IDOK, kStopCaption);
        OpenLiveReport();
        return;
    }
    // A later press stops the pass; the worker finishes the block in hand.
    ShowWriteEnded();
    m_test.StopWrite();
}

void CCardTestDlg::OnVerify() {
    if (m_test.VerifyStarted() || m_cbDrives.GetCurSel() == CComboBox::error) return;
    if (MessageBox(kReinsertQuestion, {}, MessageBoxButtons::okCancel) != IDOK) return;

    // Read afresh: the medium may have come back as another drive.
    const std::optional<std::string> drive = SelectedDrive();
    if (!drive || !WrittenMediumIsBack(*drive)) return;
    const std::optional<MediumIdentity> verified = m_medium.Identify(*drive);
    if (!m_test.StartVerify(*drive)) return;
    if (verified) m_verifiedMedium = VerifiedMedium{*drive, *verified};
    GetDlgItem(IDC_VERIFY)->EnableWindow(false);
    GetDlgItem(IDOK)->EnableWindow(false);
}

bool CCardTestDlg::WrittenMediumIsBack(const std::string& root) {
    // A medium the write pass could not name cannot be told from another: the pass goes on, as
    // the verify pass then finds what it finds.
    if (!m_writtenMedium) return true;
    const std::uint32_t runId = m_test.Run().m_nRunId;
    const std::string plainly = FindMediumMismatchPlainly(m_medium, root, *m_writtenMedium, runId);
    if (plainly.empty()) return true;
    // A writer still finishing after the user's stop has not failed; its end is not known yet.
    const TestRun& run = m_test.Run();
    if (run.m_bWriteDone == 0 || !WritePassFailed(run)) {
        MessageBox(plainly + "\r\n" + kInsertTheWrittenMedium);
        return false;
    }
    if (MessageBox(plainly + "\r\n" + kVerdictWithoutMediumOffer, {},
                   MessageBoxButtons::okCancel) == IDOK) {
        // The report keeps the identifiers that tell the two apart, for whoever looks closer.
        const std::string mismatch = FindMediumMismatch(m_medium, root, *m_writtenMedium, runId);
        GiveVerdictWithoutVerify(mismatch.empty() ? plainly : mismatch);
    }
    return false;
}

void CCardTestDlg::GiveVerdictWithoutVerify(const std::string& why) {
    m_test.EndWithoutVerify();
    GetDlgItem(IDC_VERIFY)->EnableWindow(false);
    GetDlgItem(IDOK)->EnableWindow(false);
    CardReport report = BuildCardReportWithoutVerify(m_test.Run(), why);
    // No pass runs any more, so the status timer leaves this verdict where it is.
    ShowStatus(report.verdictLines);
    ShowReport(std::move(report));
}

void CCardTestDlg::WritePassEnded() {
    PostMessage(kWritePassEndedMessage);
}

void CCardTestDlg::VerifyPassEnded() {
    PostMessage(kVerifyPassEndedMessage);
}

std::intptr_t CCardTestDlg::OnVerifyPassEnded(std::uintptr_t, std::intptr_t) {
    if (std::optional<TextLines> lines = FormatStatusText(m_test.Run())) ShowStatus(*lines);
    ShowReport(BuildCardReport(m_test.Run()));
    return 0;
}

void CCardTestDlg::ShowReport(CardReport report) {
    AddReportMenuEntry();
    m_report = std::move(report);
    m_showReport(*this, *m_report);
}

std::intptr_t CCardTestDlg::OnWritePassEnded(std::uintptr_t, std::intptr_t) {
    const TestRun& run = m_test.Run();
    if (run.m_eWriteEnd == WriteEnd::nameTaken && run.m_nFilesCreated == 0) {
        // Nothing was written, so there is nothing to verify: once what stands in the way is
        // gone, the test starts afresh from this window.
        const std::string why = DescribeWriteEnd(run);
        m_test.Reset();
        // Nothing of this start is left to follow.
        m_reportWindow.reset();
        m_writtenMedium.reset();
        GetDlgItem(IDC_STATUS)->SetWindowText(m_readyStatus);
        SetDlgItemText(IDOK, kWriteCaption);
        GetDlgItem(IDOK)->EnableWindow(true);
        GetDlgItem(IDC_VERIFY)->EnableWindow(false);
        MessageBox(why);
        return 0;
    }
    ShowWriteEnded();
    // The status timer shows nothing new once no pass runs, and the pass may have ended after
    // its last tick, so the final size is shown here, once. A verify pass already started shows
    // the sizes itself, and a verdict given without the medium stays.
    if (!m_test.VerifyStarted() && !m_report) ShowStatus(FormatProgressLines(m_test.Run()));
    return 0;
}

void CCardTestDlg::ShowStatus(const TextLines& lines) {
    // The status control breaks its lines at CR LF, as a Windows static control does.
    SetDlgItemText(IDC_STATUS, JoinLines(lines, "\r\n"));
}

void CCardTestDlg::ShowWriteEnded() {
    // A verify pass may already run (confirmed while the writer was finishing): then the verify
    // button stays disabled, so that no second verify pass can start on the same state.
    // Nor after a verdict given without the medium.
    if (!m_test.VerifyStarted() && !m_report) GetDlgItem(IDC_VERIFY)->EnableWindow(true);
    GetDlgItem(IDOK)->EnableWindow(false);
    SetDlgItemText(IDOK, kWriteCaption);
}

void CCardTestDlg::OnLinkClicked() {
    ShellOpen(kPromotionUrl);
}

void CCardTestDlg::OnTimer(std::uintptr_t nIDEvent) {
    const SessionSnapshot snapshot = m_test.Snapshot();
    // A verdict given without the medium stays as it was shown.
    if (!m_report || snapshot.verified) {
        SessionProgress progress = DescribeProgress(snapshot);
        if (progress.status) {
            TextLines lines = *progress.status;
            if (snapshot.phase == SessionPhase::fullRead)
                lines.push_back(progress.details.front() + kFullReadGoesOn);
            ShowStatus(lines);
        }
        if (m_reportWindow && !m_reportWindow->Finished()) {
            // The findings are copied a few times a second: the map may hold many runs.
            if (m_ticksSinceFindings++ % 4 == 0) m_liveFindings = m_test.Findings();
            m_reportWindow->ShowProgress(progress, snapshot, m_liveFindings);
        }
    }
    CDialog::OnTimer(nIDEvent);
}

void CCardTestDlg::OnCancel() {
    if (QuickCheckRunning()) return;
    // The report window goes with the dialog, not after it.
    m_reportWindow.reset();
    CDialog::OnCancel();
}

void CCardTestDlg::OnSysCommand(unsigned nID, std::intptr_t lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutBox about;
        about.DoModal();
        return;
    }
    if ((nID & 0xFFF0) == IDM_QUICK_CHECK) {
        StartQuickCheck();
        return;
    }
    if ((nID & 0xFFF0) == IDM_REPORT) {
        if (m_report) {
            m_showReport(*this, *m_report);
        } else if (m_reportWindow) {
            m_reportWindow->ShowAgain();
        }
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
}

bool CCardTestDlg::QuickCheckRunning() {
    if (!m_quickCheckWindow || !m_quickCheckWindow->Running()) return false;
    m_quickCheckWindow->ShowAgain();
    MessageBox(kQuickCheckRuns);
    return true;
}

void CCardTestDlg::StartQuickCheck() {
    if (m_quickCheckWindow && m_quickCheckWindow->Running()) {
        m_quickCheckWindow->ShowAgain();
        return;
    }
    if (m_test.WriteStarted()) {
        MessageBox(
            "完整检测已经开始，不能同时快速检测；等它结束，或关闭程序后重新打开再快速检测。");
        return;
    }
    const std::optional<std::string> drive = SelectedDrive();
    if (!drive) {
        MessageBox("没有可检测的卡：请插入卡，再重新打开程序。");
        return;
    }
    if (MessageBox(
            "快速检测 " + *drive +
                "：先卸载它，在卡上分散写入一百多 MB 检测数据、读回比较，再把写过的地方恢复原样，"
                "最后重新挂载，约一分钟。\r\n期间请勿拔卡，也不要用卡上的文件。"
                "它能很快查出扩容卡和实际容量，但不能证明每一块都好（那要完整检测）。"
                "\r\n开始快速检测吗？",
            {}, MessageBoxButtons::okCancel) != IDOK)
        return;
    m_quickCheckWindow = std::make_unique<CQuickCheckDlg>(this);
    if (!m_quickCheckWindow->Start(*drive, m_quickCheck.check)) {
        m_quickCheckWindow.reset();
        MessageBox("无法启动快速检测的线程，卡没有改动。", {}, MessageBoxButtons::ok,
                   MessageBoxIcon::error);
    }
}

void CCardTestDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    SendMessage(wm::iconEraseBkgnd, reinterpret_cast<std::uintptr_t>(dc.GetSafeHdc()), 0);
    const int iconWidth = GetSystemMetric(SystemMetric::iconWidth);
    const int iconHeight = GetSystemMetric(SystemMetric::iconHeight);
    CRect client;
    GetClientRect(&client);
    dc.DrawIcon((client.Width() - iconWidth + 1) / 2, (client.Height() - iconHeight + 1) / 2,
                m_hIcon);
}

IconHandle CCardTestDlg::OnQueryDragIcon() {
    return m_hIcon;
}
