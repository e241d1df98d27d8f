// The hotkeys editor page: the action list with its context menu, the file
// and source of the current hotkeys, and the file buttons.
#include "ui/actions/uihotkeys_editor.h"

#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uihotkeys.h"
#include "ui/actions/uihotkeys_editor_internal.h"
#include "ui/actions/uimenu.h"

namespace {

// The page's widgets while it is shown.
GtkWidget *tree_view = nullptr;
// Set by file_row and cleared by on_page_destroy, as is source_label; update_file_info tests both,
// since it can run with no page open.
GtkWidget *file_entry = nullptr;
GtkWidget *source_label = nullptr;

const char *source_text(int source)
{
    switch (source) {
        case UI_HOTKEYS_SOURCE_DEFAULT:
            return "Default OKRA hotkeys";
        case UI_HOTKEYS_SOURCE_USER:
            return "User configuration directory";
        case UI_HOTKEYS_SOURCE_OTHER:
            return "Custom file location";
        default:
            return "No hotkeys loaded";
    }
}

// Reads the path and source afresh, so it has to be called after whatever changed them. The path
// is a new text that is freed here, and is null without a source, which shows as an empty entry.
void update_file_info(void)
{
    if (file_entry != nullptr) {
        char *path = ui_hotkeys_get_current_path();
        gtk_entry_set_text(GTK_ENTRY(file_entry), path != nullptr ? path : "");
        lib_free(path);
    }
    if (source_label != nullptr) {
        gtk_label_set_text(GTK_LABEL(source_label), source_text(ui_hotkeys_get_source()));
    }
}

// Builds a whole new model instead of editing rows. The view takes its own reference, so the one
// from ui_hotkeys_editor_model_new is dropped. Sort order and selection belong to the old model
// and are not carried over.
void refresh(void)
{
    if (tree_view != nullptr) {
        GtkListStore *store = ui_hotkeys_editor_model_new();
        gtk_tree_view_set_model(GTK_TREE_VIEW(tree_view), GTK_TREE_MODEL(store));
        g_object_unref(store);
    }
    update_file_info();
}

GtkWindow *page_window(void)
{
    // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, hence the
    // type check below. With the page gone the result is null, and messages are shown without a
    // parent.
    GtkWidget *top = tree_view != nullptr ? gtk_widget_get_toplevel(tree_view) : nullptr;
    return top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Runs once the chooser is done, which may be after the page was destroyed; refresh then finds
// null widgets and does nothing. On 0 the list is left as it is.
void on_load_done(int loaded)
{
    if (loaded) {
        refresh();
    }
}

// The texts of message dialogs are markup.
std::string escaped(const char *text)
{
    // Returned as a string so that the GLib buffer can be freed here. Callers pass c_str() of the
    // temporary, which lives until the message call has returned.
    gchar *e = g_markup_escape_text(text, -1);
    std::string s = e;
    g_free(e);
    return s;
}

void on_save_as_chosen(GtkDialog *dialog, gchar *filename, gpointer data)
{
    // The chooser goes first: a message must not be its child.
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (filename == nullptr) {
        return;
    }
    std::string path = filename;
    g_free(filename);
    // The size test comes first because size() - 4 would wrap for a shorter name and make compare
    // throw. The match is case-sensitive: "keys" becomes "keys.ohk", and "keys.OHK" becomes
    // "keys.OHK.ohk".
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".ohk") != 0) {
        path += ".ohk";
    }
    if (ui_hotkeys_export(path.c_str())) {
        okra_gtk3_message_info(page_window(), "Hotkeys saved", "Hotkeys successfully saved as '%s'.",
                               escaped(path.c_str()).c_str());
    } else {
        okra_gtk3_message_error(page_window(), "Hotkeys error", "Failed to save hotkeys as '%s'.",
                                escaped(path.c_str()).c_str());
    }
    update_file_info();
}

// data is the button's index in the labels of file_row, so the cases must follow that order; the
// default case is "Save as".
void on_button_clicked(GtkWidget *button, gpointer data)
{
    switch (GPOINTER_TO_INT(data)) {
        case 0:
            ui_hotkeys_reload();
            refresh();
            break;
        case 1:
            // Returns while the chooser is still open, so the refresh is left to on_load_done.
            ui_hotkeys_load_dialog_show(on_load_done);
            break;
        case 2:
            ui_hotkeys_load_default();
            refresh();
            break;
        case 3:
            if (ui_hotkeys_save()) {
                char *path = ui_hotkeys_get_current_path();
                okra_gtk3_message_info(page_window(), "Hotkeys saved",
                                       "Hotkeys saved successfully as '%s'.",
                                       escaped(path != nullptr ? path : "").c_str());
                lib_free(path);
            } else {
                okra_gtk3_message_error(page_window(), "Hotkeys error", "Failed to save hotkeys.");
            }
            update_file_info();
            break;
        default: {
            const char *proposed = nullptr;
            resources_get_string("HotkeyFile", &proposed);
            // Copied because the text belongs to the settings.
            std::string path = proposed != nullptr ? proposed : "";
            size_t slash = path.find_last_of('/');
            std::string folder = slash != std::string::npos ? path.substr(0, slash + 1) : "";
            // The folder is a prefix of the path, so skipping its length leaves the file name: for
            // "/home/u/my.ohk" the folder has 8 characters and the rest is "my.ohk". With an empty
            // setting the name is empty and no folder is given.
            okra_gtk3_save_file("Save hotkeys to file", path.c_str() + folder.size(), TRUE,
                                folder.empty() ? nullptr : folder.c_str(), on_save_as_chosen,
                                nullptr);
            break;
        }
    }
}

