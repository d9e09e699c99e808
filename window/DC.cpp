/*
 * Forwards each CDC call to the window backend with the context's handle. CPaintDC begins painting
 * its window when made and ends it when destroyed, so a paint handler draws between the two.
 */
#include "window/DC.h"

#include "window/WindowBackend.h"
#include "window/Wnd.h"

ColorValue CDC::SetTextColor(ColorValue color) {
    return window_backend::SetDeviceTextColor(m_hDC, color);
}

ColorValue CDC::SetBkColor(ColorValue color) {
    return window_backend::SetDeviceBkColor(m_hDC, color);
}

BackgroundMode CDC::SetBkMode(BackgroundMode mode) {
    return window_backend::SetDeviceBkMode(m_hDC, mode);
}

ColorValue CDC::GetTextColor() const {
    return window_backend::DeviceTextColor(m_hDC);
}

ColorValue CDC::GetBkColor() const {
    return window_backend::DeviceBkColor(m_hDC);
}

BackgroundMode CDC::GetBkMode() const {
    return window_backend::DeviceBkMode(m_hDC);
}

bool CDC::DrawIcon(int x, int y, IconHandle icon) {
    return window_backend::DrawIconOnDevice(m_hDC, x, y, icon);
}

void CDC::FillSolidRect(const CRect& rect, ColorValue color) {
    // A rect with no width or height, or with right or bottom before left or top, fills nothing.
    if (rect.Width() > 0 && rect.Height() > 0) {
        window_backend::FillDeviceRect(m_hDC, rect, color);
    }
}

ColorValue CDC::SetPenColor(ColorValue color) {
    return window_backend::SetDevicePenColor(m_hDC, color);
}

void CDC::MoveTo(int x, int y) {
    window_backend::MoveDevicePosition(m_hDC, x, y);
}

void CDC::LineTo(int x, int y) {
    window_backend::DrawDeviceLine(m_hDC, x, y);
}

bool CDC::TextOut(int x, int y, const std::string& text) {
    return window_backend::DrawDeviceText(m_hDC, x, y, text);
}

CSize CDC::GetTextExtent(const std::string& text) const {
    return window_backend::DeviceTextExtent(m_hDC, text);
}

// The window is kept so the destructor can end the paint on the same window.
CPaintDC::CPaintDC(CWnd* window)
    : CDC(window_backend::BeginPaintContext(window->m_hWnd)), m_window(window) {}

CPaintDC::~CPaintDC() {
    window_backend::EndPaintContext(m_window->m_hWnd, m_hDC);
}

BrushHandle GetHollowBrush() {
    return window_backend::HollowBrush();
}

// Every metric gives the backend's icon size.
int GetSystemMetric(SystemMetric) {
    return window_backend::SystemIconSize();
}
