// What the modules of the user interface share among themselves.
#pragma once

#include <gtk/gtk.h>

#include "ui/core/ui.h"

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
// The page given with "-settings-node", taken once.
char *ui_take_settings_node(void);

// Guarded signal connections: the handler runs with the main lock held.
gulong ui_signal_connect_locked(gpointer instance, const char *signal, GCallback callback,
                                gpointer data, const char *description);
gulong ui_signal_connect_swapped_locked(gpointer instance, const char *signal,
                                        GCallback callback, gpointer data,
                                        const char *description);

// Pause (the part the monitor uses is in ui/ui.h).
void ui_pause_toggle(void);
void ui_pause_request_monitor(void);
void ui_pause_frame_advance(void);

// Blocking questions.
int ui_extend_image_dialog(void);
extern const char *const ui_extend_image_question;

// Posted calls (zero-delay) on the UI thread.
void ui_post(void (*func)(void *), void *data);

// An image of the resource file ("/org/stonemarsh/okra/<name>"), or NULL.
GdkPixbuf *uidata_get_pixbuf(const char *name);

// Status bar: one per main window, refreshed at every frame-clock tick.
void ui_statusbar_init(void);
void ui_statusbar_shutdown(void);
GtkWidget *ui_statusbar_create(int window_index);
void ui_statusbar_update(void);
bool ui_statusbar_set_visible(GtkWidget *window, bool visible);
bool ui_statusbar_crt_controls_enabled(GtkWidget *window);
bool ui_statusbar_mixer_controls_enabled(GtkWidget *window);
void ui_statusbar_show_kbd_debug_for_window(GtkWidget *window, bool visible);
void ui_statusbar_show_kbd_debug(bool visible);
void ui_statusbar_kbd_debug_update(GdkEvent *event);
GtkWidget *ui_statusbar_get_recording_widget(void);

// Main window.
void ui_create_main_window(struct video_canvas_s *canvas);
void ui_show_main_window(int index);
void ui_update_canvas_sizes(void);
void ui_canvas_widget_set_natural_size(struct video_canvas_s *canvas);
bool ui_restore_window_geometry(int index);
void ui_restore_window_geometry_all(void);
bool ui_is_fullscreen(void);
void ui_set_fullscreen(bool on);
void ui_update_fullscreen_decorations(void);
bool ui_get_fullscreen_decorations(void);
void ui_enable_crt_controls(bool on);
void ui_enable_mixer_controls(bool on);
void ui_window_shutdown(void);

// Keyboard and mouse of a main window.
void kbd_connect_handlers(GtkWidget *window);
gboolean kbd_event_handler(GtkWidget *widget, GdkEvent *event, gpointer data);
void ui_mouse_grab_capture(void);
void ui_mouse_grab_release(void);
void ui_canvas_pointer_connect(struct video_canvas_s *canvas, GtkWidget *widget);
// The window's focus bookkeeping, for the pointer's cursor.
void ui_mouse_window_focus(bool has_focus);
bool ui_mouse_grab_enabled(void);
