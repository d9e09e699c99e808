/*
 * Starts the window system for tests and drives GTK dialogs from inside their modal loop.
 * RunDialog queues the test body as an idle callback and arms a watchdog, then enters DoModal, so
 * the body runs within that loop and has to end the dialog. Input is built as GDK key, button,
 * crossing and delete events and put on GDK's queue. It is dispatched only when the main context
 * iterates, which PumpUntil, PumpPending and the modal loop do. ClientPixels copies a dialog's
 * client area row by row, either drawn into a cairo surface or read back from the root window. The
 * message box and shell recorders install themselves on construction and put the previous handler
 * back on destruction.
 */
#include "tests/window/gtk/support/GtkTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstring>
#include <string>
#include <thread>
#include <utility>

#include "res/ProgramResources.h"
#include "window/Dialog.h"
#include "window/ProgramEntry.h"
#include "window/gtk/GtkBackend.h"
#include "window/resources/Resources.h"

namespace gtk_test {

void StartWindowSystem() {
    // The dialogs under test are the program's own.
    SetProgramResources(ProgramResourceTables());
    // The virtual display has no assistive technology to talk to.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // A busy virtual display may refuse a connection for a moment; a missing one keeps refusing.
    bool started = AfxWinInit("window-tests");
    // Ten calls in all, 200 ms apart, so a display that stays away costs about 1.8 s before the
    // assertion fails.
    for (int attempt = 1; !started && attempt < 10; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        started = AfxWinInit("window-tests");
    }
    const char* display = g_getenv("DISPLAY");
    ASSERT_TRUE(started) << "no display" << (display ? std::string(" at ") + display : "")
                         << ": run the tests under xvfb-run";
}

void PumpPending() {
    // Iterates without blocking until an iteration dispatches nothing. Events that become pending
    // only later are not waited for.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// done is tested before any pumping, so a condition that already holds returns true at once. The
// deadline is checked only between iterations.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Wakes the blocking iteration at the latest after 10 ms to look at the clock again.
        GSource* wake = g_timeout_source_new(10);
        g_source_set_callback(
            wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(wake, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // The wake source is removed whether or not it fired, so none pile up across iterations.
        g_source_destroy(wake);
        g_source_unref(wake);
    }
    return true;
}

void InModalLoop(std::function<void()> body) {
    // The body goes to the heap because the source outlives this call, and the destroy notify
    // deletes it after its single run. At idle priority it runs only when no higher-priority
    // source is ready.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(body)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

struct Watch {
    std::function<bool()> condition;
    std::function<void()> action;
    std::chrono::steady_clock::time_point deadline;
};

}  // namespace

void WhenTrue(std::function<bool()> condition, std::function<void()> action,
              std::chrono::milliseconds limit) {
    // Polls every 5 ms and tests the condition before the deadline, so a condition that comes true
    // on the last poll still runs its action. A timeout adds a non-fatal failure.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 5,
        [](gpointer data) -> gboolean {
            auto& watch = *static_cast<Watch*>(data);
            if (watch.condition()) {
                watch.action();
                return G_SOURCE_REMOVE;
            }
            if (std::chrono::steady_clock::now() >= watch.deadline) {
                ADD_FAILURE() << "the awaited condition did not come true in time";
                return G_SOURCE_REMOVE;
            }
            return G_SOURCE_CONTINUE;
        },
        new Watch{std::move(condition), std::move(action),
                  std::chrono::steady_clock::now() + limit},
        [](gpointer data) { delete static_cast<Watch*>(data); });
}

// The source never removes itself. It fires again every limit, so a modal dialog still running
// after an earlier end is ended at a later period.
ModalWatchdog::ModalWatchdog(std::chrono::milliseconds limit)
    : m_source(g_timeout_add(
          static_cast<guint>(limit.count()),
          [](gpointer) -> gboolean {
              if (CDialog* dialog = AfxGetActiveModalDialog()) {
                  ADD_FAILURE() << "a modal dialog was still running when the test's time was up";
                  dialog->EndDialog(-1);
              }
              return G_SOURCE_CONTINUE;
          },
          nullptr)) {}

ModalWatchdog::~ModalWatchdog() {
    // The only removal of the source; it stops the checks once the scope ends.
    g_source_remove(m_source);
}

std::intptr_t RunDialog(CDialog& dialog, std::function<void()> body) {
    // The watchdog lives until DoModal returns. The body is queued before DoModal so that the
    // modal loop is the first loop to run it.
    ModalWatchdog watchdog;
    InModalLoop(std::move(body));
    return dialog.DoModal();
}

GtkWidget* WidgetOf(WindowHandle window) {
    return window ? window->widget : nullptr;
}

GtkWidget* LabelOf(WindowHandle window) {
    return window ? window->label : nullptr;
}

GdkWindow* InputWindowOf(GtkWidget* widget) {
    // A button takes input on an event window of its own, so events put on its parent's window
    // would miss it.
    if (GTK_IS_BUTTON(widget)) {
        return gtk_button_get_event_window(GTK_BUTTON(widget));
    }
    GdkWindow* window = gtk_widget_get_window(widget);
    if (gtk_widget_get_has_window(widget)) {
        return window;
    }
    // A windowless widget draws on its parent's GdkWindow. A child GDK window whose user data is
    // the widget receives its input; otherwise the shared window is used.
    for (GList* child = gdk_window_peek_children(window); child; child = child->next) {
        gpointer owner = nullptr;
        gdk_window_get_user_data(GDK_WINDOW(child->data), &owner);
        if (owner == widget) {
            return GDK_WINDOW(child->data);
        }
    }
    return window;
}

ClientPixels::ClientPixels(WindowHandle dialog, Source source) {
    GtkWidget* window = dialog->widget;
    GtkWidget* client = dialog->dialog->fixed;
    int left = 0, top = 0;
    gtk_widget_translate_coordinates(client, window, 0, 0, &left, &top);
    m_width = gtk_widget_get_allocated_width(client);
    m_height = gtk_widget_get_allocated_height(client);
    if (source == Source::screen) {
        // Read from the root window, as a screenshot is taken: the dialog's own window may hold
        // nothing a pixbuf can read.
        int originX = 0, originY = 0;
        gdk_window_get_origin(gtk_widget_get_window(window), &originX, &originY);
        GdkPixbuf* shown = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), originX + left,
                                                      originY + top, m_width, m_height);
        // A failed read leaves a 0 by 0 capture, so Count finds nothing.
        if (!shown) {
            m_width = m_height = 0;
            return;
        }
        const guchar* data = gdk_pixbuf_read_pixels(shown);
        const int stride = gdk_pixbuf_get_rowstride(shown);
        const int channels = gdk_pixbuf_get_n_channels(shown);
        for (int y = 0; y < m_height; ++y) {
            for (int x = 0; x < m_width; ++x) {
                const guchar* pixel = data + y * stride + x * channels;
                m_pixels.push_back(RgbColor(pixel[0], pixel[1], pixel[2]));
            }
        }
        g_object_unref(shown);
        return;
    }
    // The whole toplevel is drawn, so the loop below crops the client area by its offset left,
    // top.
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(window),
                                   gtk_widget_get_allocated_height(window));
    cairo_t* cairo = cairo_create(surface);
    gtk_widget_draw(window, cairo);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);

    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            std::uint32_t pixel = 0;  // 0xXXRRGGBB in the machine's byte order
            // RGB24 keeps red in bits 16 to 23 of a native 32-bit word, so shifting works on any
            // byte order. For example, 0x00FF8000 gives red 255, green 128, blue 0.
            std::memcpy(&pixel, data + (top + y) * stride + (left + x) * 4, sizeof pixel);
            m_pixels.push_back(RgbColor(static_cast<std::uint8_t>(pixel >> 16),
                                        static_cast<std::uint8_t>(pixel >> 8),
                                        static_cast<std::uint8_t>(pixel)));
        }
    }
    cairo_surface_destroy(surface);
}

