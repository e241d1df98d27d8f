// The hotkeys editor's dialogs: the edit dialog that captures a key
// combination for one action, and the context menu of a row.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "ui/core/okra_gtk3.h"
#include "ui/core/ui.h"
#include "ui/core/ui_windows.h"
#include "ui/core/uithread.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uihotkeys.h"
#include "ui/actions/uihotkeys_editor.h"
#include "ui/actions/uihotkeys_editor_internal.h"
#include "ui/actions/uihotkeys_internal.h"
#include "ui/actions/uimenu.h"

namespace {

// Masking the event state with these three drops the lock states and mouse buttons that GDK
// reports there too, so Ctrl+F is the same hotkey with Caps Lock on or off.
constexpr guint kModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK;

// The key of the open edit dialog: none until one is pressed.
guint pending_keyval = 0;
GdkModifierType pending_mods = (GdkModifierType)0;
// Borrowed: dialog_content() sets it, the widget tree of the open dialog owns the label, and
// on_response() clears the pointer before the dialog is destroyed.
GtkWidget *new_label = nullptr;

// Looked up anew on each use rather than kept, since there is no list while the page is not shown;
// callers have to deal with null.
GtkListStore *store(void)
{
    GtkWidget *view = ui_hotkeys_editor_tree_view();
    return view != nullptr ? GTK_LIST_STORE(gtk_tree_view_get_model(GTK_TREE_VIEW(view)))
                           : nullptr;
}

// Shows the action's present accelerator label on its row.
void update_row(int action_id)
{
    GtkListStore *s = store();
    GtkTreeIter iter;
    if (s == nullptr || !gtk_tree_model_get_iter_first(GTK_TREE_MODEL(s), &iter)) {
        return;
    }
    gchar *label = ui_action_get_accel_label(action_id);
    do {
        int id = 0;
        gtk_tree_model_get(GTK_TREE_MODEL(s), &iter, HOTKEYS_COL_ID, &id, -1);
        if (id == action_id) {
            // The store copies the label, so one string serves the whole loop and is freed once
            // after it. A null label empties the cell.
            gtk_list_store_set(s, &iter, HOTKEYS_COL_HOTKEY, label, -1);
        }
    } while (gtk_tree_model_iter_next(GTK_TREE_MODEL(s), &iter));
    g_free(label);
}

void clear_all_rows(void)
{
    GtkListStore *s = store();
    GtkTreeIter iter;
    if (s == nullptr || !gtk_tree_model_get_iter_first(GTK_TREE_MODEL(s), &iter)) {
        return;
    }
    do {
        gtk_list_store_set(s, &iter, HOTKEYS_COL_HOTKEY, nullptr, -1);
    } while (gtk_tree_model_iter_next(GTK_TREE_MODEL(s), &iter));
}

struct row_t {
    int id = 0;
    std::string name;
    std::string hotkey;  // "" without a hotkey
};

// Returns false and leaves row untouched when there is no list or the path does not name a row.
// The path stays the caller's.
bool read_row(GtkTreePath *path, row_t &row)
{
    GtkListStore *s = store();
    GtkTreeIter iter;
    if (s == nullptr || !gtk_tree_model_get_iter(GTK_TREE_MODEL(s), &iter, path)) {
        return false;
    }
    gchar *name = nullptr;
    gchar *hotkey = nullptr;
    // For string columns this hands out newly allocated copies, or null for an unset cell. Hence
    // the null checks, as std::string must not be built from null, and the two g_free() calls.
    gtk_tree_model_get(GTK_TREE_MODEL(s), &iter, HOTKEYS_COL_ID, &row.id, HOTKEYS_COL_NAME, &name,
                       HOTKEYS_COL_HOTKEY, &hotkey, -1);
    row.name = name != nullptr ? name : "";
    row.hotkey = hotkey != nullptr ? hotkey : "";
    g_free(name);
    g_free(hotkey);
    return true;
}

// Needs new_label, so it may run only while the edit dialog is open. The text is escaped because a
// key label can hold characters that mean something in Pango markup.
void show_pending(void)
{
    gchar *label = gtk_accelerator_get_label(pending_keyval, pending_mods);
    gchar *markup = g_markup_printf_escaped("<b>%s</b>", label);
    gtk_label_set_markup(GTK_LABEL(new_label), markup);
    g_free(markup);
    g_free(label);
}

// Works on release, so the combination is the key let go plus the modifiers still held at that
// moment: with Ctrl down, releasing F gives Ctrl+F, and the release of Ctrl itself is swallowed by
// the first test. Returns TRUE when the event is used up here, FALSE to let GTK go on with it.
gboolean on_key_release(GtkWidget *dialog, GdkEventKey *event, gpointer data)
{
    if (event->is_modifier) {
        return TRUE;
    }
    guint mods = event->state & kModifiers;
    if (mods == 0
        && (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter
            || event->keyval == GDK_KEY_Escape)) {
        log_message(ui_hotkeys_log(), "Hotkeys: plain Return/KP-Enter/Escape pressed, let event "
                                      "pass to the dialog keyboard handler.");
        return FALSE;
    }
    pending_keyval = event->keyval;
    pending_mods = (GdkModifierType)mods;
    // The key itself, not what a modifier made of it: Shift+1 is Shift and 1.
    GdkKeymapKey *keys = nullptr;
    guint *keyvals = nullptr;
    gint n = 0;
    GdkKeymap *keymap = gdk_keymap_get_for_display(gtk_widget_get_display(dialog));
    if (gdk_keymap_get_entries_for_keycode(keymap, event->hardware_keycode, &keys, &keyvals, &n)) {
        for (gint i = 0; i < n; ++i) {
            // Group 0 is the first keyboard layout and level 0 the value without Shift, so neither
            // the active layout nor Shift changes the result. For Shift+1 on a US keyboard the
            // event carries exclam and this entry 1, while the Shift bit stays in pending_mods.
            // Without such an entry the event's own value is kept.
            if (keys[i].group == 0 && keys[i].level == 0) {
                pending_keyval = keyvals[i];
                break;
            }
        }
        g_free(keys);
        g_free(keyvals);
    }
    show_pending();
    return TRUE;
}

// Gives the pending key to the action. Another action that has the key loses it first, so that two
// actions never share it through this dialog, and the rows of both are refreshed. If the action
// itself already has the key, nothing is cleared before it is set again.
void accept(int action_id)
{
    ui_action_map_t *other = ui_action_map_get_by_arch_hotkey(pending_keyval, pending_mods);
    if (other != nullptr && other->action != action_id) {
        int taken = other->action;
        ui_hotkeys_clear_hotkey(taken);
        update_row(taken);
    }
    ui_action_map_t *entry = ui_action_map_get(action_id);
    if (entry != nullptr) {
        ui_hotkeys_set_hotkey(entry, ui_hotkeys_keysym_from_gdk(pending_keyval),
                              ui_hotkeys_gdk_state_to_modmask(pending_mods));
        update_row(action_id);
    }
}

// The action id comes packed into the data pointer. Cancel and closing the window end here too;
// they change no hotkey and only destroy the dialog.
void on_response(GtkDialog *dialog, gint response, gpointer data)
{
    int action_id = GPOINTER_TO_INT(data);
    // 0 is the id given to the Clear button. GTK's own response ids are negative, so it cannot be
    // mistaken for one of them.
    if (response == 0) {
        ui_hotkeys_clear_hotkey(action_id);
        update_row(action_id);
    } else if (response == GTK_RESPONSE_ACCEPT && pending_keyval != 0) {
        accept(action_id);
    }
    new_label = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget *markup_label(const char *markup)
{
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    return label;
}

// Also sets new_label, so it has to run before the first key reaches on_key_release(). The grid is
// returned without a parent; the caller packs it into the dialog, which then owns it.
GtkWidget *dialog_content(const row_t &row)
{
    GtkWidget *grid = gtk_grid_new();
    gtk_grid_set_column_spacing(GTK_GRID(grid), 16);
    gtk_grid_set_row_spacing(GTK_GRID(grid), 8);
    gtk_widget_set_margin_start(grid, 16);
    gtk_widget_set_margin_end(grid, 16);
    gchar *text = g_markup_printf_escaped(
        "Press a key or key combination to set the hotkey for '<b>%s</b>'.\n\n"
        "Click Accept to use the new hotkey and remove the current one, if any.\n"
        "Click Clear to remove the current hotkey.",
        row.name.c_str());
    GtkWidget *intro = markup_label(text);
    g_free(text);
    gtk_label_set_line_wrap(GTK_LABEL(intro), TRUE);
    gtk_widget_set_margin_bottom(intro, 32);
    gtk_grid_attach(GTK_GRID(grid), intro, 0, 0, 2, 1);
    gtk_grid_attach(GTK_GRID(grid), markup_label("Current hotkey:"), 0, 1, 1, 1);
    gchar *current = row.hotkey.empty()
                         ? g_strdup("<i>Undefined</i>")
                         : g_markup_printf_escaped("<b>%s</b>", row.hotkey.c_str());
    gtk_grid_attach(GTK_GRID(grid), markup_label(current), 1, 1, 1, 1);
    g_free(current);
    gtk_grid_attach(GTK_GRID(grid), markup_label("New hotkey:"), 0, 2, 1, 1);
    new_label = markup_label("<i>Undefined</i>");
    gtk_grid_attach(GTK_GRID(grid), new_label, 1, 2, 1, 1);
    return grid;
}

void on_edit_item(GtkWidget *item, gpointer data)
{
    GtkTreePath *path = static_cast<GtkTreePath *>(data);
    ui_hotkeys_edit_dialog_show(path);
}

void on_clear_item(GtkWidget *item, gpointer data)
{
    int action_id = GPOINTER_TO_INT(data);
    ui_hotkeys_clear_hotkey(action_id);
    update_row(action_id);
}

void on_clear_all_response(GtkDialog *dialog, gint response, gpointer data)
{
    if (response == GTK_RESPONSE_YES) {
        ui_hotkeys_clear_all();
        clear_all_rows();
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_clear_all_item(GtkWidget *item, gpointer data)
{
    GtkWidget *view = ui_hotkeys_editor_tree_view();
    GtkWidget *top = view != nullptr ? gtk_widget_get_toplevel(view) : nullptr;
    // Does not wait for the answer: on_clear_all_response() does the clearing later, and only
    // after Yes. The type check is needed because gtk_widget_get_toplevel() returns a plain widget
    // when the view is in no window.
    GtkWidget *dialog = gtk_message_dialog_new(
        top != nullptr && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
        GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s",
        "Are you sure you want to clear all hotkeys? This action cannot be undone.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Clear all hotkeys");
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_clear_all_response), nullptr,
                             "\"response\"[G_CALLBACK(on_clear_all_response)]");
    gtk_widget_show(dialog);
}

GtkWidget *menu_item(GtkWidget *menu, const std::string &label, GCallback handler,
                     gpointer data)
{
    GtkWidget *item = gtk_menu_item_new_with_label(label.c_str());
    ui_signal_connect_locked(item, "activate", handler, data, "\"activate\"[menu item]");
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    return item;
}

}  // namespace

// Returns TRUE only when the menu was popped up. That keeps the click from the list's default
// handler, which is why the row is selected by hand here.
gboolean ui_hotkeys_editor_on_button(GtkWidget *view, GdkEventButton *event, gpointer data)
{
    GtkTreePath *path = nullptr;
    // The path is looked up last, so it is set only for a right click on a row, and the other
    // cases leave nothing to free.
    if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY
        || !gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(view), (gint)event->x, (gint)event->y,
                                          &path, nullptr, nullptr, nullptr)) {
        return FALSE;
    }
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(view)), path);
    row_t row;
    if (!read_row(path, row)) {
        // No menu item owns the path yet, so it has to be freed here.
        gtk_tree_path_free(path);
        return FALSE;
    }
    GtkWidget *menu = gtk_menu_new();
    GtkWidget *edit = menu_item(menu,
                                (row.hotkey.empty() ? "Set hotkey for '" : "Update hotkey for '")
                                    + row.name + "'",
                                G_CALLBACK(on_edit_item), path);
    // The path lives as long as the menu item that opens the dialog for it.
    g_object_set_data_full(G_OBJECT(edit), "RowPath", path,
                           [](gpointer p) { gtk_tree_path_free(static_cast<GtkTreePath *>(p)); });
    if (!row.hotkey.empty()) {
        menu_item(menu, "Clear hotkey " + row.hotkey, G_CALLBACK(on_clear_item),
                  GINT_TO_POINTER(row.id));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    menu_item(menu, "Clear all hotkeys", G_CALLBACK(on_clear_all_item), nullptr);
    okra_gtk3_menu_attach_owned(menu, view, "RowMenu");  // goes with the page
    gtk_widget_show_all(menu);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), reinterpret_cast<GdkEvent *>(event));
    return TRUE;
}

