#include "ui/CardTestDlg.h"

#include "platform/RemovableDrives.h"
#include "res/resource.h"
#include "ui/AboutBox.h"
#include "window/DC.h"
#include "window/Menu.h"
#include "window/Shell.h"
#include "window/resources/Resources.h"

namespace {

constexpr char kWriteCaption[] = "1.写入数据";
constexpr char kStopCaption[] = "1.停止写入";

// Posted to the dialog when the write worker has ended.
constexpr unsigned kWritePassEndedMessage = wm::app + 1;

}  // namespace

BEGIN_MESSAGE_MAP(CCardTestDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_WM_TIMER()
    ON_BN_CLICKED(IDC_VERIFY, &CCardTestDlg::OnVerify)
    ON_STN_CLICKED(IDC_LINK, &CCardTestDlg::OnLinkClicked)
    ON_MESSAGE(kWritePassEndedMessage, &CCardTestDlg::OnWritePassEnded)
END_MESSAGE_MAP()

CCardTestDlg::CCardTestDlg()
    : CCardTestDlg(PlatformFileSystem(), [] { return ListRemovableDriveRoots(); }) {}

CCardTestDlg::CCardTestDlg(FileSystem& medium, DriveLister listDrives)
    : CDialog(IDD_MAIN),
      m_hIcon(LoadProgramIcon(IDI_APP)),
      m_listDrives(std::move(listDrives)),
      m_test(medium, this) {}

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
    }
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    m_test.Reset();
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
    if (!m_test.WriteStarted()) {
        // With no drive to test there is nothing to start; a failed start leaves the dialog
        // Ready, so that another press can try again.
        const std::optional<std::string> drive = SelectedDrive();
        if (!drive || !m_test.StartWrite(*drive)) return;
        SetDlgItemText(IDOK, kStopCaption);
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
    if (!drive || !m_test.StartVerify(*drive)) return;
    GetDlgItem(IDC_VERIFY)->EnableWindow(false);
    GetDlgItem(IDOK)->EnableWindow(false);
}

void CCardTestDlg::WritePassEnded() {
    PostMessage(kWritePassEndedMessage);
}

std::intptr_t CCardTestDlg::OnWritePassEnded(std::uintptr_t, std::intptr_t) {
    ShowWriteEnded();
    // The status timer shows nothing new once no pass runs, and the pass may have ended after
    // its last tick, so the final size is shown here, once. A verify pass already started shows
    // the sizes itself.
    if (!m_test.VerifyStarted()) ShowStatus(FormatProgressLines(m_test.Run()));
    return 0;
}

void CCardTestDlg::ShowStatus(const TextLines& lines) {
    // The status control breaks its lines at CR LF, as a Windows static control does.
    SetDlgItemText(IDC_STATUS, JoinLines(lines, "\r\n"));
}

void CCardTestDlg::ShowWriteEnded() {
    // A verify pass may already run (confirmed while the writer was finishing): then the verify
    // button stays disabled, so that no second verify pass can start on the same state.
    if (!m_test.VerifyStarted()) GetDlgItem(IDC_VERIFY)->EnableWindow(true);
    GetDlgItem(IDOK)->EnableWindow(false);
    SetDlgItemText(IDOK, kWriteCaption);
}

void CCardTestDlg::OnLinkClicked() {
    ShellOpen(kPromotionUrl);
}

void CCardTestDlg::OnTimer(std::uintptr_t nIDEvent) {
    if (std::optional<TextLines> lines = FormatStatusLines(m_test.Run())) ShowStatus(*lines);
    CDialog::OnTimer(nIDEvent);
}

void CCardTestDlg::OnSysCommand(unsigned nID, std::intptr_t lParam) {
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutBox about;
        about.DoModal();
        return;
    }
    CDialog::OnSysCommand(nID, lParam);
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
