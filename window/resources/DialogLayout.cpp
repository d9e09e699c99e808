/*
 * Converts dialog units to pixels with rounded scaling and picks where a window goes on the
 * screen, centred over an owner or beside it. Both placement functions end in KeptInside, which
 * pulls a span back into the work area and favours the area's start when the span is bigger than
 * the area.
 */
#include "window/resources/DialogLayout.h"

#include <algorithm>
#include <cstdint>

int AverageCharWidth(int sampleWidth) {
    // The sample has 52 letters, so sampleWidth / 26 is twice the average; adding 1 and halving
    // rounds half up, e.g. 390 gives 15, then 16 / 2 = 8 (7.5 rounded up).
    return (sampleWidth / 26 + 1) / 2;
}

int ScaleRounded(int number, int numerator, int denominator) {
    std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    std::int64_t divisor = denominator;
    // Moving the sign onto the product keeps the divisor positive, so adding divisor / 2 always
    // rounds the magnitude.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // The 64-bit product keeps large ints from overflowing; e.g. (5, 3, 4): 15 + 2 = 17, / 4 gives
    // 4 for 3.75, and (-6, 1, 4) gives -2 for -1.5.
    const std::int64_t magnitude = ((product < 0 ? -product : product) + divisor / 2) / divisor;
    return static_cast<int>(product < 0 ? -magnitude : magnitude);
}

// For example, with base {8, 16}, a left of 10 becomes 20 pixels and a top of 10 becomes 20
// pixels.
CRect DialogUnitsToPixels(const CRect& dialogUnits, DialogBaseUnits base) {
    return CRect(
        ScaleRounded(dialogUnits.left, base.cx, 4), ScaleRounded(dialogUnits.top, base.cy, 8),
        ScaleRounded(dialogUnits.right, base.cx, 4), ScaleRounded(dialogUnits.bottom, base.cy, 8));
}

namespace {

int CentredStart(int size, int areaStart, int areaSize) {
    return areaStart + (areaSize - size) / 2;
}

int KeptInside(int start, int size, int areaStart, int areaSize) {
    // The minimum is taken first, so a span wider than the area ends at areaStart; e.g. area
    // 0–1000 and width 300: start 800 becomes 700.
    start = std::min(start, areaStart + areaSize - size);
    return std::max(start, areaStart);
}

}  // namespace

CRect CentredWindowRect(int width, int height, const CRect* owner, const CRect& workArea) {
    const CRect& over = owner ? *owner : workArea;
    int left = CentredStart(width, over.left, over.Width());
    int top = CentredStart(height, over.top, over.Height());
    left = KeptInside(left, width, workArea.left, workArea.Width());
    top = KeptInside(top, height, workArea.top, workArea.Height());
    return CRect(left, top, left + width, top + height);
}

CRect BesideWindowRect(int width, int height, const CRect& owner, const CRect& workArea) {
    int left = owner.right;
    // For example, with work area 0–1920, owner 1500–1800 and width 400, 2200 is past the edge, so
    // left becomes 1100.
    if (left + width > workArea.right) left = owner.left - width;
    if (left < workArea.left) left = workArea.right - width;
    left = KeptInside(left, width, workArea.left, workArea.Width());
    const int top = KeptInside(owner.top, height, workArea.top, workArea.Height());
    return CRect(left, top, left + width, top + height);
}
