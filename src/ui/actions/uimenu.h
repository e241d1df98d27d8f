// The main window's menu bar, built from tables of rows, and the accelerator
// layer that shows and connects the actions' hotkeys. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "ui/actions/uiactions.h"

enum {
    UI_MENU_TYPE_END = -1,
    UI_MENU_TYPE_ITEM = 0,
    UI_MENU_TYPE_CHECK = 1,
    UI_MENU_TYPE_RADIO = 2,
    UI_MENU_TYPE_RADIO_ALT = 3,  // built like a radio row
    UI_MENU_TYPE_SUBMENU = 4,
    UI_MENU_TYPE_SEPARATOR = 5,
};

// One menu row; a table ends with {NULL, UI_MENU_TYPE_END}.
struct ui_menu_item_t {
    const char *label;  // mnemonic syntax except for radio rows; "---" for separators
    int type;
    int action_id;      // 0: none
    const ui_menu_item_t *submenu;
    bool unlocked;      // handler and hotkey run without the main lock (dialogs)
    bool activate;      // radio rows: react to "activate" (a dialog each time)
};

// Hung on an action's map entry by the builder.
struct ui_menu_item_ref_t {
    const ui_menu_item_t *row;
    gulong handler_id[2];
};

// The menu tables of this machine.
extern const ui_menu_item_t ui_menu_file_first[];
extern const ui_menu_item_t ui_menu_file_datasette[];
extern const ui_menu_item_t ui_menu_file_cartridge[];
extern const ui_menu_item_t ui_menu_file_printer[];
extern const ui_menu_item_t ui_menu_file_last[];
extern const ui_menu_item_t ui_menu_edit[];
extern const ui_menu_item_t ui_menu_snapshot[];
extern const ui_menu_item_t ui_menu_preferences[];
extern const ui_menu_item_t ui_menu_preferences_secondary[];
extern const ui_menu_item_t ui_menu_help[];

GtkWidget *ui_machine_menu_bar_create(int second_window);
GtkWidget *ui_menu_submenu_add(GtkWidget *shell, const char *label);
GtkWidget *ui_menu_add(GtkWidget *menu, const ui_menu_item_t *rows, int window_index);

void ui_accel_group_attach(GtkWindow *window);
void ui_accel_disconnect_key(guint keyval, GdkModifierType state);
gulong ui_accel_group_connect_locked(GtkAccelGroup *group, guint key, GdkModifierType mods,
                                     GtkAccelFlags flags, GClosure *closure);
// Connects the entry's GDK key and state as an accelerator (without the main
// lock for unlocked rows) and shows it on the entry's menu items.
void ui_action_map_connect_hotkey(ui_action_map_t *entry);
// Removes the entry's accelerator and the labels on its menu items; the
// entry keeps its key.
void ui_action_map_disconnect_hotkey(ui_action_map_t *entry);
// GTK's accelerator label ("Ctrl+Shift+F12"); NULL without a key. g_free it.
gchar *ui_action_map_get_accel_label(ui_action_map_t *entry);
gchar *ui_action_get_accel_label(int id);
void ui_set_menu_item_accel_label(GtkWidget *item, int action_id);
GtkWidget *ui_get_menu_item_by_action_for_window(int action_id, int window_index);
// Check and radio states, set with the item's handler blocked.
void ui_set_check_menu_item_blocked(int action_id, gboolean state);
void ui_set_check_menu_item_blocked_for_window(int action_id, int window_index, gboolean state);
void ui_accel_shutdown(void);

// Hotkey modifier bits (Alt 1, Command 2, Control 4, Hyper 8, Meta 16,
// Option 32, Shift 64, Super 128) and GDK modifier states.
uint32_t ui_hotkeys_modmask_to_gdk(uint32_t bit);
uint32_t ui_hotkeys_modmask_to_gdk_state(uint32_t mask);
uint32_t ui_hotkeys_gdk_state_to_modmask(uint32_t state);
uint32_t ui_hotkeys_keysym_from_gdk(uint32_t keyval);
uint32_t ui_hotkeys_keysym_to_gdk(uint32_t keysym);
// The entry bound to a GDK key value and GDK modifier state.
ui_action_map_t *ui_action_map_get_by_arch_hotkey(uint32_t arch_keysym, uint32_t arch_modmask);
