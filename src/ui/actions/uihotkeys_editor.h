// The hotkeys editor: every action of this machine with its hotkey, a dialog
// that captures a new key combination for one, and the buttons that load,
// reload and save hotkeys files. It works on the live action map: a change
// shows at once in the accelerators and the menus. UI thread only.
#pragma once

#include <gtk/gtk.h>

// The page widget (the settings page "host/hotkeys").
GtkWidget *ui_hotkeys_editor_create(void);
// The list of actions: id, name, description, accelerator label (or none).
GtkListStore *ui_hotkeys_editor_model_new(void);
// The edit dialog for the action of that row of the page's list.
void ui_hotkeys_edit_dialog_show(GtkTreePath *path);
