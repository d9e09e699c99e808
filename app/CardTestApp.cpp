#include "app/CardTestApp.h"

#include <optional>

#include "engine/quick/QuickCheckInHelper.h"
#include "res/ProgramResources.h"
#include "ui/CardTestDlg.h"
#include "window/resources/Resources.h"

// The one application object, constructed before the framework's entry runs. It has no name of
// its own, so the executable's name is the application's.
CCardTestApp theApp;

bool CCardTestApp::InitInstance() {
    // Started again with the rights to reach a card raw, the program checks it and shows nothing:
    // the instance that started it shows the check.
    if (std::optional<QuickCheckAssignment> assignment = QuickCheckAssignedToThisProcess()) {
        m_exitStatus = ServeQuickCheck(*assignment);
        return false;
    }
    SetProgramResources(ProgramResourceTables());
    CCardTestDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // No application message loop follows: the program ends here.
    return false;
}
