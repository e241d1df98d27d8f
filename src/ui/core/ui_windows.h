// The UI's table of main windows and what the window code reads at start:
// the slots with their canvases, the window with the focus, the geometry
// settings and the start options. UI thread only.
#pragma once

#include <gtk/gtk.h>

struct video_canvas_s;

// Window table: slot 0 is the VIC-II canvas's main window.
#define NUM_WINDOW_SLOTS 3
GtkWidget *ui_get_window_by_index(int index);
struct video_canvas_s *ui_get_canvas_by_index(int index);
int ui_get_main_window_index(void);
GtkWindow *ui_get_active_window(void);
void ui_set_window_slot(int index, struct video_canvas_s *canvas, GtkWidget *window);
void ui_clear_window_slot(int index);
void ui_set_active_window_index(int index);
// The slot of a main window, -1 for any other window.
int ui_window_slot_of(GtkWidget *window);

// Geometry entries (slot 0, 1 and 2 for the monitor); INT32_MIN is "not set".
#define UI_GEOMETRY_UNSET ((int)0x80000000)
void ui_get_window_geometry(int slot, int *x, int *y, int *w, int *h);
bool ui_start_minimized(void);
bool ui_start_maximized(void);
// The "FullscreenDecorations" setting.
bool ui_get_fullscreen_decorations(void);
// The page given with "-settings-node", taken once.
char *ui_take_settings_node(void);