void on_row_activated(GtkTreeView *view, GtkTreePath *path, GtkTreeViewColumn *column,
                      gpointer data)
{
    // GTK owns the path and keeps it valid just for this signal, so a dialog that needs it longer
    // must copy it or look up the row at once.
    ui_hotkeys_edit_dialog_show(path);
}

// The widgets die with the page. Without this, a load or save chooser that finishes later would
// reach them through stale pointers.
void on_page_destroy(GtkWidget *widget, gpointer data)
{
    tree_view = nullptr;
    file_entry = nullptr;
    source_label = nullptr;
}

// View column i shows model column HOTKEYS_COL_NAME + i, so the name, description and hotkey
// columns must stay consecutive and in the order of titles. The action id is in the model but has
// no view column.
GtkWidget *action_view(void)
{
    GtkListStore *store = ui_hotkeys_editor_model_new();
    GtkWidget *view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    static const char *const titles[] = {"Action", "Description", "Hotkey"};
    for (int i = 0; i < 3; ++i) {
        GtkTreeViewColumn *column = gtk_tree_view_column_new_with_attributes(
            titles[i], gtk_cell_renderer_text_new(), "text", HOTKEYS_COL_NAME + i, nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_column_set_sort_column_id(column, HOTKEYS_COL_NAME + i);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    ui_signal_connect_locked(view, "row-activated", G_CALLBACK(on_row_activated), nullptr,
                             "\"row-activated\"[G_CALLBACK(on_row_activated)]");
    ui_signal_connect_locked(view, "button-press-event", G_CALLBACK(ui_hotkeys_editor_on_button),
                             nullptr,
                             "\"button-press-event\"[G_CALLBACK(ui_hotkeys_editor_on_button)]");
    return view;
}

// Besides building the row, sets file_entry and source_label, which stay empty until
// update_file_info fills them.
GtkWidget *file_row(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Hotkeys file:"), 0, 0, 1, 1);
    file_entry = gtk_entry_new();
    // The path can still be selected and copied, but not typed over.
    gtk_editable_set_editable(GTK_EDITABLE(file_entry), FALSE);
    gtk_widget_set_hexpand(file_entry, TRUE);
    gtk_grid_attach(GTK_GRID(grid), file_entry, 1, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), gtk_label_new("Hotkeys source:"), 0, 1, 1, 1);
    source_label = gtk_label_new("");
    gtk_widget_set_halign(source_label, GTK_ALIGN_START);
    gtk_grid_attach(GTK_GRID(grid), source_label, 1, 1, 1, 1);
    GtkWidget *box = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    static const char *const labels[] = {"Reload", "Load from", "Load defaults", "Save",
                                         "Save as"};
    for (int i = 0; i < 5; ++i) {
        GtkWidget *button = gtk_button_new_with_label(labels[i]);
        ui_signal_connect_locked(button, "clicked", G_CALLBACK(on_button_clicked),
                                 GINT_TO_POINTER(i), "\"clicked\"[G_CALLBACK(on_button_clicked)]");
        gtk_container_add(GTK_CONTAINER(box), button);
    }
    gtk_grid_attach(GTK_GRID(grid), box, 0, 2, 2, 1);
    return grid;
}

}  // namespace

// Null while no editor page exists.
GtkWidget *ui_hotkeys_editor_tree_view(void)
{
    return tree_view;
}

// The caller owns the returned reference and must drop it once a view holds the model. The types
// given to gtk_list_store_new must match the order of the HOTKEYS_COL_ values.
GtkListStore *ui_hotkeys_editor_model_new(void)
{
    GtkListStore *store =
        gtk_list_store_new(HOTKEYS_COL_COUNT, G_TYPE_INT, G_TYPE_STRING, G_TYPE_STRING,
                           G_TYPE_STRING);
    ui_action_info_list_t *list = ui_action_get_info_list();
    // The list has no count; a row with a negative id ends it.
    for (ui_action_info_list_t *row = list; row->id >= 0; ++row) {
        gchar *label = ui_action_get_accel_label(row->id);
        GtkTreeIter iter;
        gtk_list_store_append(store, &iter);
        // The store copies its strings, which is why the label and the whole list can be freed
        // below. The -1 ends the column and value pairs.
        gtk_list_store_set(store, &iter, HOTKEYS_COL_ID, row->id, HOTKEYS_COL_NAME, row->name,
                           HOTKEYS_COL_DESC, row->description, HOTKEYS_COL_HOTKEY, label, -1);
        g_free(label);
    }
    delete[] list;
    return store;
}

// Builds one page at a time, since the widget pointers are shared. file_row has to run before
// update_file_info, which would otherwise find no entry or label to fill.
GtkWidget *ui_hotkeys_editor_create(void)
{
    GtkWidget *grid = okra_gtk3_grid_new_spaced(8, 8);
    GtkWidget *scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // Without a horizontal scroll bar the page is at least as wide as the columns need; the rows
    // scroll vertically.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_widget_set_hexpand(scrolled, TRUE);
    gtk_widget_set_vexpand(scrolled, TRUE);
    tree_view = action_view();
    gtk_container_add(GTK_CONTAINER(scrolled), tree_view);
    gtk_grid_attach(GTK_GRID(grid), scrolled, 0, 0, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), file_row(), 0, 1, 1, 1);
    // Connected to the outermost widget, so the pointers are cleared however the page is closed.
    g_signal_connect(grid, "destroy", G_CALLBACK(on_page_destroy), nullptr);
    update_file_info();
    gtk_widget_show_all(grid);
    return grid;
}
