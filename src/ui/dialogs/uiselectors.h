// Radio-button rows that choose a unit (8 to 11) or a drive (0 or 1). The
// chosen value is written to `target` and handed to `callback` (either may
// be NULL); one selector of each kind is live at a time.
#pragma once

#include <gtk/gtk.h>

GtkWidget *ui_unit_selector_new(int unit, int *target, void (*callback)(int));
GtkWidget *ui_drive_selector_new(int drive, int *target, void (*callback)(int));
void ui_drive_selector_set(GtkWidget *selector, int drive);