void ui_hotkeys_edit_dialog_show(GtkTreePath *path)
{
    row_t row;
    if (!read_row(path, row)) {
        return;
    }
    // The pending key is shared by all edit dialogs, so what an earlier one captured has to go
    // first; otherwise Accept could assign an old key.
    pending_keyval = 0;
    pending_mods = (GdkModifierType)0;
    if (!row.hotkey.empty()) {
        gtk_accelerator_parse(row.hotkey.c_str(), &pending_keyval, &pending_mods);
    }
    // Modal, so that the user cannot open a second edit dialog from the list, which would take
    // over the pending key and new_label.
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        "Set/Edit hotkey", ui_get_active_window(), GTK_DIALOG_MODAL, "Accept",
        GTK_RESPONSE_ACCEPT, "Clear", 0, "Cancel", GTK_RESPONSE_REJECT, nullptr);
    GtkWidget *content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(content), dialog_content(row), TRUE, TRUE, 16);
    ui_signal_connect_locked(dialog, "response", G_CALLBACK(on_response),
                             GINT_TO_POINTER(row.id), "\"response\"[G_CALLBACK(on_response)]");
    ui_signal_connect_locked(dialog, "key-release-event", G_CALLBACK(on_key_release), nullptr,
                             "\"key-release-event\"[G_CALLBACK(on_key_release)]");
    gtk_widget_show_all(dialog);
}
