// File choosers with remembered folders, popup menus built from tables, and
// the grid and label helpers that give every page the same spacing.
#include <gtk/gtk.h>

#include <string>

#include "framework/core/log.h"
#include "ui/core/okra_gtk3.h"
#include "ui/actions/uiactions.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"

namespace {

// Wraps GTK's file choosers, builds popup menus from tables and lays out grids and labels. Each
// chooser is made by file_dialog, which hangs the caller's callback on it; on_response then hands
// that callback the chosen name, or null for a cancel. It neither frees the name nor destroys the
// dialog, so both are left to the callback. The lastdir functions carry folder and file name from
// one chooser to the next in slots the caller owns. Menu rows lead either to a UI action or to a
// handler of their own.
struct file_data {
    okra_gtk3_file_callback_t callback;
    gpointer data;
    int kind;  // 0 open, 1 open/create, 2 save, 3 folder
};

// Cancel and closing the window both arrive as something other than accept, and the callback gets
// null.
void on_response(GtkDialog *dialog, gint response, gpointer user)
{
    file_data *d = static_cast<file_data *>(user);
    if (response != GTK_RESPONSE_ACCEPT) {
        d->callback(dialog, nullptr, d->data);
        return;
    }
    gchar *name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    // GTK gives no name when nothing is selected or the choice is not a local file. For kinds 0, 1
    // and 2 the callback is not called and the dialog stays open for another try; a folder chooser
    // reports it like a cancel.
    if (name == nullptr) {
        if (d->kind == 0 || d->kind == 1) {
            log_error(LOG_DEFAULT, "filename is NULL.");
        } else if (d->kind == 3) {
            d->callback(dialog, nullptr, d->data);
        }
        return;
    }
    d->callback(dialog, name, d->data);
}

// Common part of the four choosers. The dialog is returned unshown so that the caller can add
// filters and names first.
GtkWidget *file_dialog(const char *title, GtkFileChooserAction action, const char *accept,
                       int kind, const char *folder, okra_gtk3_file_callback_t callback,
                       gpointer data)
{
    GtkWidget *dialog = gtk_file_chooser_dialog_new(title, ui_get_active_window(), action,
                                                    accept, GTK_RESPONSE_ACCEPT, "Cancel",
                                                    GTK_RESPONSE_REJECT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // An empty folder counts as none, and GTK then picks the starting folder itself.
    if (folder != nullptr && *folder != '\0') {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder);
    }
    file_data *d = new file_data{callback, data, kind};
    // Ties the struct's life to the dialog, which may answer more than once before it is
    // destroyed.
    g_object_set_data_full(G_OBJECT(dialog), "FileData", d,
                           [](gpointer p) { delete static_cast<file_data *>(p); });
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response), d,
                             "\"response\"[G_CALLBACK(on_response)]");
    return dialog;
}

// The action id travels inside the pointer itself, so there is nothing to allocate or free.
void on_action_item_activate(GtkWidget *item, gpointer data)
{
    ui_action_trigger(GPOINTER_TO_INT(data));
}

void on_custom_item_activate(GtkWidget *item, gpointer data)
{
    // The signal's data already carries the id, so the function to call is kept on the item under
    // this key.
    auto handler = reinterpret_cast<void (*)(int)>(g_object_get_data(G_OBJECT(item),
                                                                     "CustomHandler"));
    if (handler != nullptr) {
        handler(GPOINTER_TO_INT(data));
    }
}

}  // namespace

// patterns ends with a null pointer and may itself be null. Name "Disks" with "*.d64" and "*.g64"
// shows as "Disks (*.d64;*.g64)". The new filter's floating reference is taken over by the chooser
// it is added to.
GtkFileFilter *okra_gtk3_file_filter_new(const char *name, const char **patterns,
                                         gboolean show_patterns)
{
    GtkFileFilter *filter = gtk_file_filter_new();
    std::string joined;
    for (int i = 0; patterns != nullptr && patterns[i] != nullptr; i++) {
        gtk_file_filter_add_pattern(filter, patterns[i]);
        if (i > 0) {
            joined += ";";
        }
        joined += patterns[i];
    }
    std::string full = show_patterns ? std::string(name) + " (" + joined + ")" : name;
    gtk_file_filter_set_name(filter, full.c_str());
    return filter;
}

