// The two file choosers for hotkeys files: load one as the "HotkeyFile", and
// export the current hotkeys to a file of the user's choice.
#include <gtk/gtk.h>

#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiaction_ids.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uihotkeys.h"
#include "ui/actions/uihotkeys_internal.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// Each dialog runs in two stages: the show function opens the chooser and returns, and a chosen
// handler later does the work with the file name. Destroying the chooser, which both handlers do,
// fires the "destroy" signal that marks the UI action finished. Between the stages the caller's
// callback waits in this one variable, so a second load dialog would replace the callback of the
// first.
void (*load_callback)(int) = nullptr;

void finish_load_from(GtkWidget *widget, gpointer data)
{
    ui_action_finish(ACTION_HOTKEYS_LOAD_FROM);
}

void finish_save_to(GtkWidget *widget, gpointer data)
{
    ui_action_finish(ACTION_HOTKEYS_SAVE_TO);
}

// Through the setting, whose setter reads the file; a file that fails keeps
// the setting at the file before it, so that saving does not overwrite the
// faulty file with what was read of it.
bool load_file(const char *path)
{
    // A copy, since setting "HotkeyFile" below replaces the value that a failure has to bring
    // back.
    std::string before = ui_hotkeys_get_hotkey_file();
    bool ok;
    // When the setting already names this file it is parsed directly, so reading it again does not
    // depend on the setter reacting to an unchanged value.
    if (before == path) {
        ok = ui_hotkeys_parse_named(path);
    } else {
        resources_set_string("HotkeyFile", path);
        // The result of the parse is taken from the error text, which is empty after a load that
        // worked.
        ok = *ui_hotkeys_last_error() == '\0';
    }
    if (!ok) {
        ui_hotkeys_restore_hotkey_file(before.c_str());
        // The dialog's text is markup.
        gchar *file = g_markup_escape_text(path, -1);
        gchar *why = g_markup_escape_text(ui_hotkeys_last_error(), -1);
        okra_gtk3_message_error(ui_get_active_window(), "Hotkeys error",
                                "Failed to load hotkeys from '%s':\n\n%s", file, why);
        g_free(file);
        g_free(why);
    }
    return ok;
}

void on_load_chosen(GtkDialog *dialog, gchar *filename, gpointer data)
{
    // The chooser goes first: an error dialog must not be its child.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    int loaded = 0;
    if (filename != nullptr) {
        loaded = load_file(filename) ? 1 : 0;
        g_free(filename);
    }
    // Cleared before the call, so a callback that opens another load dialog does not have its new
    // callback wiped out afterwards.
    void (*callback)(int) = load_callback;
    load_callback = nullptr;
    if (callback != nullptr) {
        callback(loaded);
    }
}

void on_save_chosen(GtkDialog *dialog, gchar *filename, gpointer data)
{
    // A null name means nothing was chosen: no export and no status text. The name belongs to this
    // handler, which frees it, and is used as given, without adding an extension.
    if (filename != nullptr) {
        char *text = util_concat(ui_hotkeys_export(filename) ? "Saved hotkeys as "
                                                             : "Failed to save hotkeys as ",
                                 filename, nullptr);
        ui_display_statustext(text, true);
        lib_free(text);
        g_free(filename);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void ui_hotkeys_load_dialog_show(void (*callback)(int loaded))
{
    load_callback = callback;
    std::string current = ui_hotkeys_get_hotkey_file();
    // Static, so the list outlives this function while the dialog is still open.
    static const char *patterns[] = {"*.ohk", nullptr};
    GtkWidget *dialog = okra_gtk3_open_file("Select a hotkeys file to load", "Hotkeys files",
                                            patterns, nullptr, on_load_chosen, nullptr);
    if (!current.empty()) {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), current.c_str());
    }
    ui_signal_connect_locked(dialog, "destroy", G_CALLBACK(finish_load_from), nullptr,
                             "\"destroy\"[G_CALLBACK(finish_load_from)]");
}

void ui_hotkeys_save_dialog_show(void)
{
    std::string proposed = ui_hotkeys_get_hotkey_file();
    // Without a "HotkeyFile" the proposal is the user file's name in the current directory, or in
    // "." when that cannot be read.
    if (proposed.empty()) {
        char cwd[4096];
        char *name = ui_hotkeys_user_filename();
        char *path = util_join_paths(archdep_getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".",
                                     name, nullptr);
        proposed = path;
        lib_free(path);
        lib_free(name);
    }
    // "/home/u/my.ohk" splits into "/home/u/" and "my.ohk". Without a slash, find_last_of gives
    // npos and adding 1 wraps to 0, so the folder is empty and the leaf is the whole text.
    std::string folder = proposed.substr(0, proposed.find_last_of('/') + 1);
    std::string leaf = proposed.substr(proposed.find_last_of('/') + 1);
    GtkWidget *dialog = okra_gtk3_save_file("Save hotkeys file", leaf.c_str(), TRUE,
                                            folder.empty() ? nullptr : folder.c_str(),
                                            on_save_chosen, nullptr);
    ui_signal_connect_locked(dialog, "destroy", G_CALLBACK(finish_save_to), nullptr,
                             "\"destroy\"[G_CALLBACK(finish_save_to)]");
}
