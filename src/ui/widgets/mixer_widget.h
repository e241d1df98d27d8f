// The mixer controls: sliders for the main volume and the SID filter of the
// current SID model family, with a "Reset" button. One mixer exists (the
// main window's row). UI thread only.
#pragma once

#include <gtk/gtk.h>

// The mixer; minimal makes it compact (small labels, thin sliders) with a
// header. NULL when it cannot be built.
GtkWidget *mixer_widget_create(bool minimal, GtkAlign alignment);
// Shows the filter sliders of the current SID model family, available only
// while a SID engine is selected; nothing without a mixer.
void mixer_widget_sid_model_changed(void);
