// File-chooser entry: a text entry bound to a string setting that holds a
// path, whose icon opens a file chooser of its action.
#include <cstdarg>
#include <string>

#include "framework/settings/resources.h"
#include "ui/widgets/resourcewidgets_internal.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"

namespace {

// One per entry, made by the constructor function and owned by the entry's mediator, which gets
// state_free() to release it. The strings are copies made with g_strdup(), and the filters are
// held by a reference each.
struct chooser_state {
    GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
    char *folder = nullptr;  // default folder
    char *title = nullptr;   // custom title
    // Set together with `all` or not at all, so code that finds `filter` non-null may use both.
    GtkFileFilter *filter = nullptr;
    GtkFileFilter *all = nullptr;
    gboolean confirm_overwrite = FALSE;
    okra_gtk3_filechooser_callback_t callback = nullptr;
    GtkWidget *dialog = nullptr;  // the open chooser, NULL when none
};

void state_free(gpointer data)
{
    auto *s = static_cast<chooser_state *>(data);
    // Has to come before the delete, since the tracked pointer lies inside the state.
    resource_dialog_close(&s->dialog);  // its answer would reach a widget that is gone
    g_free(s->folder);
    g_free(s->title);
    if (s->filter != nullptr) {
        g_object_unref(s->filter);
    }
    if (s->all != nullptr) {
        g_object_unref(s->all);
    }
    delete s;
}

chooser_state *state_of(GtkWidget *entry)
{
    return static_cast<chooser_state *>(mediator_get_data_w(entry));
}

// Default title of the dialog and tooltip of the icon. A custom title replaces it in the dialog
// but leaves the tooltip alone.
const char *action_title(GtkFileChooserAction action)
{
    switch (action) {
    case GTK_FILE_CHOOSER_ACTION_OPEN:
        return "Select file";
    case GTK_FILE_CHOOSER_ACTION_SAVE:
        return "Select or create file";
    case GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER:
        return "Select directory";
    case GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER:
        return "Select or create directory";
    default:
        return "Invalid GtkFileChooserAction specified";
    }
}

// The common end of typing, choosing and setting a path. The callback runs just when the value
// differed from the setting and was accepted, so leaving the entry without a change doesn't call
// it.
gboolean resource_filechooser_commit(GtkWidget *entry, const char *path)
{
    // Copied because `path` may be the entry's own text, which is replaced below.
    std::string wanted = path != nullptr ? path : "";
    bool written;
    gboolean ok = resource_entry_commit_text(entry, wanted.c_str(), &written);
    if (ok && written) {
        // A path from the chooser or from a set call isn't in the entry yet;
        // resource_entry_commit_text() changes the text just after a refusal.
        gtk_entry_set_text(GTK_ENTRY(entry), wanted.c_str());
        if (chooser_state *s = state_of(entry); s->callback != nullptr) {
            // The callback gets a copy of its own that isn't freed here, so releasing it with
            // g_free() is up to the callback.
            s->callback(entry, g_strdup(wanted.c_str()));
        }
    }
    // -1 puts the cursor after the last character, which brings the file name at the end of a long
    // path into view.
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
    return ok;
}

gboolean on_focus_out_event(GtkWidget *entry, GdkEvent *event, gpointer data)
{
    resource_filechooser_commit(entry, gtk_entry_get_text(GTK_ENTRY(entry)));
    return FALSE;
}

gboolean on_key_press_event(GtkWidget *entry, GdkEventKey *event, gpointer data)
{
    // Clearing bit 0x80 makes the keypad's Enter (0xff8d) equal to Return (0xff0d), so both keys
    // commit.
    if (event->type == GDK_KEY_PRESS && (event->keyval & ~0x80u) == GDK_KEY_Return) {
        resource_filechooser_commit(entry, gtk_entry_get_text(GTK_ENTRY(entry)));
        return TRUE;
    }
    return FALSE;
}

// Answers the dialog opened by on_icon_press(). `data` is the entry, which is still there because
// state_free() closes an open dialog when the entry's state goes.
void on_response(GtkWidget *dialog, gint response, gpointer data)
{
    auto *entry = static_cast<GtkWidget *>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
        gchar *file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        // Null when the choice has no local file name; the setting then stays as it is.
        if (file != nullptr) {
            resource_filechooser_commit(entry, file);
        }
        g_free(file);
    }
    // Done for every response, Cancel and closing included, and after the commit, which still
    // needs the chosen name.
    gtk_widget_destroy(dialog);
}

