// Win32 backend: drop-down lists, through the combo box's own messages.
#include "platform/win32/WideText.h"
#include "window/win32/Win32Window.h"

using namespace win32_backend;

namespace {

// Each combo message's LRESULT is narrowed to int, where CB_ERR (-1) reports failure.
int SendToCombo(WindowHandle combo, UINT id, WPARAM wParam = 0, LPARAM lParam = 0) {
    return static_cast<int>(SendMessageW(Hwnd(combo), id, wParam, lParam));
}

}  // namespace

namespace window_backend {

int ComboAddItem(WindowHandle combo, const std::string& text) {
    // The wide copy is a named local, so the pointer sent stays valid for the whole synchronous
    // send.
    const std::wstring item = SystemText(text);
    return SendToCombo(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
}

int ComboSelect(WindowHandle combo, int index) {
    return SendToCombo(combo, CB_SETCURSEL, static_cast<WPARAM>(index));
}

int ComboSelection(WindowHandle combo) {
    return SendToCombo(combo, CB_GETCURSEL);
}

int ComboCount(WindowHandle combo) {
    const int count = SendToCombo(combo, CB_GETCOUNT);
    // A failed count is reported as an empty list.
    return count == CB_ERR ? 0 : count;
}

bool ComboItemText(WindowHandle combo, int index, std::string& text) {
    // A negative index is rejected before any message is sent.
    if (index < 0) {
        return false;
    }
    const int length = SendToCombo(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length == CB_ERR) {
        return false;
    }
    // The reported length leaves out the terminating zero, so one more character is allocated for
    // it.
    std::wstring item(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = SendToCombo(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(item.data()));
    if (copied == CB_ERR) {
        return false;
    }
    // The buffer is trimmed to the characters actually copied, dropping the terminator and any
    // spare room.
    item.resize(static_cast<std::size_t>(copied));
    text = Utf8FromWide(item);
    return true;
}

}  // namespace window_backend
