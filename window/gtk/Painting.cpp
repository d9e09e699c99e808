// GTK backend: device contexts over cairo, the colour request a static text sends its dialog
// before it is drawn (the answer becomes the label's style), and the dialog's paint message
// after GTK has drawn it, over the client area and in client coordinates.
#include <cmath>
#include <cstdio>
#include <utility>

#include "window/gtk/GtkBackend.h"

using namespace gtk_backend;

// Empty type: a brush handle is only an address to compare, with no contents.
struct BrushTag {};

namespace {

// The one hollow brush; HollowBrush always hands out this address.
BrushTag g_hollowBrush;

// Six hex digits for the three components, e.g. red 255, green 128, blue 0 gives #ff8000; the
// seven characters and the terminator fill the buffer.
std::string CssColor(ColorValue color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", RedOf(color), GreenOf(color), BlueOf(color));
    return text;
}

// One provider per control, made on first use and added one level above application priority so
// its rules win; empty CSS, when the dialog chose nothing, drops earlier rules and the theme shows
// again.
void ApplyColors(NativeWindow& control, const AppliedColors& colors) {
    if (!control.colorStyle) {
        control.colorStyle = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(control.label),
                                       GTK_STYLE_PROVIDER(control.colorStyle),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    }
    std::string css;
    if (colors.custom) {
        css = "label { color: " + CssColor(colors.text) + "; background-color: " +
              (colors.opaqueBackground ? CssColor(colors.background) : std::string("transparent")) +
              "; }";
    }
    gtk_css_provider_load_from_data(control.colorStyle, css.c_str(), -1, nullptr);
    // Recorded so RequestColors can tell whether the next answer changes anything.
    control.colors = colors;
}

// Asks the dialog what colours control is drawn in, as the system asks before painting a static.
void RequestColors(NativeWindow& control, cairo_t* cairo) {
    // Needs control's parent; a dialog with no object attached is not asked, and the style stays
    // as it is.
    NativeWindow& dialog = *control.parent;
    if (!dialog.object) {
        return;
    }
    DeviceContextTag context{cairo, control.label};
    // The dialog sets colours through dc; on map cairo is null, so the colour setters work while
    // drawing calls through this context do nothing.
    CDC dc(&context);
    const Message request{wm::ctlColorStatic, reinterpret_cast<std::uintptr_t>(&context),
                          reinterpret_cast<std::intptr_t>(&control), control.object, &dc};
    AppliedColors wanted;
    // A nonzero reply means the dialog chose colours: read back what it set on the context; zero
    // leaves the default, non-custom colours.
    if (DeliverMessage(*dialog.object, request) != 0) {
        wanted.custom = true;
        wanted.text = context.textColor;
        wanted.opaqueBackground = context.backgroundMode == BackgroundMode::opaque;
        wanted.background = context.backgroundColor;
    }
    // Reloading CSS only on change leaves the style alone on ordinary redraws.
    if (!(wanted == control.colors)) {
        ApplyColors(control, wanted);
    }
}

gboolean OnStaticDraw(GtkWidget*, cairo_t* cairo, NativeWindow* control) {
    RequestColors(*control, cairo);
    return FALSE;
}

void OnStaticMap(GtkWidget*, NativeWindow* control) {
    // Asks as soon as the label is mapped, before any draw.
    RequestColors(*control, nullptr);
}

// Connected after GTK's handler, so the program paints over what GTK drew; the origin moves to the
// client area's corner and drawing is clipped to its size, so paint code uses client coordinates.
gboolean OnDialogDrawn(GtkWidget*, cairo_t* cairo, NativeWindow* dialog) {
    if (!dialog->object) {
        return FALSE;
    }
    GtkWidget* client = dialog->dialog->fixed;
    int left = 0, top = 0;
    gtk_widget_translate_coordinates(client, dialog->widget, 0, 0, &left, &top);
    cairo_save(cairo);
    cairo_translate(cairo, left, top);
    cairo_rectangle(cairo, 0, 0, gtk_widget_get_allocated_width(client),
                    gtk_widget_get_allocated_height(client));
    cairo_clip(cairo);
    DeviceContextTag context{cairo, client};
    // BeginPaintContext returns this context only while the paint message is delivered; the
    // earlier value comes back afterwards, so nested draws unwind.
    DeviceContextHandle outer = std::exchange(dialog->dialog->paintContext, &context);
    DeliverMessage(*dialog->object, Message{wm::paint, 0, 0, nullptr, nullptr});
    dialog->dialog->paintContext = outer;
    cairo_restore(cairo);
    return FALSE;
}

void SetSourceColor(cairo_t* cairo, ColorValue color) {
    // Components 0 to 255 are scaled to cairo's 0 to 1 range.
    cairo_set_source_rgb(cairo, RedOf(color) / 255.0, GreenOf(color) / 255.0,
                         BlueOf(color) / 255.0);
}

// One line of text in the font of the context's widget; null when the context has no widget. As
// with GDI, line breaks do not break the line and the text ends at a zero character; invalid
// UTF-8 shows replacement characters.
PangoLayout* TextLayout(const DeviceContextTag& dc, const std::string& text) {
    if (!dc.fontWidget) {
        return nullptr;
    }
    gchar* valid = g_utf8_make_valid(text.c_str(), -1);
    PangoLayout* layout = gtk_widget_create_pango_layout(dc.fontWidget, valid);
    g_free(valid);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    return layout;
}

}  // namespace