GtkWidget *okra_gtk3_open_file(const char *title, const char *filter_name,
                               const char **patterns, const char *folder,
                               okra_gtk3_file_callback_t callback, gpointer data)
{
    GtkWidget *dialog = file_dialog(title, GTK_FILE_CHOOSER_ACTION_OPEN, "Open", 0, folder,
                                    callback, data);
    static const char *all[] = {"*", nullptr};
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog),
                                okra_gtk3_file_filter_new("All files", all, TRUE));
    // The caller's filter is listed after "All files" but selected, so the list opens narrowed and
    // the user can widen it. It needs both a name and patterns.
    if (filter_name != nullptr && patterns != nullptr) {
        GtkFileFilter *f = okra_gtk3_file_filter_new(filter_name, patterns, TRUE);
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), f);
        gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), f);
    }
    gtk_widget_show(dialog);
    return dialog;
}

// Uses the save action because an open chooser would not accept the name of a file that does not
// exist yet.
GtkWidget *okra_gtk3_open_create_file(const char *title, const char *proposed,
                                      gboolean confirm_overwrite, const char *folder,
                                      okra_gtk3_file_callback_t callback, gpointer data)
{
    GtkWidget *dialog = file_dialog(title, GTK_FILE_CHOOSER_ACTION_SAVE, "Open/Create", 1,
                                    folder, callback, data);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), confirm_overwrite);
    // The proposal is a bare file name to type over, not a path.
    if (proposed != nullptr && *proposed != '\0') {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), proposed);
    }
    gtk_widget_show(dialog);
    return dialog;
}

// Differs from the open/create chooser in its button label and its kind, which makes on_response
// skip the log entry when there is no name.
GtkWidget *okra_gtk3_save_file(const char *title, const char *proposed,
                               gboolean confirm_overwrite, const char *folder,
                               okra_gtk3_file_callback_t callback, gpointer data)
{
    GtkWidget *dialog = file_dialog(title, GTK_FILE_CHOOSER_ACTION_SAVE, "Save", 2, folder,
                                    callback, data);
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), confirm_overwrite);
    if (proposed != nullptr && *proposed != '\0') {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), proposed);
    }
    gtk_widget_show(dialog);
    return dialog;
}

// Unlike the other choosers this one is returned hidden; the caller has to show it.
GtkWidget *okra_gtk3_select_directory(const char *title, const char *proposed,
                                      gboolean allow_create, const char *folder,
                                      okra_gtk3_file_callback_t callback, gpointer data)
{
    GtkWidget *dialog = file_dialog(title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Select", 3,
                                    folder, callback, data);
    GtkFileFilter *f = gtk_file_filter_new();
    // Limits the listing to folders.
    gtk_file_filter_add_mime_type(f, "inode/directory");
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), f);
    if (proposed != nullptr && *proposed != '\0') {
        // Here the proposal is a path. It is set after the starting folder and so takes precedence
        // over it.
        gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), proposed);
    }
    gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), allow_create);
    return dialog;
}

// A null slot pointer means the caller does not track that part; a slot holding null means nothing
// is remembered yet. Pass a file slot only for choosers with a save action, since GTK accepts a
// current name only there.
void lastdir_set(GtkWidget *chooser, gchar **folder, gchar **file)
{
    if (folder != nullptr && *folder != nullptr) {
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), *folder);
    }
    if (file != nullptr && *file != nullptr) {
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), *file);
    }
}

void lastdir_update(GtkWidget *chooser, gchar **folder, gchar **file)
{
    if (folder != nullptr) {
        gchar *f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
        // The chooser may have no local folder to report; the remembered one is kept then.
        // Otherwise the new string passes to the slot, which frees it at the next update.
        if (f != nullptr) {
            g_free(*folder);
            *folder = f;
        }
    }
    if (file != nullptr) {
        // Only the last part of the path is kept, because lastdir_set offers it as a current name:
        // "/disks/game.d64" is remembered as "game.d64".
        gchar *path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
        if (path != nullptr) {
            g_free(*file);
            *file = g_path_get_basename(path);
            g_free(path);
        }
    }
}

