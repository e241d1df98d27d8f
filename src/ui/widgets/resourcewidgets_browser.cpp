// File browser: a grid of an optional label, a text entry bound to a string
// setting holding a path, and a "Browse ..." button that opens a file
// chooser. A refused path is logged and the value the setting held when the
// browser was made is written back and shown.
#include <cstring>
#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/widgets/resourcewidgets_internal.h"
#include "ui/core/uithread.h"

namespace {

struct browser_state {
    char *name;
    char *orig;           // the setting when the browser was made, "" when unset
    char **patterns;      // NULL for none
    char *filter_name;    // NULL for none
    char *title;
    char *base_folder;    // NULL for none
    // Runs while the chooser still exists and before the path is freed, so it must copy whatever
    // it wants to keep.
    okra_gtk3_resource_browser_callback_t callback;
    GtkWidget *entry;
    GtkWidget *button;
    GtkWidget *dialog;    // the open chooser, NULL when none
};

// The state hangs on the outer grid, so the public functions need the widget that browser_grid
// returned, not its entry or button. They use the result without a null check.
browser_state *state_of(GtkWidget *browser)
{
    return static_cast<browser_state *>(g_object_get_data(G_OBJECT(browser), "OkraState"));
}

void state_free(gpointer data)
{
    auto *s = static_cast<browser_state *>(data);
    // Comes first because an open chooser holds this state as the data of on_result. The frees
    // below accept null for the optional fields.
    resource_dialog_close(&s->dialog);
    g_free(s->name);
    g_free(s->orig);
    g_strfreev(s->patterns);
    g_free(s->filter_name);
    g_free(s->title);
    g_free(s->base_folder);
    g_free(s);
}

// An unreadable setting and one without a string both give "". The pointer may belong to the
// settings, so the callers copy the text at once.
const char *setting_text(const char *name)
{
    const char *value = nullptr;
    return resources_get_string(name, &value) == 0 && value != nullptr ? value : "";
}

// Writes the value at creation back and shows it.
void revert(browser_state *s)
{
    // The result is not checked; the sync then shows whatever the setting really holds. A setting
    // that was unset at creation gets an empty string here.
    resources_set_string(s->name, s->orig);
    okra_gtk3_resource_entry_sync(s->entry);
}

void on_result(GtkDialog *dialog, gchar *path, gpointer data)
{
    auto *s = static_cast<browser_state *>(data);
    // A null path means nothing was chosen: the setting stays as it is and only the chooser is
    // closed.
    if (path != nullptr) {
        // Setting the entry also writes the setting, so its result tells whether the path was
        // accepted. The callback does not run for a refused one.
        if (okra_gtk3_resource_entry_set(s->entry, path)) {
            if (s->callback != nullptr) {
                s->callback(GTK_WIDGET(dialog), path);
            }
        } else {
            log_error(LOG_DEFAULT, "failed to set resource %s to '%s', reverting\n", s->name,
                      path);
            revert(s);
        }
        g_free(path);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_resource_browser_browse_clicked(GtkWidget *button, gpointer data)
{
    auto *s = static_cast<browser_state *>(data);
    // Copied before the chooser opens, so the text does not depend on the settings' own string any
    // longer.
    std::string value = setting_text(s->name);
    GtkWidget *dialog = okra_gtk3_open_file(s->title, s->filter_name,
                                            const_cast<const char **>(s->patterns), nullptr,
                                            on_result, s);
    resource_dialog_track(&s->dialog, dialog);
    if (value.empty()) {
        return;
    }
    gchar *folder = g_path_get_dirname(value.c_str());
    // g_path_get_dirname gives "." for a bare name. With base folder "/roms", "kernal.bin"
    // preselects "/roms/kernal.bin", while "/data/kernal.bin" has the folder "/data" and is used
    // unchanged.
    if (strcmp(folder, ".") == 0 && s->base_folder != nullptr) {
        gchar *bare = g_path_get_basename(value.c_str());
        char *path = util_join_paths(s->base_folder, bare, nullptr);
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path);
        // The joined path comes from the program's own allocator and the other two strings from
        // GLib, so each needs its matching free function.
        lib_free(path);
        g_free(bare);
    } else {
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), value.c_str());
    }
    g_free(folder);
}

void on_resource_browser_save_clicked(GtkWidget *button, gpointer data)
{
    auto *s = static_cast<browser_state *>(data);
    std::string value = setting_text(s->name);
    GtkWidget *dialog = okra_gtk3_save_file(s->title, nullptr, FALSE, nullptr, on_result, s);
    resource_dialog_track(&s->dialog, dialog);
    if (!value.empty()) {
        // Here the base folder serves only when the setting is empty; a stored name is passed on
        // as it stands.
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), value.c_str());
    } else if (s->base_folder != nullptr) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), s->base_folder);
    }
}

