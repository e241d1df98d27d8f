// The settings window: a fixed tree of branch and page rows on the left, the
// page of the selected row on the right (made when the row is selected,
// destroyed when another page takes its place), three check buttons for UI
// settings and "Close" below. UI thread only.
#pragma once

#include <gtk/gtk.h>

// Builds a page; `parent` is the settings window. Returns the page's top
// widget, already shown; the window owns it from then on.
typedef GtkWidget *(*ui_settings_page_create_func_t)(GtkWidget *parent);

// One row of a node table; a table ends with a row whose label is NULL.
typedef struct ui_settings_node_s {
    const char *label;   // "---" for a separator
    const char *id;      // path component; "(separator)" for a separator
    ui_settings_page_create_func_t create;        // NULL for branches, separators
    const struct ui_settings_node_s *children;    // NULL for none
} ui_settings_node_t;

// This machine's tree.
extern const ui_settings_node_t ui_settings_main_nodes[];

// Pauses when "PauseOnSettings" asks for it, then builds the window from the
// main loop at the page named by the path ("peripheral/drive"; NULL for the
// remembered one). The path is copied.
void ui_settings_dialog_show(const char *node_path);
// The main loop's callback; runs once.
gboolean ui_settings_dialog_create(gpointer node_path);
// Forgets the remembered page (UI teardown).
void ui_settings_shutdown(void);

// Pages of this machine.
GtkWidget *ui_settings_monitor_page_create(GtkWidget *parent);
// A page whose controls come later: its title and a note.
GtkWidget *ui_settings_placeholder_page(GtkWidget *parent);
