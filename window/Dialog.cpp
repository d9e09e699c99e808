/*
 * Runs template dialogs either modally, in a loop that blocks until EndDialog while the owner is
 * disabled, or modelessly, where closing only hides the window. A stack of running modal dialogs
 * lets a dialog without a parent find its owner. DoModal and Create both attach the new window
 * before calling OnInitDialog, whose default runs DoDataExchange so DDX_Control binds the controls
 * before the window is shown.
 */
#include "window/Dialog.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "window/ExceptionReport.h"
#include "window/WinApp.h"
#include "window/WindowBackend.h"

namespace {

// The modal dialogs running on the window thread, innermost last.
std::vector<CDialog*> g_modalDialogs;

}  // namespace

CDialog* AfxGetActiveModalDialog() {
    return g_modalDialogs.empty() ? nullptr : g_modalDialogs.back();
}

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    // An already bound control is skipped, so repeated exchanges subclass each control once.
    if (control.m_hWnd) {
        return;
    }
    if (!control.SubclassDlgItem(id, pDX->m_pDlgWnd)) {
        throw std::logic_error("对话框中没有控件 " + std::to_string(id) + "。");
    }
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(unsigned templateId, CWnd* parent)
    : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    // A modeless dialog still holds its window here and destroys it.
    if (const WindowHandle window = m_hWnd) {
        Detach();
        window_backend::DestroyDialogWindow(window);
    }
}

// The owner is the parent's window, else the innermost modal dialog, else the main window unless
// that is this dialog, else none.
WindowHandle CDialog::OwnerForModalRun() const {
    if (m_pParentWnd && m_pParentWnd->m_hWnd) {
        return m_pParentWnd->DialogHandle();
    }
    if (const CDialog* innermost = AfxGetActiveModalDialog()) {
        return innermost->m_hWnd;
    }
    const CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd && app->m_pMainWnd != this) {
        return app->m_pMainWnd->m_hWnd;
    }
    return nullptr;
}

std::intptr_t CDialog::DoModal() {
    const WindowHandle owner = OwnerForModalRun();
    const WindowHandle window = window_backend::CreateDialogWindow(m_nIDTemplate, owner, this);
    if (!window) {
        return -1;
    }
    Attach(window);
    m_bEnded = false;
    m_nModalResult = -1;

    // Only an owner that was enabled is enabled again afterwards, so an owner already disabled by
    // an outer modal run stays disabled.
    const bool ownerWasEnabled = owner && window_backend::IsEnabled(owner);
    if (ownerWasEnabled) {
        window_backend::Enable(owner, false);
    }
    // Pushed before OnInitDialog, so a dialog opened from it finds this one as its owner.
    g_modalDialogs.push_back(this);

    bool focusFirstTabStop = true;
    try {
        focusFirstTabStop = OnInitDialog();
    } catch (...) {
        ReportException(std::current_exception(), m_hWnd);
    }
    // OnInitDialog may already have called EndDialog; then the loop is skipped.
    if (!m_bEnded) {
        if (focusFirstTabStop) {
            window_backend::FocusFirstTabStop(m_hWnd);
        }
        window_backend::ShowDialog(m_hWnd, owner);
        window_backend::RunModalLoop(m_hWnd);
    }

    std::erase(g_modalDialogs, this);
    if (ownerWasEnabled) {
        window_backend::Enable(owner, true);
        window_backend::ActivateWindow(owner);
    }
    // Detached before the window is destroyed, so this object holds no handle afterwards.
    Detach();
    window_backend::DestroyDialogWindow(window);
    return m_nModalResult;
}

bool CDialog::Create() {
    // A second Create keeps the existing window.
    if (m_hWnd) return true;
    const WindowHandle owner = OwnerForModalRun();
    const WindowHandle window = window_backend::CreateDialogWindow(m_nIDTemplate, owner, this);
    if (!window) {
        return false;
    }
    Attach(window);
    m_bModeless = true;
    try {
        OnInitDialog();
    } catch (...) {
        ReportException(std::current_exception(), m_hWnd);
    }
    window_backend::ShowDialogBeside(m_hWnd, owner);
    return true;
}

void CDialog::ShowAgain() {
    if (!m_hWnd || !m_bModeless) return;
    const WindowHandle owner = window_backend::ParentWindow(m_hWnd);
    // It is placed beside its owner again only when hidden; a visible one keeps its place.
    if (owner && !window_backend::IsVisible(m_hWnd)) {
        window_backend::ShowDialogBeside(m_hWnd, owner);
    }
    window_backend::SetVisible(m_hWnd, true);
}

void CDialog::EndDialog(int result) {
    // A modeless dialog is hidden and keeps its result and window.
    if (m_bModeless) {
        if (m_hWnd) window_backend::SetVisible(m_hWnd, false);
        return;
    }
    m_nModalResult = result;
    m_bEnded = true;
    if (m_hWnd) {
        window_backend::EndModalLoop(m_hWnd);
    }
}

void CDialog::UpdateData(bool saveAndValidate) {
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
}

void CDialog::MapDialogRect(CRect* rect) const {
    if (m_hWnd) {
        *rect = window_backend::MapDialogUnits(m_hWnd, *rect);
    }
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    UpdateData(true);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}