int ClientPixels::Count(const CRect& area, ColorValue color) const {
    int count = 0;
    // The area is clipped to the capture. On an 8 by 8 client, a rect from -5,-5 to 10,10 counts
    // at most 64 pixels, and an area wholly outside counts 0.
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, m_height); ++y)
        for (int x = std::max(area.left, 0); x < std::min(area.right, m_width); ++x)
            count += At(x, y) == color ? 1 : 0;
    return count;
}

namespace {

GdkSeat* Seat(GdkWindow* window) {
    return gdk_display_get_default_seat(gdk_window_get_display(window));
}

void Put(GdkEvent* event, GdkDevice* device) {
    gdk_event_set_device(event, device);
    gdk_event_set_source_device(event, device);
    // gdk_event_put queues a copy, so the event is freed here. That also drops the window
    // reference each sender took.
    gdk_event_put(event);
    gdk_event_free(event);
}

}  // namespace

void SendKey(GtkWidget* toplevel, guint keyval, GdkModifierType state) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    ASSERT_NE(window, nullptr);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 keycode = 0;
    guint8 group = 0;
    // The keycode and group come from the first keymap entry for the keyval. With none, both stay
    // 0.
    if (gdk_keymap_get_entries_for_keyval(
            gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys, &count) &&
        count > 0) {
        keycode = static_cast<guint16>(keys[0].keycode);
        group = static_cast<guint8>(keys[0].group);
    }
    g_free(keys);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        event->key.window = GDK_WINDOW(g_object_ref(window));
        event->key.send_event = TRUE;
        event->key.time = GDK_CURRENT_TIME;
        event->key.state = state;
        event->key.keyval = keyval;
        event->key.hardware_keycode = keycode;
        event->key.group = group;
        Put(event, gdk_seat_get_keyboard(Seat(window)));
    }
}

