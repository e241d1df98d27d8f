// The drive page's parts: the widgets of one unit that a model change or a
// virtual-device toggle reaches, and the composite widgets (model, DOS
// expansion, RAM expansion, RPM, drive sound). UI thread only.
#pragma once

#include <gtk/gtk.h>

// One unit's widgets on the page now shown. The slots belong to the page
// being built or shown and go with it, so a handler never reaches widgets
// of a page that is gone.
typedef struct drive_unit_widgets_s {
    GtkWidget *backend_label, *backend_combo;
    GtkWidget *model, *readonly[2], *rtc, *true_emulation, *traps, *bus;
    GtkWidget *extend_policy, *parallel_cable, *idle_method;
    GtkWidget *ram, *dos, *rpm, *fixed_size;
} drive_unit_widgets_t;

// The slots of unit 8..11 on the page now shown; NULL outside or without
// a page.
drive_unit_widgets_t *settings_drive_unit_widgets(int unit);

// Re-reads what depends on the unit's drive type (the model combo's
// callback after an accepted change).
void settings_drive_on_type_changed(GtkWidget *combo, gpointer unit);

typedef void (*drive_model_callback_t)(GtkWidget *combo, gpointer data);
// Combo of the models unit 8..11 can take now, bound to "Drive%dType";
// after an accepted change it calls the callback with the combo and data.
GtkWidget *drive_model_widget_create(int unit, drive_model_callback_t callback, gpointer data);

// The unit's DOS expansion combo: at most one of its expansions is on.
GtkWidget *drive_dos_widget_create(int unit);
// After a type change: expansions the new type lacks are switched off and
// the list rebuilt; then the row of the expansion that is on is selected.
void drive_dos_widget_update(GtkWidget *widget);

// The RAM expansion buttons of the unit and their availability by type.
GtkWidget *drive_ram_widget_create(int unit);
void drive_ram_widget_update(GtkWidget *widget, int type);

// Speed and wobble of the unit's spindle.
GtkWidget *drive_rpm_widget_create(int unit);

// Drive sound on/off and its volume, shared by all units.
GtkWidget *drive_sound_widget_create(void);
