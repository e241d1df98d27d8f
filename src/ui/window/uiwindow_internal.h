// What the window files share among themselves (and with their tests): the
// making of a main window, and its keyboard and mouse handlers. What other
// UI modules call is in ui/window/uiwindow.h.
#pragma once

#include <gtk/gtk.h>

struct video_canvas_s;

// Main window.
void ui_create_main_window(struct video_canvas_s *canvas);
void ui_show_main_window(int index);
void ui_update_canvas_sizes(void);
void ui_canvas_widget_set_natural_size(struct video_canvas_s *canvas);
bool ui_restore_window_geometry(int index);

// Keyboard and mouse of a main window.
void kbd_connect_handlers(GtkWidget *window);
gboolean kbd_event_handler(GtkWidget *widget, GdkEvent *event, gpointer data);
void ui_mouse_grab_capture(void);
void ui_mouse_grab_release(void);
void ui_canvas_pointer_connect(struct video_canvas_s *canvas, GtkWidget *widget);
// The window's focus bookkeeping, for the pointer's cursor.
void ui_mouse_window_focus(bool has_focus);
bool ui_mouse_grab_enabled(void);
