// The link label on the main template: blue text on the dialog's own background, the hand
// cursor under the pointer, and one opening of the promotional address per click or double click.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "res/resource.h"
#include "tests/window/gtk/support/GtkTestSupport.h"
#include "ui/LinkLabel.h"
#include "window/Cursor.h"
#include "window/Dialog.h"
#include "window/Shell.h"
#include "window/gtk/GtkBackend.h"

using namespace gtk_test;

namespace {

// The main template with the link label bound and its clicks opening the address, as the main
// dialog has them.
class LinkDialog : public CDialog {
  public:
    // With bindLink false, IDC_LINK is never attached to m_link and stays the template's own
    // static, which the cursor test uses as its contrast case.
    explicit LinkDialog(bool bindLink = true) : CDialog(IDD_MAIN), m_bindLink(bindLink) {}
    void DoDataExchange(CDataExchange* pDX) override {
        if (m_bindLink) {
            DDX_Control(pDX, IDC_LINK, m_link);
        }
    }
    CLinkLabel m_link;

  protected:
    // Each STN_CLICKED from IDC_LINK calls ShellOpen once, so the click test can count exactly one
    // entry in launches.launched per gesture.
    void OnLinkClicked() { ShellOpen(kPromotionUrl); }
    DECLARE_MESSAGE_MAP()

  private:
    bool m_bindLink;
};

BEGIN_MESSAGE_MAP(LinkDialog, CDialog)
    ON_STN_CLICKED(IDC_LINK, &LinkDialog::OnLinkClicked)
END_MESSAGE_MAP()

class LinkLabelTest : public ::testing::Test {
  protected:
    void SetUp() override { StartWindowSystem(); }
};

struct Pixel {
    int red, green, blue;
    // The defaulted comparison checks all three channels, so a pixel counts as background only
    // when red, green and blue all match.
    bool operator==(const Pixel&) const = default;
};

class Picture {
  public:
    // The window is drawn once into an offscreen RGB24 image the size of its allocation, so every
    // later At reads the same captured frame.
    explicit Picture(GtkWidget* window)
        : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24,
                                               gtk_widget_get_allocated_width(window),
                                               gtk_widget_get_allocated_height(window))) {
        cairo_t* cairo = cairo_create(m_surface);
        gtk_widget_draw(window, cairo);
        cairo_destroy(cairo);
        // Cairo needs the surface flushed before its raw data is read directly in At.
        cairo_surface_flush(m_surface);
    }
    // The picture owns its surface, and copying is deleted, so the surface is destroyed exactly
    // once.
    ~Picture() { cairo_surface_destroy(m_surface); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // The pixel's offset is y rows of stride bytes plus 4 bytes per pixel, and x and y must lie
    // inside the image because nothing checks them; RGB24 keeps red in bits 16 to 23, green in 8
    // to 15 and blue in 0 to 7, so the value 0x000000FF gives {0, 0, 255}.
    Pixel At(int x, int y) const {
        const unsigned char* data = cairo_image_surface_get_data(m_surface);
        const auto value = *reinterpret_cast<const std::uint32_t*>(
            data + y * cairo_image_surface_get_stride(m_surface) + x * 4);
        return Pixel{static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                     static_cast<int>(value & 0xFF)};
    }

  private:
    cairo_surface_t* m_surface;
};

// The test reads these coordinates straight out of the dialog's picture.
GdkRectangle AllocationOf(GtkWidget* widget) {
    GdkRectangle place;
    gtk_widget_get_allocation(widget, &place);
    return place;
}

}  // namespace

