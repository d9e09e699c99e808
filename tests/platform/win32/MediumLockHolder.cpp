// A run of its own for the lock tests on Windows. medium_lock_holder FOLDER KEY takes the lock for
// KEY in FOLDER, writes how that went on a line to its output, and keeps what it got until its
// input closes.
#include "platform/win32/Win32Api.h"

#include <shellapi.h>

#include <string>

#include "platform/MediumLockFile.h"
#include "platform/support/MediumLockOutcome.h"
#include "platform/win32/WideText.h"

int main() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 3) return 2;
    const std::string folder = Utf8FromWide(arguments[1]);
    const std::string key = Utf8FromWide(arguments[2]);
    LocalFree(arguments);

    const MediumLockResult result = LockMediumIn(folder, key);
    const std::string line = medium_lock_checks::Describe(result) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
    char ignored;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &ignored, 1, &got, nullptr) && got > 0) {
    }
    return 0;
}
