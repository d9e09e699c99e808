// GTK backend: dialogs from templates (a GtkWindow with a GtkFixed client area and the controls
// at their template positions, in template order), their placement and their modal loops.
#include <charconv>
#include <stdexcept>

#include "window/gtk/GtkBackend.h"
#include "window/resources/Resources.h"

using namespace gtk_backend;
namespace ts = template_style;

namespace {

// Builds dialogs from the program's dialog templates and runs them. CreateDialogWindow looks up a
// template, BuildDialog sets up a toplevel GtkWindow whose client area is a GtkFixed sized from
// dialog units, and MakeControl turns each control template into a widget placed at its converted
// pixel position, in template order. The dialog's NativeWindow record owns its controls through
// DialogParts, and every widget made here carries a pointer back to its record under the
// "native-window" key. ShowDialog and ShowDialogBeside place a built dialog within a monitor's
// work area; RunModalLoop blocks in the dialog's own GMainLoop until EndModalLoop quits it, and
// DestroyDialogWindow takes back and frees the record.
GtkWidget* MakeLabel(const NativeWindow& control, float xalign) {
    // The label is created empty so that one of the two routes below can set its text.
    GtkWidget* label = gtk_label_new(nullptr);
    // With the no-prefix style an & stays a literal character and DisplayText only converts line
    // breaks; otherwise MnemonicText turns the marked character into the label's access key.
    if (control.style & ts::staticNoPrefix) {
        gtk_label_set_text(GTK_LABEL(label), DisplayText(control.text).c_str());
    } else {
        gtk_label_set_text_with_mnemonic(GTK_LABEL(label), MnemonicText(control.text).c_str());
    }
    gtk_label_set_xalign(GTK_LABEL(label), xalign);
    // A yalign of 0 keeps the text at the top of the control's rectangle instead of centring it
    // vertically.
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // Word-char wrapping breaks at word boundaries and falls back to breaking inside a word that
    // is wider than the line.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    return label;
}

void MakeButton(NativeWindow& control) {
    // Only the low bits choose the button type; other bits such as multi-line are tested on their
    // own. For example, style 0x2001 gives type 0x0001, a default push button whose label also
    // wraps.
    const std::uint32_t type = control.style & ts::buttonTypeMask;
    if (type == ts::pushButton || type == ts::defPushButton) {
        control.kind = WindowKind::pushButton;
        control.widget = gtk_button_new_with_mnemonic(MnemonicText(control.text).c_str());
        // The mnemonic button's child is the GtkLabel that holds its text; keeping it in
        // control.label lets the wrap settings below reach it.
        control.label = gtk_bin_get_child(GTK_BIN(control.widget));
        if (control.style & ts::buttonMultiLine) {
            gtk_label_set_line_wrap(GTK_LABEL(control.label), TRUE);
            gtk_label_set_justify(GTK_LABEL(control.label), GTK_JUSTIFY_CENTER);
        }
        // Only a default push button may become the window's default widget; MakeControl then
        // makes it the default.
        gtk_widget_set_can_default(control.widget, type == ts::defPushButton);
    } else if (type == ts::groupBox) {
        control.kind = WindowKind::groupBox;
        control.widget = gtk_frame_new(nullptr);
        // The group box's caption is a separate label set as the frame's label widget, so
        // control.label points at it and not at the frame.
        control.label = gtk_label_new_with_mnemonic(MnemonicText(control.text).c_str());
        gtk_frame_set_label_widget(GTK_FRAME(control.widget), control.label);
    } else {
        // Any other button type ends the whole build; CreateDialogWindow destroys the half-built
        // window and rethrows.
        throw std::runtime_error("unsupported button style " + std::to_string(type));
    }
}

void MakeStatic(NativeWindow& control, IconHandle icon, int& width, int& height) {
    const std::uint32_t type = control.style & ts::staticTypeMask;
    if (type == ts::staticIcon) {
        // An icon control takes the size of its icon.
        control.kind = WindowKind::staticIcon;
        // width and height are out parameters: they replace the template's size, so the size
        // request in MakeControl uses the icon size.
        width = height = window_backend::SystemIconSize();
        // IconImage gives the narrowest image at least this wide, or the widest one; a null icon
        // yields no image, and the control is then an empty GtkImage.
        GdkPixbuf* image = IconImage(icon, width);
        control.widget = image ? gtk_image_new_from_pixbuf(image) : gtk_image_new();
        // Start alignment keeps the image at the top left when the widget is given more room than
        // the image needs.
        gtk_widget_set_halign(control.widget, GTK_ALIGN_START);
        gtk_widget_set_valign(control.widget, GTK_ALIGN_START);
    } else if (type == ts::staticLeft || type == ts::staticCenter || type == ts::staticRight) {
        control.kind = WindowKind::staticText;
        // For example, staticCenter gives an xalign of 0.5 and staticRight gives 1.0.
        const float xalign = type == ts::staticLeft ? 0.0f : type == ts::staticCenter ? 0.5f : 1.0f;
        control.label = MakeLabel(control, xalign);
        if (control.style & ts::staticNotify) {
            // Only a static that reports clicks takes pointer input, on a window of its own.
            control.widget = gtk_event_box_new();
            // With no visible window of its own the event box draws nothing, so the label looks
            // the same, yet the box still receives the button and motion events that
            // ConnectControlInput asks for.
            gtk_event_box_set_visible_window(GTK_EVENT_BOX(control.widget), FALSE);
            gtk_container_add(GTK_CONTAINER(control.widget), control.label);
        } else {
            // Without the notify style the widget and the label are the same object.
            control.widget = control.label;
        }
    } else {
        throw std::runtime_error("unsupported static style " + std::to_string(type));
    }
}

std::unique_ptr<NativeWindow> MakeControl(const ControlTemplate& source, IconHandle icon,
                                          NativeWindow& dialog) {
    // The record is filled in here and returned to BuildDialog, which keeps it in the dialog's
    // controls.
    auto control = std::make_unique<NativeWindow>();
    control->id = source.id;
    control->style = source.style;
    control->text = source.text;
    control->parent = &dialog;
    // The template rectangle is converted with base units measured for the dialog's font, so
    // BuildDialog must set baseUnits before it makes any control.
    const CRect rect =
        DialogUnitsToPixels(CRect(source.x, source.y, source.x + source.cx, source.y + source.cy),
                            dialog.dialog->baseUnits);
    int width = rect.Width();
    int height = rect.Height();
    if (source.windowClass == "Button") {
        MakeButton(*control);
    } else if (source.windowClass == "Static") {
        MakeStatic(*control, icon, width, height);
    } else if (source.windowClass == "ComboBox" &&
               (source.style & ts::comboTypeMask) == ts::comboDropDownList &&
               !(source.style & ts::comboSort)) {
        // The template's height is that of the dropped list; the box itself is one line high.
        control->kind = WindowKind::dropDownList;
        // Only an unsorted drop-down list gets here; a sorted one or any other combo type falls
        // through to the exception below.
        control->widget = gtk_combo_box_text_new();
        // Enabled and focusable also while it is empty, as the program fills it later.
        gtk_combo_box_set_button_sensitivity(GTK_COMBO_BOX(control->widget), GTK_SENSITIVITY_ON);
        // A height of -1 leaves the height to the widget's natural size, while the width stays as
        // the template gives it.
        height = -1;
    } else if (source.windowClass == "msctls_progress32") {
        control->kind = WindowKind::progressBar;
        control->widget = gtk_progress_bar_new();
        // Centring it vertically keeps a template rectangle taller than the bar from stretching
        // the bar.
        gtk_widget_set_valign(control->widget, GTK_ALIGN_CENTER);
    } else {
        // The message names the template statement and class, so that the unsupported control can
        // be found in the resources.
        throw std::runtime_error("unsupported control " + source.statement + " of class " +
                                 source.windowClass);
    }
    // For a notify static the size request goes to the event box, the outer widget, and not to the
    // label.
    gtk_widget_set_size_request(control->widget, width, height);
    gtk_widget_set_sensitive(control->widget, !(source.style & ts::disabled));
    // Positions are pixels relative to the fixed, and controls are added in template order, the
    // order ControlWithFocus and tab movement walk.
    gtk_fixed_put(GTK_FIXED(dialog.dialog->fixed), control->widget, rect.left, rect.top);
    if (control->kind == WindowKind::staticText) {
        // This comes after the size request: the label is held to the control's width, so long
        // text wraps instead of widening the fixed and the dialog.
        KeepLabelWithin(control->label, width);
    }
    if (control->kind == WindowKind::pushButton &&
        (source.style & ts::buttonTypeMask) == ts::defPushButton) {
        // Enter with no push button focused falls back to this default button.
        gtk_window_set_default(GTK_WINDOW(dialog.widget), control->widget);
    }
    // Controls without the visible bit are created but stay hidden; show_all also shows the label
    // inside a button or an event box.
    if (source.style & ts::visible) {
        gtk_widget_show_all(control->widget);
    }
    // The record outlives this widget: DestroyDialogWindow destroys the window before the record
    // is freed.
    g_object_set_data(G_OBJECT(control->widget), "native-window", control.get());
    // Handlers get the address of the heap record, which stays put when the controls vector grows
    // because the vector holds unique_ptrs.
    ConnectControlInput(*control);
    if (control->kind == WindowKind::staticText) {
        // Only text statics take part in colour requests.
        ConnectControlColors(*control);
    }
    return control;
}

void BuildDialog(NativeWindow& dialog, const DialogTemplate& source,
                 const std::vector<IconHandle>& controlIcons, NativeWindow* owner) {
    GtkWindow* window = GTK_WINDOW(dialog.widget);
    gtk_window_set_title(window, source.caption.c_str());
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
    // The taskbar entry is skipped only for an owned dialog that lacks the app-window extended
    // style; an unowned dialog always keeps its entry.
    gtk_window_set_skip_taskbar_hint(window,
                                     owner != nullptr && !(source.exStyle & ts::exAppWindow));
    if (owner) {
        // Transient for its owner and modal, the dialog stays above the owner and blocks input to
        // the application's other windows.
        gtk_window_set_transient_for(window, GTK_WINDOW(owner->widget));
        gtk_window_set_modal(window, TRUE);
    }

    // The client area and the controls on it are in the dialog font; the title is the system's.
    const std::string family = DialogFontFamily(source.fontFace);
    // A point size of 0 or below in the template falls back to 9.
    const int pointSize = source.fontPoint > 0 ? source.fontPoint : 9;
    dialog.dialog->fixed = gtk_fixed_new();
    gtk_style_context_add_class(gtk_widget_get_style_context(dialog.dialog->fixed),
                                DialogStyleClass(family, pointSize).c_str());
    // The base units are measured once, before the client size and any control position below are
    // converted with them.
    dialog.dialog->baseUnits = MeasureBaseUnits(dialog.widget, family, pointSize);

    const CRect client =
        DialogUnitsToPixels(CRect(0, 0, source.cx, source.cy), dialog.dialog->baseUnits);
    // The window is not resizable, so this size request on the fixed sets the dialog's client
    // size.
    gtk_widget_set_size_request(dialog.dialog->fixed, client.Width(), client.Height());
    gtk_container_add(GTK_CONTAINER(window), dialog.dialog->fixed);
    gtk_widget_show(dialog.dialog->fixed);

    for (std::size_t i = 0; i < source.controls.size(); ++i) {
        // controlIcons runs parallel to the controls by index; a shorter vector gives null icons
        // to the remaining controls.
        const IconHandle icon = i < controlIcons.size() ? controlIcons[i] : nullptr;
        // If a control throws, the controls made so far stay in the vector and are freed with the
        // record once CreateDialogWindow rethrows.
        dialog.dialog->controls.push_back(MakeControl(source.controls[i], icon, dialog));
    }
}

// The icon each icon control of the template shows: the icon resource its text numbers.
std::vector<IconHandle> ControlIcons(const DialogTemplate& source) {
    // The vector holds one entry for each control, null for those that are not icons, so that
    // indices match BuildDialog's loop.
    std::vector<IconHandle> icons;
    for (const ControlTemplate& control : source.controls) {
        unsigned number = 0;
        const char* end = control.text.data() + control.text.size();
        const bool isIcon = control.windowClass == "Static" &&
                            (control.style & ts::staticTypeMask) == ts::staticIcon &&
                            std::from_chars(control.text.data(), end, number).ptr == end;
        icons.push_back(isIcon ? window_backend::LoadIconResource(number) : nullptr);
    }
    return icons;
}

// The work area of the monitor owner is on, or of the primary monitor; without a monitor, just
// room for the dialog's size.
CRect WorkAreaNear(const NativeWindow& dialog, WindowHandle owner, GtkRequisition size) {
    GdkDisplay* display = gtk_widget_get_display(dialog.widget);
    // An owner that is not yet realized has no GdkWindow, and the primary monitor is used instead.
    GdkWindow* ownerWindow = owner ? gtk_widget_get_window(owner->widget) : nullptr;
    GdkMonitor* monitor = ownerWindow ? gdk_display_get_monitor_at_window(display, ownerWindow)
                                      : gdk_display_get_primary_monitor(display);
    if (!monitor) {
        // There may be no primary monitor; the first monitor of the display is tried next.
        monitor = gdk_display_get_monitor(display, 0);
    }
    // Without any monitor the area is exactly the dialog's size at the origin, so placing the
    // dialog within it keeps it at the origin.
    GdkRectangle area{0, 0, size.width, size.height};
    if (monitor) {
        gdk_monitor_get_workarea(monitor, &area);
    }
    return CRect(area.x, area.y, area.x + area.width, area.y + area.height);
}

// Where a dialog is on the screen, frame included as the system reports it.
CRect FrameOf(const NativeWindow& window) {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(window.widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window.widget), &width, &height);
    return CRect(x, y, x + width, y + height);
}

}  // namespace