TEST_F(LinkLabelTest, BlueTextOnTheDialogsOwnBackground) {
    LinkDialog dialog;
    RunDialog(dialog, [&] {
        GtkWidget* window = WidgetOf(dialog.m_hWnd);
        GtkWidget* link = LabelOf(dialog.m_link.m_hWnd);
        // GdkRGBA channels run from 0 to 1, so the condition waits until the link is mapped and
        // its style colour is pure blue before anything is drawn.
        ASSERT_TRUE(PumpUntil([&] {
            GdkRGBA color;
            GtkStyleContext* style = gtk_widget_get_style_context(link);
            gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
            return gtk_widget_get_mapped(link) && color.red == 0 && color.green == 0 &&
                   color.blue == 1;
        }));
        PumpPending();
        const Picture picture(window);
        const Pixel background = picture.At(2, 2);  // the dialog's, where there is no control

        // Inside the link: the dialog's background, and ink that is blue (antialiased onto it).
        const GdkRectangle place = AllocationOf(link);
        // Starting at the background, darkest is replaced by any ink pixel with less red, so it
        // ends as the pixel with the least red, the core of a stroke.
        Pixel darkest = background;
        int inked = 0;
        for (int y = place.y; y < place.y + place.height; ++y) {
            for (int x = place.x; x < place.x + place.width; ++x) {
                const Pixel pixel = picture.At(x, y);
                if (pixel == background) {
                    continue;
                }
                ++inked;
                if (pixel.red < darkest.red) {
                    darkest = pixel;
                }
                // Blending blue onto a background whose red and green are close shifts red and
                // green together, so (100, 101, 230) passes and (100, 140, 230) fails.
                EXPECT_LE(std::abs(pixel.red - pixel.green), 2) << x << "," << y;
                if (pixel.red < 128) {
                    EXPECT_GT(pixel.blue, 200) << x << "," << y;  // dark in red and green: blue
                }
            }
        }
        // The strokes' cores: red and green almost gone, blue at full strength (0, 0, 255).
        EXPECT_GT(inked, 100);
        EXPECT_LE(darkest.red, 64);
        EXPECT_GE(darkest.blue, 250);
        // Two pixels in from the right edge, halfway down, the label must show plain dialog
        // background, with no fill of its own and no ink.
        EXPECT_EQ(picture.At(place.x + place.width - 2, place.y + place.height / 2), background);

        // Another static keeps the theme's dark, not blue, text.
        const GdkRectangle status = AllocationOf(LabelOf(dialog.GetDlgItem(IDC_STATUS)->m_hWnd));
        // This starts at the largest possible sum, 765, so the first pixel always lowers it.
        int darkestText = 255 * 3;
        for (int y = status.y; y < status.y + status.height; ++y) {
            for (int x = status.x; x < status.x + status.width; ++x) {
                const Pixel pixel = picture.At(x, y);
                darkestText = std::min(darkestText, pixel.red + pixel.green + pixel.blue);
                // Blue may exceed red by at most 20 anywhere in the status text, so its ink is not
                // tinted blue.
                EXPECT_LE(pixel.blue - pixel.red, 20) << x << "," << y;
            }
        }
        // A sum under 300, such as (90, 90, 90) at 270, shows that the status label has dark ink
        // at all.
        EXPECT_LT(darkestText, 300);
        dialog.EndDialog(IDCANCEL);
    });
}

TEST_F(LinkLabelTest, HandCursorWhileThePointerIsOverTheLink) {
    // The body runs twice, first with the link label bound and then with the bare static.
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "the link label" : "a plain static with the notify style");
        LinkDialog dialog(bound);
        RunDialog(dialog, [&] {
            GtkWidget* window = WidgetOf(dialog.m_hWnd);
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }));
            GtkWidget* link = WidgetOf(dialog.GetDlgItem(IDC_LINK)->m_hWnd);
            GdkWindow* input = InputWindowOf(link);
            ASSERT_NE(input, gtk_widget_get_window(window))
                << "the link takes pointer input itself";
            GdkCursor* hand =
                reinterpret_cast<GdkCursor*>(LoadStandardCursor(StandardCursor::hand));
            ASSERT_NE(hand, nullptr);
            gdk_window_set_cursor(input, hand);  // whatever it showed before: the request decides

            // Because the hand was set beforehand, the unbound case passes only if entering the
            // link clears the cursor back to nullptr.
            SendEnter(link);
            ASSERT_TRUE(PumpUntil(
                [&] { return gdk_window_get_cursor(input) == (bound ? hand : nullptr); }));
            // A nullptr cursor on the dialog's own window means the hand was set only on the
            // link's input window.
            EXPECT_EQ(gdk_window_get_cursor(gtk_widget_get_window(window)), nullptr)
                << "the rest of the dialog keeps its cursor";
            dialog.EndDialog(IDCANCEL);
        });
    }
}

TEST_F(LinkLabelTest, OneOpeningPerClickAndPerDoubleClick) {
    const std::string address = kPromotionUrl;
    // rfind with a start position of 0 can only match at the very beginning, so this is a
    // starts-with check.
    EXPECT_EQ(address.rfind("http://", 0), 0u);
    EXPECT_NE(address.find(".example.com/"), std::string::npos) << "a reserved example domain";

    LaunchRecorder launches;
    LinkDialog dialog;
    RunDialog(dialog, [&] {
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(WidgetOf(dialog.m_hWnd)); }));
        GtkWidget* link = WidgetOf(dialog.m_link.m_hWnd);
        Click(link, 1000);
        // Each gesture is followed by a wait for exactly one more launch, so a double click that
        // opened the address twice would fail the next wait.
        ASSERT_TRUE(PumpUntil([&] { return launches.launched.size() == 1; }));
        DoubleClick(link, 5000);
        ASSERT_TRUE(PumpUntil([&] { return launches.launched.size() == 2; }));
        Click(link, 9000);
        ASSERT_TRUE(PumpUntil([&] { return launches.launched.size() == 3; }));
        // The condition never holds, so this only pumps events for 50 ms, letting any late extra
        // launch land before the list is compared.
        PumpUntil([] { return false; }, 50ms);
        EXPECT_EQ(launches.launched, std::vector<std::string>(3, kPromotionUrl));
        dialog.EndDialog(IDCANCEL);
    });
}
