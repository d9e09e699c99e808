// Win32 backend: device contexts are the system's, painted through GDI. Lines are drawn with the
// context's own pen colour (the stock DC pen), so no pen is ever made or left behind; text is
// drawn in the font of the window the context belongs to.
#include "window/win32/Win32Window.h"

using namespace win32_backend;

namespace {

HDC Hdc(DeviceContextHandle dc) {
    return reinterpret_cast<HDC>(dc);
}

// Selects the font of the context's window (a dialog's template font) for as long as it lives;
// a context of the screen keeps the font it has.
class WindowFontSelection {
  public:
    // The font is asked of the window the context draws on; with no window, or a window that
    // reports no font, nothing is selected and m_previous stays null.
    explicit WindowFontSelection(HDC dc) : m_dc(dc) {
        const HWND window = WindowFromDC(dc);
        const auto font =
            window ? reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)) : nullptr;
        if (font) {
            m_previous = SelectObject(dc, font);
        }
    }
    // Putting back the font that was there leaves the context as the caller had it.
    ~WindowFontSelection() {
        if (m_previous) {
            SelectObject(m_dc, m_previous);
        }
    }
    // Copies are deleted so that the old font is restored once only.
    WindowFontSelection(const WindowFontSelection&) = delete;
    WindowFontSelection& operator=(const WindowFontSelection&) = delete;

  private:
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;
};

}  // namespace

namespace window_backend {

DeviceContextHandle BeginPaintContext(WindowHandle window) {
    // The paint structure lives in the window's record because EndPaint needs the same structure
    // that BeginPaint filled; without a record no painting begins and null comes back.
    WindowRecord* record = Record(Hwnd(window));
    if (!record) {
        return nullptr;
    }
    return reinterpret_cast<DeviceContextHandle>(BeginPaint(Hwnd(window), &record->paint));
}

void EndPaintContext(WindowHandle window, DeviceContextHandle dc) {
    WindowRecord* record = Record(Hwnd(window));
    // A null context means BeginPaint never ran for this call, so EndPaint is skipped to keep the
    // two paired.
    if (record && dc) {
        EndPaint(Hwnd(window), &record->paint);
    }
}

ColorValue SetDeviceTextColor(DeviceContextHandle dc, ColorValue color) {
    return SetTextColor(Hdc(dc), color);
}

ColorValue SetDeviceBkColor(DeviceContextHandle dc, ColorValue color) {
    return SetBkColor(Hdc(dc), color);
}

BackgroundMode SetDeviceBkMode(DeviceContextHandle dc, BackgroundMode mode) {
    // The previous mode is returned; any value other than TRANSPARENT, including 0 on failure, is
    // reported as opaque.
    return SetBkMode(Hdc(dc), static_cast<int>(mode)) == TRANSPARENT ? BackgroundMode::transparent
                                                                     : BackgroundMode::opaque;
}

ColorValue DeviceTextColor(DeviceContextHandle dc) {
    return GetTextColor(Hdc(dc));
}

ColorValue DeviceBkColor(DeviceContextHandle dc) {
    return GetBkColor(Hdc(dc));
}

BackgroundMode DeviceBkMode(DeviceContextHandle dc) {
    return GetBkMode(Hdc(dc)) == TRANSPARENT ? BackgroundMode::transparent : BackgroundMode::opaque;
}

bool DrawIconOnDevice(DeviceContextHandle dc, int x, int y, IconHandle icon) {
    return DrawIcon(Hdc(dc), x, y, reinterpret_cast<HICON>(icon)) != FALSE;
}

void FillDeviceRect(DeviceContextHandle dc, const CRect& rect, ColorValue color) {
    // A brush is made for each fill and deleted right after, so none outlives the call; if it
    // cannot be made, nothing is filled.
    const HBRUSH brush = CreateSolidBrush(color);
    if (!brush) {
        return;
    }
    const RECT area{rect.left, rect.top, rect.right, rect.bottom};
    FillRect(Hdc(dc), &area, brush);
    DeleteObject(brush);
}

ColorValue SetDevicePenColor(DeviceContextHandle dc, ColorValue color) {
    // This colours only the stock DC pen, which DrawDeviceLine selects, and returns the previous
    // colour.
    return SetDCPenColor(Hdc(dc), color);
}

void MoveDevicePosition(DeviceContextHandle dc, int x, int y) {
    MoveToEx(Hdc(dc), x, y, nullptr);
}

void DrawDeviceLine(DeviceContextHandle dc, int x, int y) {
    // The stock DC pen is selected only for this line and the previous pen is then put back, so
    // the line takes the colour set by SetDevicePenColor.
    const HGDIOBJ previous = SelectObject(Hdc(dc), GetStockObject(DC_PEN));
    LineTo(Hdc(dc), x, y);
    if (previous) {
        SelectObject(Hdc(dc), previous);
    }
}

bool DrawDeviceText(DeviceContextHandle dc, int x, int y, const std::string& text) {
    const std::wstring wide = SystemText(text);
    const WindowFontSelection font(Hdc(dc));
    return TextOutW(Hdc(dc), x, y, wide.c_str(), static_cast<int>(wide.size())) != FALSE;
}

CSize DeviceTextExtent(DeviceContextHandle dc, const std::string& text) {
    const std::wstring wide = SystemText(text);
    const WindowFontSelection font(Hdc(dc));
    SIZE size{};
    // On failure the size is empty, {0, 0}.
    if (!GetTextExtentPoint32W(Hdc(dc), wide.c_str(), static_cast<int>(wide.size()), &size)) {
        return {};
    }
    return CSize{static_cast<int>(size.cx), static_cast<int>(size.cy)};
}

BrushHandle HollowBrush() {
    // This is a stock object, so it is never deleted.
    return reinterpret_cast<BrushHandle>(GetStockObject(HOLLOW_BRUSH));
}

int SystemIconSize() {
    // Only the width metric is read; the icon height is not queried.
    return GetSystemMetrics(SM_CXICON);
}

}  // namespace window_backend
