// What the tape port and user-port pages share: the device combo box, a list
// of (device id, device name, device type, device type name) rows showing
// the name, whose "changed" handler runs with the main lock held; and their
// start-aligned markup labels.
#pragma once

#include <gtk/gtk.h>

GtkListStore *device_combo_model_new(void);
void device_combo_model_append(GtkListStore *model, int id, const char *name, int type,
                               const char *type_name);
// Takes the model; the handler gets `data`.
GtkWidget *device_combo_new(GtkListStore *model, GCallback changed, gpointer data,
                            const char *description);
// The active row's device id; false when no row is active.
bool device_combo_get_active_id(GtkComboBox *combo, int *id);
// Shows the row of the id (none when no row has it) without running the handler.
void device_combo_select(GtkWidget *combo, int id);

// A start-aligned label showing the markup.
GtkWidget *device_page_label(const char *markup);
