/*
 * Reads the executable's path into a buffer that grows until the whole path fits.
 */
#include "platform/win32/ProgramPath.h"

#include "platform/win32/Win32Api.h"

std::wstring ThisProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        // A length equal to the buffer size means the path was cut short, so the buffer doubles
        // from 260 to 520 to 1040 characters.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}
