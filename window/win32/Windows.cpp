// Win32 backend: the backend's records of its windows, the window procedure that hands the
// messages of the framework to the window's object (decoding the windows and device contexts
// they carry), and what the framework asks of any window.
#include <unordered_map>

#include "platform/win32/WideText.h"
#include "window/win32/Win32Window.h"

namespace win32_backend {

// The framework numbers messages, colour kinds and cursors as the system does.
static_assert(wm::paint == WM_PAINT && wm::close == WM_CLOSE && wm::setCursor == WM_SETCURSOR &&
              wm::iconEraseBkgnd == WM_ICONERASEBKGND && wm::queryDragIcon == WM_QUERYDRAGICON &&
              wm::command == WM_COMMAND && wm::sysCommand == WM_SYSCOMMAND &&
              wm::timer == WM_TIMER && wm::ctlColorStatic == WM_CTLCOLORSTATIC &&
              wm::mouseMove == WM_MOUSEMOVE && wm::app == WM_APP);
// As with the message numbers, these notification codes, the close command and the colour and
// hit-test kinds must equal the system's values; any mismatch fails the build here instead of
// misrouting at run time.
static_assert(bn::clicked == BN_CLICKED && bn::doubleClicked == BN_DOUBLECLICKED &&
              stn::clicked == STN_CLICKED && stn::dblClk == STN_DBLCLK &&
              cbn::selChange == CBN_SELCHANGE && sc::close == SC_CLOSE);
static_assert(ctlColorStaticKind == CTLCOLOR_STATIC && hitClient == HTCLIENT);
static_assert(static_cast<unsigned>(StandardCursor::hand) == 32649);  // IDC_HAND
static_assert(static_cast<int>(BackgroundMode::transparent) == TRANSPARENT &&
              static_cast<int>(BackgroundMode::opaque) == OPAQUE);

namespace {

// Touched on the window thread only.
std::unordered_map<HWND, WindowRecord> g_records;

// Null when the handle is null, when the backend never subclassed that window, or when no object
// has been attached yet, so messages that name foreign windows carry no window object.
CWnd* ObjectOf(HWND window) {
    const WindowRecord* record = window ? Record(window) : nullptr;
    return record ? record->object : nullptr;
}

// The messages the framework's message maps take; the system's procedure has all others.
bool IsFrameworkMessage(UINT id) {
    // Exactly nine messages go to the object; WM_MOUSEMOVE and WM_APP are numbered by the
    // framework but are not listed, so they go to the system's procedure.
    switch (id) {
        case WM_PAINT:
        case WM_CLOSE:
        case WM_SETCURSOR:
        case WM_ICONERASEBKGND:
        case WM_QUERYDRAGICON:
        case WM_COMMAND:
        case WM_SYSCOMMAND:
        case WM_TIMER:
        case WM_CTLCOLORSTATIC:
            return true;
        default:
            return false;
    }
}

LRESULT Deliver(CWnd& object, UINT id, WPARAM wParam, LPARAM lParam) {
    // The window and device context start null and are filled in only for the messages decoded
    // below.
    Message message{id, wParam, lParam, nullptr, nullptr};
    switch (id) {
        case WM_COMMAND:
            // For WM_COMMAND, lParam is the sending control, or zero for menus and accelerators,
            // which leaves the window null.
            message.window = ObjectOf(reinterpret_cast<HWND>(lParam));
            break;
        case WM_SETCURSOR:
            // For WM_SETCURSOR, wParam is the window under the cursor.
            message.window = ObjectOf(reinterpret_cast<HWND>(wParam));
            break;
        case WM_CTLCOLORSTATIC: {
            // The CDC wraps the control's device context and lives only in this case's scope, so
            // delivery happens here: message.dc must not outlive it.
            CDC dc(reinterpret_cast<DeviceContextHandle>(wParam));
            message.window = ObjectOf(reinterpret_cast<HWND>(lParam));
            message.dc = &dc;
            return DeliverMessage(object, message);
        }
        default:
            break;
    }
    return DeliverMessage(object, message);
}

LRESULT CALLBACK BackendWindowProc(HWND window, UINT id, WPARAM wParam, LPARAM lParam) {
    // Windows without a record get the default procedure, including any that arrive after their
    // record was erased.
    const auto found = g_records.find(window);
    if (found == g_records.end()) {
        return DefWindowProcW(window, id, wParam, lParam);
    }
    // Copied first because erasing the record invalidates the iterator.
    const WNDPROC systemProc = found->second.systemProc;
    // WM_NCDESTROY is the window's last message, so the class procedure is put back and the record
    // dropped before passing it on. A later window given the same handle then starts without a
    // stale record.
    if (id == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(systemProc));
        g_records.erase(found);
        return CallWindowProcW(systemProc, window, id, wParam, lParam);
    }
    // Until SetWindowObject attaches an object, even framework messages go to the system's
    // procedure.
    if (CWnd* object = found->second.object; object && IsFrameworkMessage(id)) {
        return Deliver(*object, id, wParam, lParam);
    }
    return CallWindowProcW(systemProc, window, id, wParam, lParam);
}

}  // namespace

