/*
 * Starts the window system and runs the registered application object, naming it after the
 * executable's file name when it has no name.
 */
#include "window/ProgramEntry.h"

#include "platform/ProcessSetup.h"
#include "window/WinApp.h"
#include "window/WindowBackend.h"

bool AfxWinInit(const char* programName) {
    return window_backend::Initialise(programName);
}

int AfxWinMain(std::string_view executablePath) {
    PrepareProcessForRemovableMedia();
    CWinApp* app = AfxGetApp();
    if (!app) {
        return 1;
    }
    if (app->m_pszAppName.empty()) {
        app->m_pszAppName = AppNameFromExecutablePath(executablePath);
    }
    app->InitInstance();
    return app->ExitInstance();
}

std::string AppNameFromExecutablePath(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    std::string_view name = separator == std::string_view::npos ? path : path.substr(separator + 1);
    const std::size_t dot = name.rfind('.');
    // dot > 0 keeps a name whose only dot comes first, so ".hidden" stays ".hidden" rather than
    // becoming empty; "a.b.exe" becomes "a.b".
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}
