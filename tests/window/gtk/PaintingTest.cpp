// Painting on a dialog's client area from its paint handler: fills and lines on exactly their
// pixels, text in the dialog's font inside the extent measured for it, in the context's colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "res/resource.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "window/DC.h"
#include "window/Dialog.h"

using namespace gtk_test;

namespace {

constexpr ColorValue kCanvas = RgbColor(255, 255, 255);
constexpr ColorValue kFill = RgbColor(0x20, 0x90, 0x40);
constexpr ColorValue kPen = RgbColor(0xC0, 0x10, 0x70);
constexpr ColorValue kText = RgbColor(0x20, 0x20, 0x80);
constexpr ColorValue kTextBackground = RgbColor(0xF0, 0xE0, 0x20);

constexpr CRect kFilled(10, 10, 40, 30);
constexpr CRect kInverted(270, 30, 260, 10);
const std::string kSample = "Vexlorn 测试 Ag";
constexpr int kTransparentTextX = 10, kOpaqueTextX = 150, kTextY = 44;

struct Point {
    int x, y;
    auto operator<=>(const Point&) const = default;
};

// A path of lines: the first point is where MoveTo goes, each further one a LineTo; the pixels
// the path covers, as CDC documents them.
struct LinePath {
    const char* name;
    std::vector<Point> points;
    std::set<Point> covered;
};

std::set<Point> Row(int y, int fromX, int toX) {
    std::set<Point> row;
    for (int x = fromX; x <= toX; ++x) {
        row.insert({x, y});
    }
    return row;
}

std::set<Point> Column(int x, int fromY, int toY) {
    std::set<Point> column;
    for (int y = fromY; y <= toY; ++y) {
        column.insert({x, y});
    }
    return column;
}

std::set<Point> Joined(std::set<Point> a, const std::set<Point>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

const std::vector<LinePath> kPaths = {
    {"rightwards", {{50, 10}, {80, 10}}, Row(10, 50, 79)},
    {"leftwards", {{80, 16}, {50, 16}}, Row(16, 51, 80)},
    {"downwards", {{90, 10}, {90, 30}}, Column(90, 10, 29)},
    {"upwards", {{96, 30}, {96, 10}}, Column(96, 11, 30)},
    {"on from where the last line ended",
     {{104, 10}, {124, 10}, {124, 30}},
     Joined(Row(10, 104, 123), Column(124, 10, 29))},
    {"of no length", {{130, 20}, {130, 20}}, {}},
};

class PaintedDialog : public CDialog {
  public:
    PaintedDialog() : CDialog(IDD_ABOUT) {}

    std::vector<ColorValue> penColorsBefore;
    CSize sampleExtent;
    bool textDrawn = false;

  protected:
    void OnPaint() {
        CPaintDC dc(this);
        CRect client;
        GetClientRect(&client);
        dc.FillSolidRect(client, kCanvas);
        dc.FillSolidRect(kFilled, kFill);
        dc.FillSolidRect(kInverted, kFill);

        penColorsBefore.clear();
        penColorsBefore.push_back(dc.SetPenColor(kPen));
        for (const LinePath& path : kPaths) {
            dc.MoveTo(path.points[0].x, path.points[0].y);
            for (std::size_t i = 1; i < path.points.size(); ++i) {
                dc.LineTo(path.points[i].x, path.points[i].y);
            }
        }
        penColorsBefore.push_back(dc.SetPenColor(kPen));

        sampleExtent = dc.GetTextExtent(kSample);
        dc.SetTextColor(kText);
        dc.SetBkMode(BackgroundMode::transparent);
        textDrawn = dc.TextOut(kTransparentTextX, kTextY, kSample);
        dc.SetBkMode(BackgroundMode::opaque);
        dc.SetBkColor(kTextBackground);
        textDrawn = dc.TextOut(kOpaqueTextX, kTextY, kSample) && textDrawn;
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(PaintedDialog, CDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

// The pixels of the client area once the dialog has painted it; whileShown runs after that,
// before the dialog ends.
ClientPixels Paint(PaintedDialog& dialog, const std::function<void()>& whileShown = {}) {
    std::optional<ClientPixels> pixels;
    RunDialog(dialog, [&] {
        EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(dialog.m_hWnd)); }));
        pixels.emplace(dialog.m_hWnd);
        if (whileShown) {
            whileShown();
        }
        dialog.EndDialog(IDOK);
    });
    return std::move(*pixels);
}

// How much of color an antialiased pixel over background holds, from 0 (none) to 1; nothing when
// pixel is no mix of the two.
std::optional<double> ShareOf(ColorValue color, ColorValue pixel, ColorValue background) {
    using Channel = std::uint8_t (*)(ColorValue);
    const Channel channels[] = {&RedOf, &GreenOf, &BlueOf};
    double product = 0, norm = 0;
    for (const Channel channel : channels) {
        const double span = channel(color) - channel(background);
        product += (channel(pixel) - channel(background)) * span;
        norm += span * span;
    }
    const double share = product / norm;
    for (const Channel channel : channels) {
        const double mixed = channel(background) + share * (channel(color) - channel(background));
        if (std::abs(channel(pixel) - mixed) > 3) {
            return std::nullopt;
        }
    }
    return share;
}

class PaintingTest : public ::testing::Test {
  protected:
    void SetUp() override { StartWindowSystem(); }
};

}  // namespace