namespace gtk_backend {

void ConnectControlColors(NativeWindow& control) {
    g_signal_connect(control.label, "draw", G_CALLBACK(OnStaticDraw), &control);
    g_signal_connect(control.label, "map", G_CALLBACK(OnStaticMap), &control);
}

// Nulling the pointer makes a second call do nothing and lets ApplyColors make a fresh provider.
void ReleaseControlColors(NativeWindow& control) {
    if (control.colorStyle) {
        g_object_unref(std::exchange(control.colorStyle, nullptr));
    }
}

void ConnectDialogPaint(NativeWindow& dialog) {
    g_signal_connect_after(dialog.widget, "draw", G_CALLBACK(OnDialogDrawn), &dialog);
}

}  // namespace gtk_backend

namespace window_backend {

DeviceContextHandle BeginPaintContext(WindowHandle window) {
    return window->dialog ? window->dialog->paintContext : nullptr;
}

// Nothing to release: the context belongs to OnDialogDrawn's frame.
void EndPaintContext(WindowHandle, DeviceContextHandle) {}

// Setters here return the previous value and getters the current one; with no context they give 0
// or opaque.
ColorValue SetDeviceTextColor(DeviceContextHandle dc, ColorValue color) {
    return dc ? std::exchange(dc->textColor, color) : 0;
}

ColorValue SetDeviceBkColor(DeviceContextHandle dc, ColorValue color) {
    return dc ? std::exchange(dc->backgroundColor, color) : 0;
}

BackgroundMode SetDeviceBkMode(DeviceContextHandle dc, BackgroundMode mode) {
    return dc ? std::exchange(dc->backgroundMode, mode) : BackgroundMode::opaque;
}

ColorValue DeviceTextColor(DeviceContextHandle dc) {
    return dc ? dc->textColor : 0;
}

ColorValue DeviceBkColor(DeviceContextHandle dc) {
    return dc ? dc->backgroundColor : 0;
}

BackgroundMode DeviceBkMode(DeviceContextHandle dc) {
    return dc ? dc->backgroundMode : BackgroundMode::opaque;
}

// The icon at system icon size, unscaled, with its top-left corner at x, y; false without a cairo
// or an image.
bool DrawIconOnDevice(DeviceContextHandle dc, int x, int y, IconHandle icon) {
    GdkPixbuf* image = IconImage(icon, SystemIconSize());
    if (!dc || !dc->cairo || !image) {
        return false;
    }
    cairo_save(dc->cairo);
    gdk_cairo_set_source_pixbuf(dc->cairo, image, x, y);
    cairo_paint(dc->cairo);
    cairo_restore(dc->cairo);
    return true;
}

// Covers whole pixels from left/top up to but not including right/bottom: CRect(2, 3, 5, 7) fills
// 3 by 4 pixels.
void FillDeviceRect(DeviceContextHandle dc, const CRect& rect, ColorValue color) {
    if (!dc || !dc->cairo) {
        return;
    }
    cairo_save(dc->cairo);
    SetSourceColor(dc->cairo, color);
    cairo_rectangle(dc->cairo, rect.left, rect.top, rect.Width(), rect.Height());
    cairo_fill(dc->cairo);
    cairo_restore(dc->cairo);
}

ColorValue SetDevicePenColor(DeviceContextHandle dc, ColorValue color) {
    return dc ? std::exchange(dc->penColor, color) : 0;
}

void MoveDevicePosition(DeviceContextHandle dc, int x, int y) {
    if (dc) {
        dc->x = x;
        dc->y = y;
    }
}

void DrawDeviceLine(DeviceContextHandle dc, int x, int y) {
    if (!dc) {
        return;
    }
    // The current position moves even when nothing is drawn, and a zero length returns before the
    // division below.
    const int fromX = std::exchange(dc->x, x);
    const int fromY = std::exchange(dc->y, y);
    if (!dc->cairo || (fromX == x && fromY == y)) {
        return;
    }
    // Along pixel centres, moved back half a pixel along the line: it then covers its start
    // pixel whole and stops where its end pixel begins, as GDI's lines do.
    const double dx = x - fromX;
    const double dy = y - fromY;
    const double length = std::hypot(dx, dy);
    // Horizontal (0,0) to (4,0): shifts 0 and 0.5, so the line runs along row 0's centre from x 0
    // to 4 and covers pixels 0 to 3; leftward (4,0) to (0,0) shifts x by 1 and covers pixels 1 to
    // 4.
    const double shiftX = 0.5 - 0.5 * dx / length;
    const double shiftY = 0.5 - 0.5 * dy / length;
    cairo_save(dc->cairo);
    SetSourceColor(dc->cairo, dc->penColor);
    cairo_set_line_width(dc->cairo, 1);
    cairo_set_line_cap(dc->cairo, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(dc->cairo, fromX + shiftX, fromY + shiftY);
    cairo_line_to(dc->cairo, x + shiftX, y + shiftY);
    cairo_stroke(dc->cairo);
    cairo_restore(dc->cairo);
}

bool DrawDeviceText(DeviceContextHandle dc, int x, int y, const std::string& text) {
    PangoLayout* layout = dc && dc->cairo ? TextLayout(*dc, text) : nullptr;
    if (!layout) {
        return false;
    }
    cairo_save(dc->cairo);
    // Opaque mode first fills the layout's pixel box with the background colour; transparent mode
    // leaves what is under the text.
    if (dc->backgroundMode == BackgroundMode::opaque) {
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        SetSourceColor(dc->cairo, dc->backgroundColor);
        cairo_rectangle(dc->cairo, x, y, width, height);
        cairo_fill(dc->cairo);
    }
    SetSourceColor(dc->cairo, dc->textColor);
    cairo_move_to(dc->cairo, x, y);
    pango_cairo_show_layout(dc->cairo, layout);
    cairo_restore(dc->cairo);
    g_object_unref(layout);
    return true;
}

// Needs only a font widget, not a cairo, so it can measure in contexts that cannot draw; otherwise
// it returns an empty size.
CSize DeviceTextExtent(DeviceContextHandle dc, const std::string& text) {
    PangoLayout* layout = dc ? TextLayout(*dc, text) : nullptr;
    if (!layout) {
        return {};
    }
    CSize size;
    pango_layout_get_pixel_size(layout, &size.cx, &size.cy);
    g_object_unref(layout);
    return size;
}

BrushHandle HollowBrush() {
    return &g_hollowBrush;
}

}  // namespace window_backend
