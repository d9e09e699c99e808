/*
 * Asks for a save path through the platform dialog or, when one is installed, a test responder
 * kept in a function-local static. It then makes sure the path ends in the pattern's extension.
 * PatternExtension takes the extension from a plain "*.ext" pattern. When the chosen path lacks
 * it, the extension is appended; if that path exists, an OK/Cancel box asks before replacing it,
 * and declining goes back to the dialog.
 */
#include "window/FileDialog.h"

#include <algorithm>
#include <utility>

#include "window/Dialog.h"
#include "window/DialogIds.h"
#include "window/WinApp.h"
#include "window/WindowBackend.h"

namespace {

SaveFileResponder& Responder() {
    static SaveFileResponder responder;
    return responder;
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether path ends in "." and extension, letters compared without case.
bool HasExtension(const std::string& path, const std::string& extension) {
    const std::string suffix = "." + extension;
    // The path must be longer than the suffix, so "x.svg" matches "svg" but ".svg" alone does not;
    // characters are compared from the ends backwards.
    return path.size() > suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), path.rbegin(),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ConfirmReplace(WindowHandle owner, const std::string& path) {
    const std::string caption = AfxGetApp() ? AfxGetApp()->m_pszAppName : std::string();
    const std::string text = "“" + FileName(path) + "”已存在。\r\n要替换它吗？";
    return window_backend::ShowMessageBox(owner, text, caption, MessageBoxButtons::okCancel,
                                          MessageBoxIcon::none) == IDOK;
}

}  // namespace

std::optional<std::string> AskSaveFilePath(CWnd* owner, const SaveFileRequest& request) {
    // The active modal dialog is looked up only when no owner is given.
    const CDialog* modal = owner ? nullptr : AfxGetActiveModalDialog();
    const WindowHandle ownerWindow = owner   ? owner->DialogHandle()
                                     : modal ? modal->m_hWnd
                                             : nullptr;
    const std::string extension = PatternExtension(request.pattern);
    // The responder is copied once before the loop, so installing another one while asking does
    // not change this request.
    const SaveFileResponder responder = Responder();
    for (;;) {
        const std::optional<std::string> chosen =
            responder ? responder(request)
                      : window_backend::ShowSaveFileDialog(ownerWindow, request);
        if (!chosen) {
            return std::nullopt;
        }
        if (extension.empty() || HasExtension(*chosen, extension)) {
            return chosen;
        }
        // The dialog asked before replacing the file it named; the name with the extension added
        // is one it never saw. Declining it asks again.
        const std::string path = *chosen + "." + extension;
        if (!window_backend::PathExists(path) || ConfirmReplace(ownerWindow, path)) {
            return path;
        }
    }
}

SaveFileResponder SetSaveFileResponder(SaveFileResponder responder) {
    return std::exchange(Responder(), std::move(responder));
}

std::string PatternExtension(const std::string& pattern) {
    // Needs "*." plus at least one character; an extension holding a wildcard or separator, as in
    // "*.*" or "*.svg;*.png", gives none.
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) {
        return {};
    }
    const std::string extension = pattern.substr(2);
    return extension.find_first_of("*?;") == std::string::npos ? extension : std::string();
}