// Unlike lastdir_update, a null string here clears its slot. The old value is freed before the new
// one is copied, so never pass a slot's own string as the new text.
void lastdir_update_from_strings(const gchar *folder, gchar **folder_slot, const gchar *file,
                                 gchar **file_slot)
{
    if (folder_slot != nullptr) {
        g_free(*folder_slot);
        *folder_slot = g_strdup(folder);
    }
    if (file_slot != nullptr) {
        g_free(*file_slot);
        *file_slot = g_strdup(file);
    }
}

void lastdir_shutdown(gchar **folder, gchar **file)
{
    // Null strings free both slots and leave them null, so a second call does no harm and the
    // slots can be used again.
    lastdir_update_from_strings(nullptr, folder, nullptr, file);
}

// The item is neither shown nor put into a menu; both are up to the caller.
GtkWidget *okra_gtk3_menu_item_new_with_action(const char *label, int action_id)
{
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    ui_signal_connect_locked(item, "activate", G_CALLBACK(on_action_item_activate),
                             GINT_TO_POINTER(action_id),
                             "\"activate\"[G_CALLBACK(on_action_item_activate)]");
    return item;
}

void okra_gtk3_menu_add_separator(GtkWidget *menu)
{
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

namespace {

// Runs when the owner is destroyed. Taking the menu out of the slot first means a repeated
// "destroy" finds nothing and cannot destroy the menu twice.
void destroy_owned_menu(GtkWidget *owner, gpointer slot)
{
    gpointer menu = g_object_steal_data(G_OBJECT(owner), static_cast<const char *>(slot));
    if (menu != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(menu));
    }
}

}  // namespace

void okra_gtk3_menu_attach_owned(GtkWidget *menu, GtkWidget *owner, const char *slot)
{
    // An empty slot marks the first use, when the destroy handler is connected; later menus find
    // it in place. The menu passed in must be a new one, since whatever the slot holds is
    // destroyed before the attachment.
    gpointer before = g_object_steal_data(G_OBJECT(owner), slot);
    if (before != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(before));
    } else {
        // The slot's name is a literal: it outlives the widget.
        g_signal_connect(owner, "destroy", G_CALLBACK(destroy_owned_menu),
                         const_cast<char *>(slot));
    }
    gtk_menu_attach_to_widget(GTK_MENU(menu), owner, nullptr);
    // Stored without a destroy function: the owner's "destroy" handler is what ends the menu.
    g_object_set_data(G_OBJECT(owner), slot, menu);
}

GtkWidget *okra_gtk3_container_get_nth_child(GtkContainer *container, int n)
{
    GList *children = gtk_container_get_children(container);
    // A negative n would turn into a huge index in the cast, so it gives null, as does an n past
    // the last child.
    GList *nth = n >= 0 ? g_list_nth(children, (guint)n) : nullptr;
    GtkWidget *w = nth != nullptr ? GTK_WIDGET(nth->data) : nullptr;
    // Frees only the list; the children still belong to the container, and the result is borrowed.
    g_list_free(children);
    return w;
}

// Calls itself for submenus, so tables may nest but must not refer back to themselves. A null
// table gives an empty menu. The items are not shown here, so the caller shows them before popping
// up the menu.
GtkWidget *okra_gtk3_menu_new_from_items(const okra_gtk3_menu_item_t *rows)
{
    GtkWidget *menu = gtk_menu_new();
    for (int i = 0; rows != nullptr && rows[i].type >= 0; i++) {
        const okra_gtk3_menu_item_t &row = rows[i];
        GtkWidget *item;
        switch (row.type) {
        case 1: item = gtk_check_menu_item_new_with_label(row.label); break;
        case 2: item = gtk_radio_menu_item_new_with_label(nullptr, row.label); break;
        case 3:
            item = gtk_menu_item_new_with_label(row.label);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item),
                                      okra_gtk3_menu_new_from_items(row.submenu));
            break;
        case 4: item = gtk_separator_menu_item_new(); break;
        default: item = gtk_menu_item_new_with_label(row.label); break;
        }
        // A handler wins over an action. A row with handler h and id 5 calls h(5); with no
        // handler, id 5 triggers action 5; with no handler and id 0 the item gets no signal at
        // all. The handler is given the id even when it is 0.
        if (row.handler != nullptr) {
            g_object_set_data(G_OBJECT(item), "CustomHandler",
                              reinterpret_cast<gpointer>(row.handler));
            ui_signal_connect_locked(item, "activate", G_CALLBACK(on_custom_item_activate),
                                     GINT_TO_POINTER(row.action_id),
                                     "\"activate\"[G_CALLBACK(on_custom_item_activate)]");
        } else if (row.action_id > 0) {
            ui_signal_connect_locked(item, "activate", G_CALLBACK(on_action_item_activate),
                                     GINT_TO_POINTER(row.action_id),
                                     "\"activate\"[G_CALLBACK(on_action_item_activate)]");
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    return menu;
}