namespace window_backend {

// Returns null when no template has this id; an exception from building propagates after the
// window has been destroyed.
WindowHandle CreateDialogWindow(unsigned templateId, WindowHandle owner, CWnd* object) {
    const auto& dialogs = ProgramResources().dialogs;
    const auto found = dialogs.find(static_cast<int>(templateId));
    if (found == dialogs.end()) {
        return nullptr;
    }
    const DialogTemplate& source = found->second;
    auto dialog = std::make_unique<NativeWindow>();
    dialog->kind = WindowKind::dialog;
    dialog->object = object;
    dialog->style = source.style;
    dialog->text = source.caption;
    dialog->parent = owner;
    dialog->dialog = std::make_unique<DialogParts>();
    dialog->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The back pointer is set before building, so handlers that look a widget up find the record
    // during the build too.
    g_object_set_data(G_OBJECT(dialog->widget), "native-window", dialog.get());
    try {
        BuildDialog(*dialog, source, ControlIcons(source), owner);
    } catch (...) {
        // The window and every control widget on it go with this call; the unique_ptr then frees
        // the record as the exception leaves.
        gtk_widget_destroy(dialog->widget);
        throw;
    }
    // The modal loop is created only after a successful build, so a failed build leaves none to
    // release.
    dialog->dialog->modalLoop = g_main_loop_new(nullptr, FALSE);
    ConnectDialogInput(*dialog);
    ConnectDialogPaint(*dialog);
    // Ownership passes to the caller as a raw handle until DestroyDialogWindow takes it back.
    return dialog.release();
}

void DestroyDialogWindow(WindowHandle dialog) {
    // The unique_ptr takes ownership back, so the record and its controls are freed when this
    // returns.
    std::unique_ptr<NativeWindow> record(dialog);
    // Timers are stopped first, so that no timeout fires with a freed record.
    StopAllTimers(*record);
    for (const auto& control : record->dialog->controls) {
        StopAllTimers(*control);
        ReleaseControlColors(*control);
    }
    DestroyContextMenu(*record);
    // Destroying the toplevel also destroys every control widget on it.
    gtk_widget_destroy(record->widget);
    g_main_loop_unref(record->dialog->modalLoop);
}

CRect MapDialogUnits(WindowHandle dialog, const CRect& dialogUnits) {
    // Only valid for dialogs, whose base units BuildDialog set.
    return DialogUnitsToPixels(dialogUnits, dialog->dialog->baseUnits);
}

void ShowDialog(WindowHandle dialog, WindowHandle owner) {
    GtkWindow* window = GTK_WINDOW(dialog->widget);
    GtkRequisition size;
    // The natural size of the whole window is computed before it is shown, for the placement
    // below.
    gtk_widget_get_preferred_size(dialog->widget, nullptr, &size);
    // The owner's rectangle is kept in a local so that its address outlives the call below; with
    // no owner a null pointer is passed.
    const CRect ownerRect = owner ? FrameOf(*owner) : CRect();
    const CRect placed = CentredWindowRect(size.width, size.height, owner ? &ownerRect : nullptr,
                                           WorkAreaNear(*dialog, owner, size));
    // Moving before showing makes the window appear at its place.
    gtk_window_move(window, placed.left, placed.top);
    gtk_widget_show(dialog->widget);
    // Present raises the window and asks for focus for it.
    gtk_window_present(window);
}

void FocusFirstTabStop(WindowHandle dialog) {
    // Controls are tried in template order; if none has the tab-stop style and is visible and
    // sensitive, the focus is left unchanged.
    for (const auto& control : dialog->dialog->controls) {
        if ((control->style & ts::tabStop) && gtk_widget_get_visible(control->widget) &&
            gtk_widget_get_sensitive(control->widget)) {
            gtk_widget_grab_focus(control->widget);
            return;
        }
    }
}

void ShowDialogBeside(WindowHandle dialog, WindowHandle owner) {
    GtkWindow* window = GTK_WINDOW(dialog->widget);
    GtkRequisition size;
    gtk_widget_get_preferred_size(dialog->widget, nullptr, &size);
    // owner must not be null: its frame is read here.
    const CRect placed = BesideWindowRect(size.width, size.height, FrameOf(*owner),
                                          WorkAreaNear(*dialog, owner, size));
    gtk_window_move(window, placed.left, placed.top);
    // The owner keeps the focus and its input: its Enter and stop keep working while this one
    // is watched.
    gtk_window_set_modal(window, FALSE);
    // Mapping the window then takes no focus away from the owner.
    gtk_window_set_focus_on_map(window, FALSE);
    gtk_widget_show(dialog->widget);
}

void SetVisible(WindowHandle window, bool visible) {
    if (visible) {
        if (window->kind == WindowKind::dialog) {
            // A dialog shown again does not take the focus.
            gtk_window_set_focus_on_map(GTK_WINDOW(window->widget), FALSE);
            gtk_widget_show(window->widget);
            // Shown again, it comes to the front, where it may have been covered.
            if (GdkWindow* shown = gtk_widget_get_window(window->widget)) {
                gdk_window_raise(shown);
            }
            return;
        }
        gtk_widget_show(window->widget);
    } else {
        gtk_widget_hide(window->widget);
    }
}

bool IsVisible(WindowHandle window) {
    return gtk_widget_get_visible(window->widget);
}

void SetProgressPosition(WindowHandle bar, int lower, int upper, int position) {
    // Other kinds of window and empty or inverted ranges are ignored, which also keeps the
    // division below from dividing by zero.
    if (bar->kind != WindowKind::progressBar || upper <= lower) {
        return;
    }
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar->widget),
                                  static_cast<double>(position - lower) / (upper - lower));
}

void RunModalLoop(WindowHandle dialog) {
    // The loop runs the default context (it was created with a null context), so events and timers
    // of every window keep being dispatched while this call blocks.
    g_main_loop_run(dialog->dialog->modalLoop);
}

void EndModalLoop(WindowHandle dialog) {
    // Only a running loop is ended by this: g_main_loop_run returns once the current dispatch
    // finishes.
    g_main_loop_quit(dialog->dialog->modalLoop);
}

void ActivateWindow(WindowHandle window) {
    // Windows other than dialogs are ignored.
    if (window->kind == WindowKind::dialog) {
        gtk_window_present(GTK_WINDOW(window->widget));
    }
}

}  // namespace window_backend

namespace gtk_backend {

NativeWindow* ControlWithFocus(NativeWindow& dialog) {
    // The focus widget may lie inside a control, such as the label inside an event box; the
    // ancestor test maps it to the control.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog.widget));
    if (!focus) {
        return nullptr;
    }
    for (const auto& control : dialog.dialog->controls) {
        if (focus == control->widget || gtk_widget_is_ancestor(focus, control->widget)) {
            return control.get();
        }
    }
    // Null when the focus is on a widget that belongs to no control.
    return nullptr;
}

}  // namespace gtk_backend
