// What the hotkeys editor's page and its edit dialog share.
#pragma once

#include <gtk/gtk.h>

enum {
    HOTKEYS_COL_ID,
    HOTKEYS_COL_NAME,
    HOTKEYS_COL_DESC,
    HOTKEYS_COL_HOTKEY,
    HOTKEYS_COL_COUNT
};

// The page's action list, NULL while no page is shown.
GtkWidget *ui_hotkeys_editor_tree_view(void);
// "button-press-event" of the list: the context menu of a row.
gboolean ui_hotkeys_editor_on_button(GtkWidget *view, GdkEventButton *event, gpointer data);
