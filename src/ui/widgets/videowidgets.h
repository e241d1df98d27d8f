// The video chip's widgets: the CRT sliders (a full form for the CRT page and
// a compact form for the main window's CRT row), the boxes the VIC-II page and
// the display page share, and the video model group of the model page.
#pragma once

#include <gtk/gtk.h>

#include "ui/core/okra_gtk3.h"

// CRT sliders of the chip; NULL when the styles cannot be made. The rows
// shown follow "MachineVideoStandard" at the time of the call.
GtkWidget *crt_control_widget_create(GtkWidget *parent, const char *chip, gboolean compact);
void crt_control_widget_shutdown(void);
// Replaces the CRT row of the main windows after a change of video standard.
void ui_rebuild_crt_controls(void);
// The main window's CRT row for the canvas's chip (compact sliders).
GtkWidget *ui_crt_controls_row_create(const char *chip);

GtkWidget *video_chip_settings_widget_create(GtkWidget *parent, const char *chip,
                                             int chip_index);
GtkWidget *video_border_mode_widget_create(const char *chip);
GtkWidget *video_render_filter_widget_create(const char *chip);
void video_render_filter_widget_add_callback(GtkWidget *widget, void (*callback)(GtkWidget *, int));
GtkWidget *video_aspect_mode_widget_create(const char *chip);
void video_aspect_mode_widget_add_callback(GtkWidget *widget, void (*callback)(GtkWidget *, int));
GtkWidget *video_palette_widget_create(const char *chip);

// The video model group: title, bound setting and choices are given once at
// start-up ("VIC-II model", "MachineVideoStandard" and the four standards
// unless the machine says otherwise).
void video_model_widget_set_title(const char *title);
void video_model_widget_set_resource_name(const char *name);
void video_model_widget_set_models(const okra_gtk3_combo_entry_int_t *models);
GtkWidget *video_model_widget_create(void);
void video_model_widget_connect_signals(GtkWidget *widget);
void video_model_widget_sync(GtkWidget *widget);
void video_model_widget_set_callback(GtkWidget *widget, void (*callback)(int));
