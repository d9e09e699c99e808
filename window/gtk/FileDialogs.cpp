// GTK backend: the save dialog, a modal GtkFileChooserDialog over its owner that asks before
// replacing a file. The owner is disabled while it is up, as with message boxes.
#include "window/gtk/GtkBackend.h"

namespace {

// Shows a modal GTK save chooser over an optional owner and returns the chosen path, or nothing
// when the user cancels. While gtk_dialog_run blocks in its own loop, the owner is made
// insensitive; it is enabled again and brought forward afterwards only if it was enabled before.
constexpr const char* kCancelCaption = "取消";
constexpr const char* kSaveCaption = "保存";

}  // namespace

namespace window_backend {

std::optional<std::string> ShowSaveFileDialog(WindowHandle owner, const SaveFileRequest& request) {
    // With no owner the chooser has no parent window.
    GtkWindow* parent = owner ? GTK_WINDOW(owner->widget) : nullptr;
    GtkWidget* chooser = gtk_file_chooser_dialog_new(
        request.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, kCancelCaption,
        GTK_RESPONSE_CANCEL, kSaveCaption, GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    // GTK itself asks before an existing file is replaced.
    gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
    // A filter is added only when the request gives a pattern.
    if (!request.pattern.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filterName.c_str());
        gtk_file_filter_add_pattern(filter, request.pattern.c_str());
        gtk_file_chooser_add_filter(files, filter);
    }
    gtk_file_chooser_set_current_name(files, request.suggestedName.c_str());

    // Remembering the owner's state leaves an owner that was already disabled disabled afterwards.
    const bool ownerWasEnabled = owner && gtk_widget_get_sensitive(owner->widget);
    if (ownerWasEnabled) {
        gtk_widget_set_sensitive(owner->widget, FALSE);
    }
    std::optional<std::string> path;
    if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        // The filename can be null even after Save, and the result is then empty.
        if (gchar* chosen = gtk_file_chooser_get_filename(files)) {
            path = chosen;
            g_free(chosen);
        }
    }
    gtk_widget_destroy(chooser);
    if (ownerWasEnabled) {
        gtk_widget_set_sensitive(owner->widget, TRUE);
        gtk_window_present(parent);
    }
    return path;
}

bool PathExists(const std::string& path) {
    // True for an entry of any kind, directories included.
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

}  // namespace window_backend