TEST_F(PaintingTest, FillsCoverTheirRectangleExactly) {
    PaintedDialog dialog;
    const ClientPixels pixels = Paint(dialog);
    ASSERT_GE(pixels.Width(), kOpaqueTextX + 120);
    for (int y = kFilled.top - 1; y <= kFilled.bottom; ++y) {
        for (int x = kFilled.left - 1; x <= kFilled.right; ++x) {
            const bool inside =
                x >= kFilled.left && x < kFilled.right && y >= kFilled.top && y < kFilled.bottom;
            ASSERT_EQ(pixels.At(x, y), inside ? kFill : kCanvas) << x << ", " << y;
        }
    }
    for (int y = kInverted.bottom - 1; y <= kInverted.top; ++y) {
        for (int x = kInverted.right - 1; x <= kInverted.left; ++x) {
            ASSERT_EQ(pixels.At(x, y), kCanvas)
                << "an inverted rectangle filled " << x << ", " << y;
        }
    }
}

TEST_F(PaintingTest, LinesCoverTheirStartAndStopShortOfTheirEndInThePenColour) {
    PaintedDialog dialog;
    const ClientPixels pixels = Paint(dialog);
    EXPECT_EQ(dialog.penColorsBefore, (std::vector<ColorValue>{RgbColor(0, 0, 0), kPen}));
    for (const LinePath& path : kPaths) {
        int left = path.points[0].x, top = path.points[0].y;
        int right = left, bottom = top;
        for (const Point& point : path.points) {
            left = std::min(left, point.x);
            top = std::min(top, point.y);
            right = std::max(right, point.x);
            bottom = std::max(bottom, point.y);
        }
        for (int y = top - 1; y <= bottom + 1; ++y) {
            for (int x = left - 1; x <= right + 1; ++x) {
                const ColorValue expected = path.covered.contains({x, y}) ? kPen : kCanvas;
                ASSERT_EQ(pixels.At(x, y), expected) << path.name << ": " << x << ", " << y;
            }
        }
    }
}

// Inside the extent GetTextExtent gives, placed at the text's position, every pixel mixes the text
// colour with what is behind the text (the background colour when it is opaque), and well-inked
// pixels are there; around the extent nothing is touched.
TEST_F(PaintingTest, TextFillsItsExtentAtItsPositionInTheContextsColours) {
    PaintedDialog dialog;
    const ClientPixels pixels = Paint(dialog);
    ASSERT_TRUE(dialog.textDrawn);
    const CSize extent = dialog.sampleExtent;
    ASSERT_GT(extent.cx, 0);
    ASSERT_GT(extent.cy, 0);
    ASSERT_LT(kTransparentTextX + extent.cx + 4, kOpaqueTextX);

    struct Case {
        const char* name;
        int x;
        ColorValue background;
    } cases[] = {
        {"transparent", kTransparentTextX, kCanvas},
        {"opaque", kOpaqueTextX, kTextBackground},
    };
    for (const Case& c : cases) {
        int inked = 0;
        double darkest = 0;
        for (int y = kTextY - 4; y < kTextY + extent.cy + 4; ++y) {
            for (int x = c.x - 4; x < c.x + extent.cx + 4; ++x) {
                const bool inside =
                    x >= c.x && x < c.x + extent.cx && y >= kTextY && y < kTextY + extent.cy;
                const ColorValue pixel = pixels.At(x, y);
                if (!inside) {
                    ASSERT_EQ(pixel, kCanvas) << c.name << ": " << x << ", " << y;
                    continue;
                }
                const std::optional<double> share = ShareOf(kText, pixel, c.background);
                ASSERT_TRUE(share)
                    << c.name << ": " << std::hex << pixel << " at " << std::dec << x << ", " << y;
                inked += *share > 0.5;
                darkest = std::max(darkest, *share);
            }
        }
        EXPECT_GT(inked, 20) << c.name;
        EXPECT_GT(darkest, 0.8) << c.name;
    }
}

// The text's extent is that of the same text in the dialog's controls' font.
TEST_F(PaintingTest, TextIsMeasuredInTheDialogsFont) {
    PaintedDialog dialog;
    CSize expected;
    Paint(dialog, [&] {
        // The OK button's label is in the dialog's font, which is not GTK's own.
        PangoLayout* layout = gtk_widget_create_pango_layout(
            LabelOf(dialog.GetDlgItem(IDOK)->m_hWnd), kSample.c_str());
        pango_layout_get_pixel_size(layout, &expected.cx, &expected.cy);
        g_object_unref(layout);
    });
    EXPECT_EQ(dialog.sampleExtent, expected);
}