GtkWidget *browser_grid(const char *name, const char **patterns, const char *filter_name,
                        const char *title, const char *label,
                        okra_gtk3_resource_browser_callback_t callback, GCallback clicked,
                        const char *description)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 0);
    resource_widget_set_resource_name(grid, name);
    // Zeroed memory makes the optional fields start as null, which the rest of the code reads as
    // "none".
    auto *s = g_new0(browser_state, 1);
    s->name = g_strdup(name);
    // Taken once and not changed later: this is the value that both reset and a refused path
    // return to.
    s->orig = g_strdup(setting_text(name));
    s->callback = callback;
    if (patterns != nullptr && patterns[0] != nullptr) {
        // The whole list is copied, strings included, so the caller's array need not outlive this
        // call. An empty list is treated like no list.
        s->patterns = g_strdupv(const_cast<char **>(patterns));
    }
    if (filter_name != nullptr && *filter_name != '\0') {
        s->filter_name = g_strdup(filter_name);
    }
    s->title = g_strdup(title != nullptr && *title != '\0' ? title : "Select file");
    // Without a label the entry and button take columns 0 and 1, with one they take 1 and 2.
    int column = 0;
    if (label != nullptr && *label != '\0') {
        GtkWidget *l = gtk_label_new(label);
        gtk_widget_set_halign(l, GTK_ALIGN_START);
        gtk_grid_attach(GTK_GRID(grid), l, column++, 0, 1, 1);
    }
    // Bound to the same setting, the entry commits typed text by itself. Such text does not pass
    // through on_result, so the callback hears only of paths picked in the chooser.
    s->entry = okra_gtk3_resource_entry_new(name);
    gtk_widget_set_hexpand(s->entry, TRUE);
    gtk_grid_attach(GTK_GRID(grid), s->entry, column++, 0, 1, 1);
    s->button = gtk_button_new_with_label("Browse ...");
    gtk_grid_attach(GTK_GRID(grid), s->button, column, 0, 1, 1);
    ui_signal_connect_locked(s->button, "clicked", clicked, s, description);
    // From here the grid owns the state and frees it through state_free; the button's handler only
    // borrows the pointer.
    g_object_set_data_full(G_OBJECT(grid), "OkraState", s, state_free);
    gtk_widget_show_all(grid);
    return grid;
}

}  // namespace

GtkWidget *okra_gtk3_resource_browser_new(const char *name, const char **patterns,
                                          const char *filter_name, const char *title,
                                          const char *label,
                                          okra_gtk3_resource_browser_callback_t callback)
{
    return browser_grid(name, patterns, filter_name, title, label, callback,
                        G_CALLBACK(on_resource_browser_browse_clicked),
                        "\"clicked\"[G_CALLBACK(on_resource_browser_browse_clicked)]");
}

GtkWidget *okra_gtk3_resource_browser_save_new(const char *name, const char *title,
                                               const char *label)
{
    // The null callback is skipped in on_result, which both kinds of browser share.
    return browser_grid(name, nullptr, nullptr, title, label, nullptr,
                        G_CALLBACK(on_resource_browser_save_clicked),
                        "\"clicked\"[G_CALLBACK(on_resource_browser_save_clicked)]");
}

gboolean okra_gtk3_resource_browser_set(GtkWidget *widget, const char *path)
{
    browser_state *s = state_of(widget);
    // A refusal goes back to the value at creation, not to the one just before. If the browser was
    // made with "a.bin", now holds "b.bin" and "c.bin" is refused, the setting ends as "a.bin".
    if (resources_set_string(s->name, path) < 0) {
        revert(s);
        return FALSE;
    }
    okra_gtk3_resource_entry_sync(s->entry);
    return TRUE;
}

gboolean okra_gtk3_resource_browser_get(GtkWidget *widget, const char **path)
{
    // On failure the caller's pointer is set to null, so it never keeps an old value. As in
    // setting_text, a successful read can still be checked for null.
    if (resources_get_string(state_of(widget)->name, path) < 0) {
        *path = nullptr;
        return FALSE;
    }
    return TRUE;
}

gboolean okra_gtk3_resource_browser_reset(GtkWidget *widget)
{
    browser_state *s = state_of(widget);
    std::string orig = s->orig;
    return okra_gtk3_resource_browser_set(widget, orig.c_str());
}

gboolean okra_gtk3_resource_browser_factory(GtkWidget *widget)
{
    browser_state *s = state_of(widget);
    const char *factory = nullptr;
    // If the factory value cannot be read, nothing is written and the current path stays. A null
    // factory value is written as an empty string.
    if (resources_get_default_value(s->name, &factory) < 0) {
        return FALSE;
    }
    std::string copy = factory != nullptr ? factory : "";
    return okra_gtk3_resource_browser_set(widget, copy.c_str());
}

gboolean okra_gtk3_resource_browser_sync(GtkWidget *widget)
{
    // Only the display changes; the value kept for reset stays the one from creation.
    return okra_gtk3_resource_entry_sync(state_of(widget)->entry);
}

void okra_gtk3_resource_browser_set_base_directory(GtkWidget *widget, const char *folder)
{
    browser_state *s = state_of(widget);
    // The old folder is freed before the new one is copied, so the argument must not be the stored
    // string itself. Null removes the base folder, as g_strdup returns null for it. A chooser that
    // is already open is not affected.
    g_free(s->base_folder);
    s->base_folder = g_strdup(folder);
}