void SendButton(GtkWidget* widget, GdkEventType type, guint button, guint32 time) {
    GdkWindow* window = InputWindowOf(widget);
    ASSERT_NE(window, nullptr);
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = time;
    event->button.x = 3;
    event->button.y = 3;
    gint originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    event->button.x_root = originX + 3;
    event->button.y_root = originY + 3;
    event->button.button = button;
    if (type == GDK_BUTTON_RELEASE) {
        // A release reports its button as held in state. Any button other than the primary gets
        // the third button's mask.
        event->button.state = button == GDK_BUTTON_PRIMARY ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    }
    Put(event, gdk_seat_get_pointer(Seat(window)));
}

void Click(GtkWidget* widget, guint32 time, guint button) {
    SendButton(widget, GDK_BUTTON_PRESS, button, time);
    SendButton(widget, GDK_BUTTON_RELEASE, button, time + 1);
}

void DoubleClick(GtkWidget* widget, guint32 time) {
    SendButton(widget, GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY, time);
    SendButton(widget, GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY, time + 1);
    // The second press comes 50 ms after the first, followed by the double press at the same time,
    // in GDK's delivery order.
    SendButton(widget, GDK_BUTTON_PRESS, GDK_BUTTON_PRIMARY, time + 50);
    SendButton(widget, GDK_2BUTTON_PRESS, GDK_BUTTON_PRIMARY, time + 50);
    SendButton(widget, GDK_BUTTON_RELEASE, GDK_BUTTON_PRIMARY, time + 51);
}

void SendEnter(GtkWidget* widget) {
    GdkWindow* window = InputWindowOf(widget);
    ASSERT_NE(window, nullptr);
    GdkEvent* event = gdk_event_new(GDK_ENTER_NOTIFY);
    event->crossing.window = GDK_WINDOW(g_object_ref(window));
    event->crossing.send_event = TRUE;
    event->crossing.time = GDK_CURRENT_TIME;
    event->crossing.x = 3;
    event->crossing.y = 3;
    event->crossing.mode = GDK_CROSSING_NORMAL;
    event->crossing.detail = GDK_NOTIFY_ANCESTOR;
    Put(event, gdk_seat_get_pointer(Seat(window)));
}

void SendDelete(GtkWidget* toplevel) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    ASSERT_NE(window, nullptr);
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(window));
    event->any.send_event = TRUE;
    gdk_event_put(event);
    gdk_event_free(event);
}

std::vector<GtkWidget*> MenusAttachedTo(GtkWidget* widget) {
    std::vector<GtkWidget*> menus;
    // The list belongs to GTK and is not freed; the menus are copied in its order.
    GList* menusOfWidget = gtk_menu_get_for_attach_widget(widget);
    for (GList* item = menusOfWidget; item; item = item->next) {
        menus.push_back(GTK_WIDGET(item->data));
    }
    return menus;
}

GtkWidget* ShownWindowTitled(const std::string& title) {
    GtkWidget* found = nullptr;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item && !found; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        const gchar* shownTitle = gtk_window_get_title(window);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && shownTitle && title == shownTitle) {
            found = GTK_WIDGET(window);
        }
    }
    g_list_free(toplevels);
    return found;
}

MessageBoxAnswers::MessageBoxAnswers(int answer)
    : m_previous(SetMessageBoxResponder([this, answer](const ShownMessageBox& box) {
          shown.push_back(box);
          return answer;
      })) {}

MessageBoxAnswers::~MessageBoxAnswers() {
    SetMessageBoxResponder(std::move(m_previous));
}

LaunchRecorder::LaunchRecorder()
    : m_previous(SetShellLauncher([this](const std::string& address) {
          launched.push_back(address);
          return true;
      })) {}

LaunchRecorder::~LaunchRecorder() {
    // Putting back the previous launcher lets recorders nest when they are destroyed in reverse
    // order.
    SetShellLauncher(std::move(m_previous));
}

}  // namespace gtk_test
