// GTK backend: what dialogs and controls have in common: their objects, numbers, texts, enabled
// state and sizes.
#include <algorithm>

#include "window/gtk/GtkBackend.h"

using namespace gtk_backend;

namespace window_backend {

void SetWindowObject(WindowHandle window, CWnd* object) {
    window->object = object;
}

CWnd* WindowObject(WindowHandle window) {
    return window->object;
}

// Returns the first control with the id, in the order the dialog holds them; null for non-dialogs
// and unknown ids.
WindowHandle FindControl(WindowHandle dialog, int id) {
    if (!dialog->dialog) {
        return nullptr;
    }
    for (const auto& control : dialog->dialog->controls) {
        if (control->id == id) {
            return control.get();
        }
    }
    return nullptr;
}

WindowHandle ParentWindow(WindowHandle window) {
    return window->parent;
}

// Dialogs report 0 whatever their id field holds.
int ControlId(WindowHandle window) {
    return window->kind == WindowKind::dialog ? 0 : window->id;
}

void SetText(WindowHandle window, const std::string& text) {
    // Kept as given, with '&' and CRLF, so Text returns it unchanged; only the label sees the
    // converted form.
    window->text = text;
    switch (window->kind) {
        case WindowKind::dialog:
            gtk_window_set_title(GTK_WINDOW(window->widget), text.c_str());
            break;
        case WindowKind::staticText:
            // With staticNoPrefix, '&' shows as itself and no access key is made.
            if (window->style & template_style::staticNoPrefix) {
                gtk_label_set_text(GTK_LABEL(window->label), DisplayText(text).c_str());
                break;
            }
            [[fallthrough]];
        case WindowKind::pushButton:
        case WindowKind::groupBox:
            gtk_label_set_text_with_mnemonic(GTK_LABEL(window->label), MnemonicText(text).c_str());
            break;
        // These show no text; theirs is only stored.
        case WindowKind::staticIcon:
        case WindowKind::dropDownList:
        case WindowKind::progressBar:
            break;
    }
}

std::string Text(WindowHandle window) {
    return window->text;
}

void Enable(WindowHandle window, bool enable) {
    gtk_widget_set_sensitive(window->widget, enable);
}

bool IsEnabled(WindowHandle window) {
    return gtk_widget_get_sensitive(window->widget);
}

// False for controls and for a dialog not yet realized, which has no GdkWindow.
bool IsMinimised(WindowHandle window) {
    GdkWindow* shown =
        window->kind == WindowKind::dialog ? gtk_widget_get_window(window->widget) : nullptr;
    return shown && (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ICONIFIED);
}

CRect ClientRect(WindowHandle window) {
    // For a dialog, the fixed area that holds its controls rather than the whole window.
    GtkWidget* area = window->dialog ? window->dialog->fixed : window->widget;
    int width = 0, height = 0;
    // Before realization no allocation is set yet, so the requested size is used.
    if (gtk_widget_get_realized(area)) {
        width = gtk_widget_get_allocated_width(area);
        height = gtk_widget_get_allocated_height(area);
    } else {
        gtk_widget_get_size_request(area, &width, &height);
    }
    return CRect(0, 0, width, height);
}

CRect ControlRect(WindowHandle control) {
    // As the dialog placed it from its template, whether or not it is on the screen yet.
    int x = 0, y = 0, width = 0, height = 0;
    // Position comes from the child properties of the dialog's GtkFixed; the result's right and
    // bottom are one past the last pixel.
    gtk_container_child_get(GTK_CONTAINER(control->parent->dialog->fixed), control->widget, "x", &x,
                            "y", &y, nullptr);
    gtk_widget_get_size_request(control->widget, &width, &height);
    if (gtk_widget_get_realized(control->widget)) {
        width = gtk_widget_get_allocated_width(control->widget);
        height = gtk_widget_get_allocated_height(control->widget);
    }
    return CRect(x, y, x + width, y + height);
}

void PlaceControl(WindowHandle control, const CRect& rect) {
    // Size and position are set on the dialog's GtkFixed child; right and bottom are exclusive, so
    // rect (10, 10, 60, 30) gives 50 by 20.
    gtk_widget_set_size_request(control->widget, rect.Width(), rect.Height());
    gtk_fixed_move(GTK_FIXED(control->parent->dialog->fixed), control->widget, rect.left, rect.top);
    if (control->kind == WindowKind::staticText) {
        // Caps the label's natural width so a long text does not make the control wider than rect.
        KeepLabelWithin(control->label, rect.Width());
    }
}

void SetClientSize(WindowHandle dialog, int width, int height) {
    gtk_widget_set_size_request(dialog->dialog->fixed, width, height);
    // The window is not resizable by the user: it takes what its client area asks for.
    gtk_window_resize(GTK_WINDOW(dialog->widget), 1, 1);
}

int WrappedTextHeight(WindowHandle control, int width) {
    if (!control->label) {
        return 0;
    }
    // Measures the label's shown text, with access-key marks removed, wrapped at width pixels by
    // word and otherwise by character; controls without a label give 0.
    PangoLayout* layout = gtk_widget_create_pango_layout(
        control->label, gtk_label_get_text(GTK_LABEL(control->label)));
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    int height = 0;
    pango_layout_get_pixel_size(layout, nullptr, &height);
    g_object_unref(layout);
    return height;
}

void Redraw(WindowHandle window) {
    gtk_widget_queue_draw(window->widget);
}

}  // namespace window_backend

namespace gtk_backend {

void KeepLabelWithin(GtkWidget* label, int width) {
    // GTK sizes a label by characters of the font's average width, as GtkLabel measures them.
    PangoContext* context = gtk_widget_get_pango_context(label);
    PangoFontMetrics* metrics = pango_context_get_metrics(
        context, pango_context_get_font_description(context), pango_context_get_language(context));
    const int charWidth = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                   pango_font_metrics_get_approximate_digit_width(metrics));
    pango_font_metrics_unref(metrics);
    // E.g. width 120 and an 8-pixel character (8 * PANGO_SCALE) gives 15 characters; a zero metric
    // gives 1, and taking the wider of the two metrics errs toward fewer characters.
    const int chars = charWidth > 0 ? width * PANGO_SCALE / charWidth : 1;
    gtk_label_set_max_width_chars(GTK_LABEL(label), std::max(1, chars));
}

}  // namespace gtk_backend
