// Win32 backend: the save dialog, the system's common one, which disables its owner while it is
// up, asks before replacing a file and adds the pattern's extension to a name typed without one.
#include "window/win32/Win32Window.h"

#include <commdlg.h>

#include <cwchar>

#include "platform/win32/WideText.h"

using namespace win32_backend;

namespace {

// Room for long paths beyond MAX_PATH, which the dialog hands back where the system allows them.
constexpr DWORD kPathCapacity = MAX_PATH * 4;

}  // namespace

namespace window_backend {

std::optional<std::string> ShowSaveFileDialog(WindowHandle owner, const SaveFileRequest& request) {
    // Pairs of a name and a pattern, each ended by a zero character, and a zero after the last.
    const std::wstring filter =
        SystemText(request.filterName) + L'\0' + SystemText(request.pattern) + L'\0' + L'\0';
    const std::wstring title = SystemText(request.title);
    const std::wstring extension = SystemText(PatternExtension(request.pattern));
    std::wstring path = SystemText(request.suggestedName).substr(0, kPathCapacity - 1);
    path.resize(kPathCapacity, L'\0');

    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Hwnd(owner);
    dialog.lpstrFilter = request.pattern.empty() ? nullptr : filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = kPathCapacity;
    dialog.lpstrTitle = title.empty() ? nullptr : title.c_str();
    dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) {
        return std::nullopt;
    }
    path.resize(std::wcslen(path.c_str()));
    return Utf8FromWide(path);
}

bool PathExists(const std::string& path) {
    return GetFileAttributesW(SystemText(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace window_backend
