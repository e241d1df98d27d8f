// What the host, RAM, network play and snapshot pages offer beyond their
// page creation functions (declared with the settings tree).
#pragma once

#include <gtk/gtk.h>

// Refreshes the network play page's state label and which of its controls
// can be used; nothing without a page.
void settings_netplay_update_status(void);

// Renders the power-up RAM pattern of the present settings into the view.
void settings_ram_preview_update(GtkWidget *view);

// The rendering options of a video chip: aspect, GL filter, mirror and
// rotation, vertical sync.
GtkWidget *host_display_chip_widget_create(const char *chip);
