// The machine model list: a column of radio buttons, one per machine model,
// above them "Unknown" for settings that form no model (never clickable).
// It knows nothing of the machine: the machine's start-up code hands it a
// model query, a model setter and the names. UI thread only.
#pragma once

#include <gtk/gtk.h>

// The model the current settings form: its index, 99 for none, negative on failure.
void machine_model_widget_set_getter(int (*getter)(void));
// Applies a model's settings.
void machine_model_widget_set_setter(void (*setter)(int model));
// Names in index order, ended by NULL; not copied.
void machine_model_widget_set_names(const char *const *names);
// Called with the model's index after the user picked one.
void machine_model_widget_set_handler(void (*handler)(int model));

// Header "Model", "Unknown", one button per name; synchronised, no handlers yet.
GtkWidget *machine_model_widget_create(void);
// Connects the model buttons (the owner does this once it is built).
void machine_model_widget_connect_signals(GtkWidget *widget);
// Selects the button of the model the settings form now. With notify, the
// change handler hears of it even when the selection stays (with 0).
void machine_model_widget_sync(GtkWidget *widget, bool notify);
