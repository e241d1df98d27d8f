// Widgets bound to a named setting: they show its value when made and write
// it at every change; a refused value puts the widget back (mediator kinds).
// UI thread; the change handlers run with the main lock held.
#pragma once

#include <gtk/gtk.h>

#include "ui/okra_gtk3.h"

// The binding of a mediator kind, stored on the widget as "ResourceMediator"
// and freed with it.
typedef struct mediator_s mediator_t;

mediator_t *mediator_new(GtkWidget *widget, const char *name, GType type);
mediator_t *mediator_for_widget(GtkWidget *widget);
const char *mediator_get_name(mediator_t *m);
int mediator_get_initial_int(mediator_t *m);
int mediator_get_current_int(mediator_t *m);
int mediator_update_int(mediator_t *m);
// Writes the setting; FALSE (nothing changed) when it refuses.
gboolean mediator_set_int(mediator_t *m, int value);
void mediator_set_handler(mediator_t *m, gulong id);
void mediator_handler_block(mediator_t *m);
void mediator_handler_unblock(mediator_t *m);

GtkWidget *okra_gtk3_resource_check_button_new(const char *name, const char *label);
gboolean okra_gtk3_resource_check_button_set(GtkWidget *widget, gboolean value);
gboolean okra_gtk3_resource_check_button_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_check_button_sync(GtkWidget *widget);

GtkWidget *okra_gtk3_resource_combo_int_new(const char *name,
                                            const okra_gtk3_combo_entry_int_t *rows);
GtkWidget *okra_gtk3_resource_combo_int_new_sprintf(const char *format,
                                                    const okra_gtk3_combo_entry_int_t *rows, ...)
    __attribute__((format(printf, 1, 3)));
gboolean okra_gtk3_resource_combo_int_set(GtkWidget *widget, int id);
gboolean okra_gtk3_resource_combo_int_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_combo_int_sync(GtkWidget *widget);

GtkWidget *okra_gtk3_resource_spin_int_new(const char *name, int low, int high, int step);
gboolean okra_gtk3_resource_spin_int_set(GtkWidget *widget, int value);
gboolean okra_gtk3_resource_spin_int_reset(GtkWidget *widget);
gboolean okra_gtk3_resource_spin_int_sync(GtkWidget *widget);