// The folder a chooser starts in: `folder`, else the default folder, else
// the working folder (left to itself, an open chooser would show the
// recently used files instead).
std::string start_folder(const chooser_state *s, const char *folder)
{
    if (folder != nullptr) {
        return folder;
    }
    if (s->folder != nullptr) {
        return s->folder;
    }
    gchar *cwd = g_get_current_dir();
    std::string result = cwd;
    g_free(cwd);
    return result;
}

// The chooser starts at the setting's value: its folder part (or the default
// folder when the value has none) and its bare name.
void preselect(GtkWidget *dialog, const chooser_state *s, const char *value)
{
    GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
    std::string v = value != nullptr ? value : "";
    // For a folder action the whole value is the folder, so it isn't split into folder and name.
    if (s->action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
        || s->action == GTK_FILE_CHOOSER_ACTION_CREATE_FOLDER) {
        gtk_file_chooser_set_current_folder(
            chooser, start_folder(s, !v.empty() ? v.c_str() : nullptr).c_str());
        return;
    }
    gchar *dir = g_path_get_dirname(v.c_str());
    gchar *base = g_path_get_basename(v.c_str());
    // g_path_get_dirname() gives "." when there is no folder part: "a.bin" splits into "." and
    // "a.bin", "/roms/a.bin" into "/roms" and "a.bin". The default folder then takes the place of
    // the ".".
    bool bare = std::string(dir) == ".";
    std::string folder = start_folder(s, bare ? nullptr : dir);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (s->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, s->confirm_overwrite);
        // An empty value has the base name ".", which must not be proposed as a file name.
        if (!v.empty() && std::string(base) != ".") {
            // A file to be saved need not exist yet, so its name is put in as text instead of
            // being selected as a file.
            gtk_file_chooser_set_current_name(chooser, base);
        }
    } else if (!v.empty()) {
        // A bare name is looked for in the start folder.
        gchar *path = bare ? g_build_filename(folder.c_str(), base, nullptr) : g_strdup(v.c_str());
        gtk_file_chooser_set_filename(chooser, path);
        g_free(path);
    }
    g_free(dir);
    g_free(base);
}

// Builds a new dialog for each press and returns once it is shown, without waiting; the answer
// arrives later in on_response(). Changes to title, folder or filter therefore take effect at the
// next press.
void on_icon_press(GtkEntry *entry, GtkEntryIconPosition position, GdkEvent *event,
                   gpointer data)
{
    GtkWidget *widget = GTK_WIDGET(entry);
    chooser_state *s = state_of(widget);
    GtkWindow *parent = ui_get_active_window();
    GtkWidget *dialog = gtk_file_chooser_dialog_new(
        s->title != nullptr ? s->title : action_title(s->action), parent, s->action, "Accept",
        GTK_RESPONSE_ACCEPT, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    }
    // The same filter objects serve one dialog after another, which works because the state keeps
    // its own references to them.
    if (s->filter != nullptr) {
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), s->filter);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), s->all);
    }
    // Read from the setting and not from the entry, so text that isn't committed has no influence
    // on where the chooser starts. Without a name it stays null, which preselect() treats as
    // empty.
    const char *value = nullptr;
    if (const char *name = mediator_get_name_w(widget)) {
        resources_get_string(name, &value);
    }
    preselect(dialog, s, value);
    // Recorded before the dialog is shown, so that state_free() can close it if the entry goes
    // first.
    resource_dialog_track(&s->dialog, dialog);
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response), widget,
                             "\"response\"[G_CALLBACK(on_response)]");
    gtk_widget_show(dialog);
}

}  // namespace

