// CDialog: a modal dialog built from a dialog template of the program's resources, and the data
// exchange that binds the dialog's controls to member objects.
#pragma once

#include <cstdint>

#include "window/DialogIds.h"
#include "window/Wnd.h"

class CDataExchange {
  public:
    CDataExchange(CWnd* dialog, bool saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

    bool m_bSaveAndValidate;  // true: controls to members; false: members to controls
    CWnd* m_pDlgWnd;
};

// Binds control id of the dialog to control, once: from then on the control's messages reach
// control's message map. Throws std::logic_error when the dialog has no such control.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
  public:
    // The dialog of template templateId; its owner is parent, or else the innermost modal dialog
    // open when it runs.
    explicit CDialog(unsigned templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the dialog, initialises it, centres it (over its owner if it has one), disables
    // the owner, and runs until EndDialog; then enables and activates the owner again, destroys
    // the window and returns the result given to EndDialog. -1 when the dialog cannot be made.
    std::intptr_t DoModal();
    // Ends the modal run with result, once the handler in progress returns; a modeless dialog
    // is hidden instead, to be shown again.
    void EndDialog(int result);

    // Creates the dialog without a modal run, initialises it, and shows it beside its owner
    // without taking the focus, the owner staying usable. False when it cannot be made. The
    // window lasts until the object goes; closing it only hides it.
    bool Create();
    // Shows a modeless dialog that was hidden again, beside its owner.
    void ShowAgain();
    bool IsModeless() const { return m_bModeless; }

    // Runs the data exchange (a failed exchange throws).
    void UpdateData(bool saveAndValidate = true);
    // Dialog units of this dialog's font to pixels.
    void MapDialogRect(CRect* rect) const;

    // Runs the data exchange. Returns true to put the focus on the first tab stop.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // The OK and Cancel commands (also Enter on the default button, and Esc or closing): end the
    // dialog with IDOK or IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();

    unsigned m_nIDTemplate;
    CWnd* m_pParentWnd;

    DECLARE_MESSAGE_MAP()

  private:
    WindowHandle OwnerForModalRun() const;

    int m_nModalResult = -1;
    bool m_bEnded = false;
    bool m_bModeless = false;
};

// The innermost modal dialog that is running; null when none is.
CDialog* AfxGetActiveModalDialog();