GtkWidget *okra_gtk3_grid_new_spaced(int column_spacing, int row_spacing)
{
    GtkWidget *grid = gtk_grid_new();
    // A negative spacing asks for the default, 16 between columns and 8 between rows, while 0
    // really means none: (-1, 0) gives 16 and 0.
    gtk_grid_set_column_spacing(GTK_GRID(grid), (guint)(column_spacing < 0 ? 16 : column_spacing));
    gtk_grid_set_row_spacing(GTK_GRID(grid), (guint)(row_spacing < 0 ? 8 : row_spacing));
    return grid;
}

// The title takes row 0, so a page's own widgets start at row 1.
GtkWidget *okra_gtk3_grid_new_spaced_with_label(int column_spacing, int row_spacing,
                                                const char *title, int columns)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(column_spacing, row_spacing);
    GtkWidget *label = gtk_label_new(nullptr);
    // Escaping lets a title contain & or < without breaking the markup.
    gchar *markup = g_markup_printf_escaped("<b>%s</b>", title);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), label, 0, 0, columns < 1 ? 1 : columns, 1);
    // Covers only the title and the grid; widgets attached later have to be shown by the caller.
    gtk_widget_show_all(grid);
    return grid;
}

void okra_gtk3_grid_set_title_margin_bottom(GtkWidget *grid, int margin)
{
    // Finds the title by its place at column 0, row 0, and does nothing when the grid has no label
    // there.
    if (!GTK_IS_GRID(grid)) {
        return;
    }
    GtkWidget *label = gtk_grid_get_child_at(GTK_GRID(grid), 0, 0);
    if (label != nullptr && GTK_IS_LABEL(label)) {
        gtk_widget_set_margin_bottom(label, margin);
    }
}

// A negative value leaves that side's margin as it is.
void okra_gtk3_widget_set_margins(GtkWidget *widget, int top, int bottom, int start, int end)
{
    if (top >= 0) {
        gtk_widget_set_margin_top(widget, top);
    }
    if (bottom >= 0) {
        gtk_widget_set_margin_bottom(widget, bottom);
    }
    if (start >= 0) {
        gtk_widget_set_margin_start(widget, start);
    }
    if (end >= 0) {
        gtk_widget_set_margin_end(widget, end);
    }
}

GtkWidget *okra_gtk3_label_new_indented(const char *text)
{
    GtkWidget *label = gtk_label_new(text);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_widget_set_margin_start(label, 16);
    return label;
}

// Counts only toggle buttons, which include check and radio buttons, down column 0. With a title
// in row 0 and radio buttons in rows 1 to 3, n = 1 activates row 2. The first empty row ends the
// search, so buttons below a gap are not reached.
void okra_gtk3_grid_activate_nth_toggle(GtkWidget *grid, int n)
{
    if (n < 0) {
        return;
    }
    int count = 0;
    for (int row = 0;; row++) {
        GtkWidget *child = gtk_grid_get_child_at(GTK_GRID(grid), 0, row);
        if (child == nullptr) {
            return;
        }
        if (GTK_IS_TOGGLE_BUTTON(child)) {
            if (count == n) {
                // Emits "toggled" if the button was off, so connected handlers run as if the user
                // had clicked.
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(child), TRUE);
                return;
            }
            count++;
        }
    }
}

// The table ends at a null name, and the first row with the id wins. The -1 for an unknown id or a
// null table is also GTK's index for no active combo row.
int okra_gtk3_combo_entry_int_get_index(const okra_gtk3_combo_entry_int_t *rows, int id)
{
    for (int i = 0; rows != nullptr && rows[i].name != nullptr; i++) {
        if (rows[i].id == id) {
            return i;
        }
    }
    return -1;
}
