// The menu builder: GTK menus from tables of rows, each row's item wired to
// its UI action and hung on the action's map entry.
#include "ui/actions/uimenu.h"

#include <initializer_list>

#include "ui/core/uithread.h"

namespace {

// GTK emits "toggled" on the radio item that loses the mark as well as on the one that gains it.
// The active test lets only the gaining item through, so a move from one row to another sends two
// signals but triggers one action. The action ID travels packed in the data pointer.
void on_menu_item_toggled(GtkWidget *item, gpointer data)
{
    if (gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        ui_action_trigger(GPOINTER_TO_INT(data));
    }
}

// Handles plain and check rows, and the radio rows whose table row sets activate. A check row
// triggers its action whether the click set or cleared the mark.
void on_menu_item_activate(GtkWidget *item, gpointer data)
{
    // Choosing another member of a radio group makes GTK activate the previously marked item too,
    // and by then its mark is gone. Without this return the old row's action would run as well. A
    // click on the row that is already marked passes the test, so its action runs again.
    if (GTK_IS_RADIO_MENU_ITEM(item)
        && !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        return;
    }
    ui_action_trigger(GPOINTER_TO_INT(data));
}

// Undoes what ui_menu_add and the accelerator layer left behind for this item. The label child
// still exists here, because GTK runs its own destroy handling after connected handlers.
void on_menu_item_destroy(GtkWidget *item, gpointer data)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(item));
    if (child != nullptr && GTK_IS_ACCEL_LABEL(child)) {
        guint key = 0;
        GdkModifierType mods = (GdkModifierType)0;
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
        if (key != 0) {
            ui_accel_disconnect_key(key, mods);
        }
    }
    int action = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "ActionID"));
    for (int w = 0; w < 2; ++w) {
        ui_action_map_t *e = action > 0 ? ui_action_map_get(action) : nullptr;
        // The slot is cleared only if it still holds this very item, so a newer item registered
        // for the same action and window stays in the map.
        if (e != nullptr && e->menu_item[w] == item) {
            e->menu_item[w] = nullptr;
        }
    }
}

bool is_radio(int type)
{
    return type == UI_MENU_TYPE_RADIO || type == UI_MENU_TYPE_RADIO_ALT;
}

// Makes the bare widget for a row, or null for a type it doesn't know, which ui_menu_add then
// skips. The group is read and updated through the pointer, so consecutive radio rows chain
// together.
GtkWidget *row_widget(const ui_menu_item_t *row, GSList **group, int window_index)
{
    switch (row->type) {
    case UI_MENU_TYPE_ITEM:
        return gtk_menu_item_new_with_mnemonic(row->label);
    case UI_MENU_TYPE_CHECK:
        return gtk_check_menu_item_new_with_mnemonic(row->label);
    case UI_MENU_TYPE_RADIO:
    case UI_MENU_TYPE_RADIO_ALT: {
        // A null group starts a new one. The list must be fetched again after each item, since
        // adding a member changes its head.
        GtkWidget *w = gtk_radio_menu_item_new_with_label(*group, row->label);
        *group = gtk_radio_menu_item_get_group(GTK_RADIO_MENU_ITEM(w));
        return w;
    }
    case UI_MENU_TYPE_SUBMENU: {
        GtkWidget *menu = gtk_menu_new();
        GtkWidget *w = gtk_menu_item_new_with_mnemonic(row->label);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), menu);
        // Recurses with the same window index, so nested items land in the same map slot as their
        // parent's window.
        ui_menu_add(menu, row->submenu, window_index);
        // Realized at once: a screen reader's "activate" on an item of a closed
        // menu pops the item's submenu up at it, which takes both menus' windows.
        gtk_widget_realize(menu);
        return w;
    }
    case UI_MENU_TYPE_SEPARATOR:
        return gtk_separator_menu_item_new();
    default:
        return nullptr;
    }
}

