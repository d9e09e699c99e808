// CCardTestDlg: the program's main window. Lists the removable drives, starts and stops the write
// pass, asks for the re-insertion, checks that the written medium is back and starts the verify
// pass (with the full read), shows the status text every 100 ms until the verdict, and then the
// report of what the test found, which its system menu opens again. Its system menu also starts
// the quick check of the selected card, in a window of its own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/CardSession.h"
#include "engine/StatusText.h"
#include "report/CardReport.h"
#include "ui/LinkLabel.h"
#include "ui/QuickCheckDlg.h"
#include "ui/ReportDlg.h"
#include "window/Controls.h"
#include "window/Dialog.h"

class CCardTestDlg : public CDialog, private PassEndListener {
  public:
    using DriveLister = std::function<std::vector<std::string>()>;
    // Shows the report of a finished test, owned by the dialog; the report window unless a test
    // watches it otherwise.
    using ReportShower = std::function<void(CCardTestDlg& dialog, const CardReport& report)>;

    // The dialog on the platform's file system and its removable drives.
    CCardTestDlg();
    // The dialog on another medium and drive list: a simulated card, in tests; quickCheck reaches
    // the cards the drive list names.
    CCardTestDlg(FileSystem& medium, DriveLister listDrives,
                 ReportShower showReport = OpenReportWindow,
                 QuickCheckAccess quickCheck = SystemQuickCheck());

    // The state shared with the workers, for whoever watches the test (tests, mostly).
    const TestRun& Run() const { return m_test.Run(); }
    // The report, once the test has its verdict.
    const std::optional<CardReport>& Report() const { return m_report; }

    // Shows report in the report window that followed the test (opening one where none did).
    static void OpenReportWindow(CCardTestDlg& dialog, const CardReport& report);
    // The window that follows the test from the start of writing; null before.
    CReportDlg* ReportWindow() const { return m_reportWindow.get(); }
    // The quick check's window once one was started; null before.
    CQuickCheckDlg* QuickCheckWindow() const { return m_quickCheckWindow.get(); }

    // The quick check of cards mounted on this system, its journals where the system keeps them.
    static QuickCheckAccess SystemQuickCheck();

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;
    void OnVerify();
    void OnLinkClicked();
    void OnTimer(std::uintptr_t nIDEvent);
    void OnSysCommand(unsigned nID, std::intptr_t lParam);
    void OnPaint();
    IconHandle OnQueryDragIcon();
    std::intptr_t OnWritePassEnded(std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t OnVerifyPassEnded(std::uintptr_t wParam, std::intptr_t lParam);

    DECLARE_MESSAGE_MAP()

    CLinkLabel m_link;
    CComboBox m_cbDrives;
    IconHandle m_hIcon;

  private:
    // On the workers: the dialog changes on its own thread.
    void WritePassEnded() override;
    void VerifyPassEnded() override;
    // Whether root holds the written medium again; when not, says so, and after a failed write
    // pass offers the verdict without the medium, giving it when the user takes it.
    bool WrittenMediumIsBack(const std::string& root);
    // The problem verdict of a failed write pass, without verifying: why says why not.
    void GiveVerdictWithoutVerify(const std::string& why);
    // Random reads and writes on the medium the verify pass read, as the report window asks for
    // them; nothing before a verify pass has started.
    CReportDlg::IopsMeasurer IopsOnVerifiedMedium();
    // Keeps report, adds the report entry to the system menu once, and shows it.
    void ShowReport(CardReport report);
    // Opens the report window beside the dialog as writing starts, to follow the test.
    void OpenLiveReport();
    void AddReportMenuEntry();
    // Asks, then starts the quick check of the selected card; not while a test runs.
    void StartQuickCheck();
    // While the quick check has the card off its mount point nothing else may start or end;
    // true (after saying so) when it does.
    bool QuickCheckRunning();
    // The drive list's current selection, or nothing when none is selected.
    std::optional<std::string> SelectedDrive();
    // The write and verify buttons as they stand once the write pass has ended.
    void ShowWriteEnded();
    void ShowStatus(const TextLines& lines);

    FileSystem& m_medium;
    DriveLister m_listDrives;
    ReportShower m_showReport;
    QuickCheckAccess m_quickCheck;
    // The medium as the write pass started on it: the one that must be back before verifying.
    std::optional<MediumIdentity> m_writtenMedium;
    std::optional<CardReport> m_report;
    // The status text of a dialog that has not started, for a test that starts afresh.
    std::string m_readyStatus;
    // The medium as the verify pass started on it: the only one random reads and writes go to.
    struct VerifiedMedium {
        std::string root;
        MediumIdentity identity;
    };
    std::optional<VerifiedMedium> m_verifiedMedium;
    // Set while a measurement of random reads and writes runs, on whichever thread.
    std::shared_ptr<std::atomic<bool>> m_iopsRunning = std::make_shared<std::atomic<bool>>(false);
    // Gone before the window object is, so no worker tells this dialog anything afterwards.
    CardSession m_test;
    std::unique_ptr<CReportDlg> m_reportWindow;
    std::unique_ptr<CQuickCheckDlg> m_quickCheckWindow;
    bool m_reportMenuEntryAdded = false;
    // Status ticks since the report window last took the passes' findings.
    unsigned m_ticksSinceFindings = 0;
    FindingsSoFar m_liveFindings;
};