GtkWidget *okra_gtk3_resource_filechooser_new(const char *name, GtkFileChooserAction action)
{
    GtkWidget *entry = gtk_entry_new();
    mediator_t *m = mediator_new(entry, name, G_TYPE_STRING);
    auto *s = new chooser_state;
    s->action = action;
    // From here on the mediator owns the state. It is attached before the signals are connected,
    // because their handlers fetch it with state_of().
    mediator_set_data(m, s, state_free);
    const char *value = mediator_get_current_string(m);
    gtk_entry_set_text(GTK_ENTRY(entry), value != nullptr ? value : "");
    gtk_widget_set_hexpand(entry, TRUE);
    gtk_entry_set_icon_from_icon_name(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                      "document-open-symbolic");
    gtk_entry_set_icon_tooltip_text(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY,
                                    action_title(action));
    ui_signal_connect_locked(entry, "focus-out-event", G_CALLBACK(on_focus_out_event), nullptr,
                             "\"focus-out-event\"[G_CALLBACK(on_focus_out_event)]");
    ui_signal_connect_locked(entry, "key-press-event", G_CALLBACK(on_key_press_event), nullptr,
                             "\"key-press-event\"[G_CALLBACK(on_key_press_event)]");
    ui_signal_connect_locked(entry, "icon-press", G_CALLBACK(on_icon_press), nullptr,
                             "\"icon-press\"[G_CALLBACK(on_icon_press)]");
    return entry;
}

GtkWidget *okra_gtk3_resource_filechooser_new_sprintf(const char *format,
                                                      GtkFileChooserAction action, ...)
{
    char name[256];
    va_list ap;
    va_start(ap, action);
    resource_name_vformat(name, format, ap);
    va_end(ap);
    return okra_gtk3_resource_filechooser_new(name, action);
}

// A null path commits an empty string. The callback runs for a change made here just as for one
// made by the user.
gboolean okra_gtk3_resource_filechooser_set(GtkWidget *widget, const char *path)
{
    return resource_filechooser_commit(widget, path);
}

// The plain entry's sync is enough: it shows the setting without writing it or running the
// callback.
gboolean okra_gtk3_resource_filechooser_sync(GtkWidget *widget)
{
    return okra_gtk3_resource_entry_sync(widget);
}

// `patterns` ends with a null pointer. With `show_patterns`, the name "Images" and the patterns
// "*.bin" and "*.rom" give the label "Images (*.bin,*.rom)". A filter for all files is made along
// with it, so the user can get past the patterns.
void okra_gtk3_resource_filechooser_set_filter(GtkWidget *widget, const char *name,
                                               const char **patterns, gboolean show_patterns)
{
    chooser_state *s = state_of(widget);
    GtkFileFilter *filter = gtk_file_filter_new();
    for (int i = 0; patterns != nullptr && patterns[i] != nullptr; i++) {
        gtk_file_filter_add_pattern(filter, patterns[i]);
    }
    if (show_patterns && patterns != nullptr) {
        // The cast just satisfies the parameter type; g_strjoinv() doesn't change the strings.
        gchar *joined = g_strjoinv(",", const_cast<gchar **>(patterns));
        gchar *label = g_strdup_printf("%s (%s)", name, joined);
        gtk_file_filter_set_name(filter, label);
        g_free(label);
        g_free(joined);
    } else {
        gtk_file_filter_set_name(filter, name);
    }
    GtkFileFilter *all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, "All files (*)");
    gtk_file_filter_add_pattern(all, "*");
    if (s->filter != nullptr) {
        g_object_unref(s->filter);
        g_object_unref(s->all);
    }
    // New filters have a floating reference, which the first dialog would take over and drop with
    // itself. Sinking it gives the state a reference that lasts until the next call or
    // state_free().
    s->filter = GTK_FILE_FILTER(g_object_ref_sink(filter));
    s->all = GTK_FILE_FILTER(g_object_ref_sink(all));
}

// Copies the title. Null brings back the default title for the action, as g_strdup() returns null
// for it.
void okra_gtk3_resource_filechooser_set_custom_title(GtkWidget *widget, const char *title)
{
    chooser_state *s = state_of(widget);
    g_free(s->title);
    s->title = g_strdup(title);
}

// Used when the setting's value has no folder part. Null removes it, and the chooser then starts
// in the working folder.
void okra_gtk3_resource_filechooser_set_directory(GtkWidget *widget, const char *folder)
{
    chooser_state *s = state_of(widget);
    g_free(s->folder);
    s->folder = g_strdup(folder);
}

// Has an effect for the save action alone, where preselect() passes it on.
void okra_gtk3_resource_filechooser_set_confirm_overwrite(GtkWidget *widget, gboolean confirm)
{
    state_of(widget)->confirm_overwrite = confirm;
}

// Holds a single callback: a new one replaces the last, and null turns it off.
void okra_gtk3_resource_filechooser_set_callback(GtkWidget *widget,
                                                 okra_gtk3_filechooser_callback_t callback)
{
    state_of(widget)->callback = callback;
}