// Returns the handler ID, which the caller stores so the handler can be blocked while a state is
// set from code.
gulong connect_row(GtkWidget *w, const ui_menu_item_t *row)
{
    bool toggled = is_radio(row->type) && !row->activate;
    const char *signal = toggled ? "toggled" : "activate";
    GCallback handler = toggled ? G_CALLBACK(on_menu_item_toggled)
                                : G_CALLBACK(on_menu_item_activate);
    gpointer data = GINT_TO_POINTER(row->action_id);
    if (row->unlocked) {
        return g_signal_connect(w, signal, handler, data);
    }
    return ui_signal_connect_locked(w, signal, handler, data,
                                    toggled ? "\"toggled\"[G_CALLBACK(on_menu_item_toggled)]"
                                            : "\"activate\"[G_CALLBACK(on_menu_item_activate)]");
}

}  // namespace

// Returns the new empty menu rather than its item, ready to be filled by ui_menu_add. The label is
// taken literally, without mnemonics.
GtkWidget *ui_menu_submenu_add(GtkWidget *shell, const char *label)
{
    GtkWidget *item = gtk_menu_item_new_with_label(label);
    GtkWidget *menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    gtk_widget_realize(menu);  // as a submenu's, for a screen reader's "activate"
    return menu;
}

// Appends rows, so several tables can fill one menu in turn. Radio groups don't carry over between
// calls. With a window index other than 0 or 1 the items still work but are not entered in the
// action map.
GtkWidget *ui_menu_add(GtkWidget *menu, const ui_menu_item_t *rows, int window_index)
{
    GSList *group = nullptr;
    for (const ui_menu_item_t *row = rows; row->label != nullptr; ++row) {
        if (!is_radio(row->type)) {
            group = nullptr;  // any other row ends a radio group
        }
        GtkWidget *w = row_widget(row, &group, window_index);
        gulong handler_id = 0;
        if (w != nullptr && row->action_id > 0) {
            handler_id = connect_row(w, row);
        }
        if (w == nullptr) {
            continue;
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
        g_signal_connect(w, "destroy", G_CALLBACK(on_menu_item_destroy), nullptr);
        g_object_set_data(G_OBJECT(w), "HandlerID", GSIZE_TO_POINTER(handler_id));
        g_object_set_data(G_OBJECT(w), "ActionID", GINT_TO_POINTER(row->action_id));
        ui_action_map_t *e = row->action_id > 0 ? ui_action_map_get(row->action_id) : nullptr;
        if (e != nullptr && window_index >= 0 && window_index < 2) {
            e->menu_item[window_index] = w;
            // One record serves both windows: the first registration creates it and fixes its row
            // pointer, and later ones only fill in their own handler ID. The row is kept by
            // address, so tables must outlive the menus.
            if (e->menu_item_ref == nullptr) {
                e->menu_item_ref = new ui_menu_item_ref_t{row, {0, 0}};
            }
            e->menu_item_ref->handler_id[window_index] = handler_id;
            ui_set_menu_item_accel_label(w, row->action_id);
        }
    }
    return menu;
}

GtkWidget *ui_machine_menu_bar_create(int second_window)
{
    int window = second_window ? 1 : 0;
    GtkWidget *bar = gtk_menu_bar_new();
    GtkWidget *file = ui_menu_submenu_add(bar, "File");
    GtkWidget *edit = ui_menu_submenu_add(bar, "Edit");
    GtkWidget *snapshot = ui_menu_submenu_add(bar, "Snapshot");
    GtkWidget *prefs = ui_menu_submenu_add(bar, "Preferences");
    GtkWidget *help = ui_menu_submenu_add(bar, "Help");
    // The order of this list is the order of the File menu, as each part is appended below the
    // previous one.
    for (const ui_menu_item_t *part : {ui_menu_file_first, ui_menu_file_datasette,
                                       ui_menu_file_cartridge, ui_menu_file_printer,
                                       ui_menu_file_last}) {
        ui_menu_add(file, part, window);
    }
    ui_menu_add(edit, ui_menu_edit, window);
    ui_menu_add(snapshot, ui_menu_snapshot, window);
    ui_menu_add(prefs, second_window ? ui_menu_preferences_secondary : ui_menu_preferences,
                window);
    ui_menu_add(help, ui_menu_help, window);
    return bar;
}