bool Subclass(HWND window) {
    // A second call returns early; otherwise the swap would store BackendWindowProc as the
    // "system" procedure, and the window would call itself endlessly.
    if (g_records.contains(window)) {
        return true;
    }
    const auto systemProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BackendWindowProc)));
    // SetWindowLongPtrW returns zero when it fails, and then no record is made.
    if (!systemProc) {
        return false;
    }
    // The object stays null here and is set later through SetWindowObject.
    g_records[window].systemProc = systemProc;
    return true;
}

WindowRecord* Record(HWND window) {
    const auto found = g_records.find(window);
    return found == g_records.end() ? nullptr : &found->second;
}

std::wstring SystemText(const std::string& text) {
    // Valid UTF-8 converts directly; only invalid text takes the slower path below.
    if (std::optional<std::wstring> wide = WideFromUtf8(text)) {
        return *wide;
    }
    // Invalid sequences become U+FFFD; the text ends at a zero character, as the system's does.
    const std::string shown = text.substr(0, text.find('\0'));
    // With no output buffer, this call only returns the number of UTF-16 units needed.
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), nullptr, 0);
    // A failed or empty conversion gives an empty string.
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, shown.data(), static_cast<int>(shown.size()), wide.data(),
                            length);
    }
    return wide;
}

HINSTANCE ProgramInstance() {
    return GetModuleHandleW(nullptr);
}

}  // namespace win32_backend

using namespace win32_backend;

namespace window_backend {

void SetWindowObject(WindowHandle window, CWnd* object) {
    // Windows that were never subclassed have no record, so this does nothing for them.
    if (WindowRecord* record = Record(Hwnd(window))) {
        record->object = object;
    }
}

CWnd* WindowObject(WindowHandle window) {
    return ObjectOf(Hwnd(window));
}

WindowHandle FindControl(WindowHandle dialog, int id) {
    return Handle(GetDlgItem(Hwnd(dialog), id));
}

WindowHandle ParentWindow(WindowHandle window) {
    const HWND hwnd = Hwnd(window);
    // A child reports its parent; a top-level window reports its owner, which is null when it has
    // none.
    const bool isChild = (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD) != 0;
    return Handle(isChild ? GetParent(hwnd) : GetWindow(hwnd, GW_OWNER));
}

int ControlId(WindowHandle window) {
    return GetDlgCtrlID(Hwnd(window));
}

void SetText(WindowHandle window, const std::string& text) {
    SetWindowTextW(Hwnd(window), SystemText(text).c_str());
}

std::string Text(WindowHandle window) {
    const HWND hwnd = Hwnd(window);
    const int length = GetWindowTextLengthW(hwnd);
    if (length <= 0) {
        return std::string();
    }
    // One extra unit for the terminator GetWindowTextW writes; the length may overstate the text,
    // so the result is cut to what was copied.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
    return Utf8FromWide(text);
}

void Enable(WindowHandle window, bool enable) {
    EnableWindow(Hwnd(window), enable ? TRUE : FALSE);
}

bool IsEnabled(WindowHandle window) {
    return IsWindowEnabled(Hwnd(window)) != FALSE;
}

bool IsMinimised(WindowHandle window) {
    return IsIconic(Hwnd(window)) != FALSE;
}

CRect ClientRect(WindowHandle window) {
    RECT rect{};
    GetClientRect(Hwnd(window), &rect);
    return CRect(rect.left, rect.top, rect.right, rect.bottom);
}

CRect ControlRect(WindowHandle control) {
    RECT rect{};
    GetWindowRect(Hwnd(control), &rect);
    // Both corners of the rect are mapped from screen coordinates into the parent's client
    // coordinates.
    MapWindowPoints(nullptr, GetParent(Hwnd(control)), reinterpret_cast<POINT*>(&rect), 2);
    return CRect(rect.left, rect.top, rect.right, rect.bottom);
}

void PlaceControl(WindowHandle control, const CRect& rect) {
    MoveWindow(Hwnd(control), rect.left, rect.top, rect.Width(), rect.Height(), TRUE);
}

void SetClientSize(WindowHandle dialog, int width, int height) {
    const HWND hwnd = Hwnd(dialog);
    // AdjustWindowRectEx grows the wanted client area by the frame of the current styles, assuming
    // no menu bar, so the client area ends up at width by height.
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)));
    SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Measures with the control's own font. With DT_CALCRECT, DrawTextW draws nothing and lowers
// rect.bottom from 0 to the height the wrapped text needs.
int WrappedTextHeight(WindowHandle control, int width) {
    const HWND hwnd = Hwnd(control);
    const std::wstring text = SystemText(Text(control));
    const HDC dc = GetDC(hwnd);
    const HGDIOBJ before =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    RECT rect{0, 0, width, 0};
    // As a static control breaks its text.
    UINT format = DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS;
    if (GetWindowLongW(hwnd, GWL_STYLE) & SS_NOPREFIX) {
        format |= DT_NOPREFIX;
    }
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    // The previous font goes back into the device context before it is released.
    SelectObject(dc, before);
    ReleaseDC(hwnd, dc);
    return rect.bottom - rect.top;
}

void Redraw(WindowHandle window) {
    // Invalidates the whole client area and erases the background on the next paint.
    InvalidateRect(Hwnd(window), nullptr, TRUE);
}

void SetIcons(WindowHandle dialog, IconHandle smallIcon, IconHandle bigIcon) {
    const HWND hwnd = Hwnd(dialog);
    SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
    SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
}

}  // namespace window_backend
