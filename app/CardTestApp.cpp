#include "app/CardTestApp.h"

#include "res/ProgramResources.h"
#include "ui/CardTestDlg.h"
#include "window/resources/Resources.h"

// The one application object, constructed before the framework's entry runs. It has no name of
// its own, so the executable's name is the application's.
CCardTestApp theApp;

bool CCardTestApp::InitInstance() {
    SetProgramResources(ProgramResourceTables());
    CCardTestDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    // No application message loop follows: the program ends here.
    return false;
}
