// What the UI modules use of the contract between the UI thread and the
// emulation thread: GTK handlers guarded by the main lock, the pause from the
// UI and posted calls. The part the machine and the monitor use is in
// ui/core/ui.h.
#pragma once

#include <gtk/gtk.h>

// Guarded signal connections: the handler runs with the main lock held.
gulong ui_signal_connect_locked(gpointer instance, const char *signal, GCallback callback,
                                gpointer data, const char *description);
gulong ui_signal_connect_swapped_locked(gpointer instance, const char *signal,
                                        GCallback callback, gpointer data,
                                        const char *description);

// Pause.
void ui_pause_toggle(void);
void ui_pause_request_monitor(void);
void ui_pause_frame_advance(void);

// Posted calls (zero-delay) on the UI thread.
void ui_post(void (*func)(void *), void *data);
