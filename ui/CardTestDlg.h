// CCardTestDlg: the program's main window. Lists the removable drives, starts and stops the write
// pass, asks for the re-insertion and starts the verify pass, and shows the status text every
// 100 ms until the verdict.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/CardTest.h"
#include "engine/StatusText.h"
#include "ui/LinkLabel.h"
#include "window/Controls.h"
#include "window/Dialog.h"

class CCardTestDlg : public CDialog, private PassEndListener {
  public:
    using DriveLister = std::function<std::vector<std::string>()>;

    // The dialog on the platform's file system and its removable drives.
    CCardTestDlg();
    // The dialog on another medium and drive list: a simulated card, in tests.
    CCardTestDlg(FileSystem& medium, DriveLister listDrives);

    // The state shared with the workers, for whoever watches the test (tests, mostly).
    const TestRun& Run() const { return m_test.Run(); }

  protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    void OnOK() override;
    void OnVerify();
    void OnLinkClicked();
    void OnTimer(std::uintptr_t nIDEvent);
    void OnSysCommand(unsigned nID, std::intptr_t lParam);
    void OnPaint();
    IconHandle OnQueryDragIcon();
    std::intptr_t OnWritePassEnded(std::uintptr_t wParam, std::intptr_t lParam);

    DECLARE_MESSAGE_MAP()

    CLinkLabel m_link;
    CComboBox m_cbDrives;
    IconHandle m_hIcon;

  private:
    // On the write worker: the buttons change on the dialog's own thread.
    void WritePassEnded() override;
    // The drive list's current selection, or nothing when none is selected.
    std::optional<std::string> SelectedDrive();
    // The write and verify buttons as they stand once the write pass has ended.
    void ShowWriteEnded();
    void ShowStatus(const TextLines& lines);

    DriveLister m_listDrives;
    // Gone before the window object is, so no worker tells this dialog anything afterwards.
    CardTest m_test;
};
