/*
 * Shows message boxes owned by the innermost modal dialog and captioned with the application's
 * name. It keeps the test responder in a function-local static, which SetMessageBoxResponder swaps
 * and the backend reads through InstalledMessageBoxResponder.
 */
#include "window/MessageBox.h"

#include <utility>

#include "window/Dialog.h"
#include "window/WinApp.h"
#include "window/WindowBackend.h"

namespace {

MessageBoxResponder& Responder() {
    static MessageBoxResponder responder;
    return responder;
}

}  // namespace

int AfxMessageBox(const std::string& text, MessageBoxButtons buttons, MessageBoxIcon icon) {
    const CDialog* owner = AfxGetActiveModalDialog();
    const std::string caption = AfxGetApp() ? AfxGetApp()->m_pszAppName : std::string();
    // Without an open modal dialog the box has no owner.
    return window_backend::ShowMessageBox(owner ? owner->m_hWnd : nullptr, text, caption, buttons,
                                          icon);
}

MessageBoxResponder SetMessageBoxResponder(MessageBoxResponder responder) {
    return std::exchange(Responder(), std::move(responder));
}

const MessageBoxResponder& InstalledMessageBoxResponder() {
    return Responder();
}
