// Device contexts: where a window paints, and what a colour request records for a control.
#pragma once

#include <string>

#include "window/WindowTypes.h"

class CWnd;

enum class BackgroundMode { transparent = 1, opaque = 2 };

class CDC {
  public:
    explicit CDC(DeviceContextHandle handle) : m_hDC(handle) {}
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    virtual ~CDC() = default;

    DeviceContextHandle GetSafeHdc() const { return m_hDC; }

    // Each returns the value set before.
    ColorValue SetTextColor(ColorValue color);
    ColorValue SetBkColor(ColorValue color);
    BackgroundMode SetBkMode(BackgroundMode mode);
    ColorValue GetTextColor() const;
    ColorValue GetBkColor() const;
    BackgroundMode GetBkMode() const;

    // Draws icon at its system size with its top left corner at (x, y).
    bool DrawIcon(int x, int y, IconHandle icon);

    // Coordinates are pixels of the window's client area.

    // Fills rect (right and bottom exclusive) with color; an empty rect fills nothing.
    void FillSolidRect(const CRect& rect, ColorValue color);

    // Lines are 1 pixel wide, in the pen colour (black until set); returns the colour before.
    ColorValue SetPenColor(ColorValue color);
    void MoveTo(int x, int y);
    // A line from the current position to (x, y), which becomes the current position. As with
    // GDI the line covers its start pixel and stops short of (x, y): from (2, 5) to (6, 5) it
    // covers x = 2..5 of row 5, from (6, 5) to (2, 5) it covers x = 3..6.
    void LineTo(int x, int y);

    // Draws one line of UTF-8 text in the window's own font (a dialog's template font), its
    // extent's top left corner at (x, y), in the text colour; in the opaque background mode the
    // whole extent is first filled with the background colour.
    bool TextOut(int x, int y, const std::string& text);
    // The width and height in pixels that TextOut gives text.
    CSize GetTextExtent(const std::string& text) const;

  protected:
    DeviceContextHandle m_hDC;
};

// The device context of the paint in progress on a window, for its paint handler.
class CPaintDC : public CDC {
  public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;

  private:
    CWnd* m_window;
};

// The stock brush that paints nothing.
BrushHandle GetHollowBrush();

enum class SystemMetric { iconWidth, iconHeight };
int GetSystemMetric(SystemMetric metric);
