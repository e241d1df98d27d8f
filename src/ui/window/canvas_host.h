// The host part of a video canvas: its window rows, renderer back-end and
// pointer state. Fields marked "lock" are shared between the UI, emulation
// and render threads and are touched only under the canvas lock.
#pragma once

#include <gtk/gtk.h>

#include "video/canvas/video.h"

// Operations of a renderer back-end, one table per kind.
typedef struct renderer_backend_s {
    void (*create_widget)(video_canvas_t *canvas);
    void (*update_context)(video_canvas_t *canvas, unsigned int width, unsigned int height);
    void (*destroy_context)(video_canvas_t *canvas);
    void (*refresh_rect)(video_canvas_t *canvas, unsigned int xs, unsigned int ys,
                         unsigned int xi, unsigned int yi, unsigned int w, unsigned int h);
    void (*on_ui_frame_clock)(GdkFrameClock *clock, video_canvas_t *canvas);
    void (*set_palette)(video_canvas_t *canvas);
} renderer_backend_t;

struct video_canvas_host_s {
    GtkWidget *grid = nullptr;
    GtkWidget *drawing_widget = nullptr;
    const renderer_backend_t *renderer_backend = nullptr;
    void *renderer_context = nullptr;               // lock
    GdkCursor *blank_cursor = nullptr;
    GdkCursor *crosshair_cursor = nullptr;
    guint pointer_tick_id = 0;
    int pointer_x = -1;                             // lock
    int pointer_y = -1;                             // lock
    int pointer_buttons = 0;                        // lock
    double viewport_x = 0, viewport_y = 0;          // lock, written by the renderer
    double viewport_width = 0, viewport_height = 0; // lock
    double rendered_width = 0;                      // lock: width of the frame drawn last
    int window_index = -1;
    gulong frame_clock_handler = 0;
};

// The host part; created with the canvas.
video_canvas_host_s *canvas_host(video_canvas_t *canvas);

extern const renderer_backend_t opengl_backend;

// True once GTK runs (a window can exist); false in console mode.
bool ui_gtk_active(void);
