// The SID page, the SID model box of the machine model page and the small
// boxes of the sound driver page. Every control writes its setting at once.
// UI thread only.
#pragma once

#include <gtk/gtk.h>

// One CSID filter slider: setting range [low, high] shown as [min, max].
struct csid_filter_row_t {
    const char *label;
    const char *setting;
    int low, high;
    double min, max, step;
    const char *format;
};

// The SID page; one exists at a time.
GtkWidget *sid_settings_widget_create(void);
// Radio buttons of the engine and model pairs; the current pair is active.
GtkWidget *sid_engine_model_widget_create(void);
// Called after the user picked another pair.
void sid_engine_model_widget_set_callback(void (*callback)(int engine, int model));
// A titled box of filter sliders, each with a reset button; rows end with a NULL label.
GtkWidget *csid_filter_widget_create(const csid_filter_row_t *rows, const char *title);
// Makes the address boxes of the extra SIDs that count SIDs use sensitive.
void sid_address_widgets_update(int count);

// "SID model" above a radio group of "SidModel" (parent unused).
GtkWidget *sid_model_widget_create(GtkWidget *parent);
// Called with the new model after the user picked one.
void sid_model_widget_set_callback(GtkWidget *widget, void (*callback)(int model));
// Shows the current "SidModel", or the n-th model, and updates the mixer.
void sid_model_widget_sync(GtkWidget *widget);
void sid_model_widget_set_index(GtkWidget *widget, int n);

// A markup label aligned to the start: the header of a box or a row's label.
GtkWidget *sid_widgets_markup_label(const char *markup);

// The sound driver page's boxes.
GtkWidget *sound_buffer_size_widget_create(void);
GtkWidget *sound_device_widget_create(void);
GtkWidget *sound_fragment_size_widget_create(void);
GtkWidget *sound_output_widget_create(void);
GtkWidget *sound_sample_rate_widget_create(void);
