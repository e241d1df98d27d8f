// The options of a video driver: container format, codecs, bit rates and
// half frame rate, bound to the driver's settings.
#pragma once

#include <gtk/gtk.h>

GtkWidget *ffmpeg_widget_create(const char *driver_name);
