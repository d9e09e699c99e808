// Win32 backend: the program's entry. Hands over to the framework with the path of the
// executable, as the system names it.
#include "platform/win32/Win32Api.h"

#include <string>

#include "platform/win32/ProgramPath.h"
#include "platform/win32/WideText.h"
#include "window/ProgramEntry.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::string path = Utf8FromWide(ThisProgramPath());
    if (!AfxWinInit(path.c_str())) {
        return 1;
    }
    return AfxWinMain(path);
}
