// The canvas glue between the video output layer and the host renderer, and
// the display setting hooks of the canvases.
#include "video/canvas/video.h"

#include <cstdio>

#include "framework/core/lib.h"
#include "framework/machine/main.h"
#include "framework/core/mainlock.h"
#include "ui/window/canvas_host.h"
#include "ui/core/ui.h"
#include "ui/core/uithread.h"
#include "ui/window/uiwindow_internal.h"

namespace {

// Has the signature ui_post() expects; the argument is not used.
void refit_windows(void *unused)
{
    ui_update_canvas_sizes();
}

// Widgets belong to the UI thread: a change made on the emulation thread
// (a loaded snapshot, say) refits the windows from the UI thread's loop.
void refit_all(void)
{
    // Without GTK there are no windows to fit, and the new setting is simply kept in the render
    // configuration.
    if (!ui_gtk_active()) {
        return;
    }
    if (mainlock_is_emu_thread()) {
        ui_post(refit_windows, nullptr);
    } else {
        ui_update_canvas_sizes();
    }
}

}  // namespace

// The host exists from video_arch_canvas_init() until video_canvas_destroy(), which sets the
// pointer back to null.
video_canvas_host_s *canvas_host(video_canvas_t *canvas)
{
    return canvas->host;
}

// Prepares the lock and the host and needs canvas->render_config to be there already. The lock is
// recursive, so a thread that holds it may take it again. The attribute object can go at once, as
// the mutex does not depend on it after its creation.
void video_arch_canvas_init(video_canvas_t *canvas)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&canvas->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    canvas->render_config->target_readable = 1;
    canvas->host = new video_canvas_host_s;
}

int video_arch_resources_init(void)
{
    return 0;
}

int video_arch_cmdline_options_init(void)
{
    return 0;
}

void video_arch_resources_shutdown(void)
{
}

// The aspect changes the width the canvas asks for, so this setter and the ratio's refit the
// windows. The setters after them just store their value.
int video_arch_set_aspect_mode(int mode, video_canvas_t *canvas)
{
    canvas->render_config->aspect_mode = mode;
    refit_all();
    return 0;
}

int video_arch_set_aspect_ratio(video_canvas_t *canvas, double value)
{
    canvas->render_config->aspect_ratio = value;
    refit_all();
    return 0;
}

int video_arch_set_gl_filter(int value, video_canvas_t *canvas)
{
    // Clamped to 0 to 2: -3 becomes 0 and 5 becomes 2.
    canvas->render_config->gl_filter = value < 0 ? 0 : (value > 2 ? 2 : value);
    return 0;
}

int video_arch_set_flip_x(int value, video_canvas_t *canvas)
{
    canvas->render_config->flip_x = value > 0;
    return 0;
}

int video_arch_set_flip_y(int value, video_canvas_t *canvas)
{
    canvas->render_config->flip_y = value > 0;
    return 0;
}

int video_arch_set_rotate(int value, video_canvas_t *canvas)
{
    canvas->render_config->rotate = value > 0;
    return 0;
}

int video_arch_set_vsync(int value, video_canvas_t *canvas)
{
    canvas->render_config->vsync = value > 0;
    return 0;
}

// Resets the host, then builds the window, gives the renderer its context and shows the window, in
// that order. The backend is chosen while the window is built, and showing it starts the frame
// clock that calls that backend. In console mode just the created flag is set.
video_canvas_t *video_canvas_create(video_canvas_t *canvas, unsigned int *width,
                                    unsigned int *height, int mapped)
{
    video_canvas_host_s *host = canvas_host(canvas);
    host->renderer_context = nullptr;
    host->blank_cursor = nullptr;
    host->crosshair_cursor = nullptr;
    host->pointer_tick_id = 0;
    // -1 is outside the picture, so no position is assumed before the pointer first moves.
    host->pointer_x = -1;
    host->pointer_y = -1;
    host->pointer_buttons = 0;
    if (!console_mode && ui_gtk_active()) {
        ui_create_main_window(canvas);
        if (width != nullptr && height != nullptr && host->renderer_backend != nullptr) {
            host->renderer_backend->update_context(canvas, *width, *height);
        }
        ui_show_main_window(host->window_index);
    }
    canvas->created = 1;
    return canvas;
}

// The renderer context goes first, while the host it is reached through still exists, and the lock
// goes last. The cursors may never have been made, hence the null checks. The canvas structure
// itself is not freed here.
void video_canvas_destroy(video_canvas_t *canvas)
{
    if (canvas == nullptr) {
        return;
    }
    video_canvas_host_s *host = canvas_host(canvas);
    if (host != nullptr) {
        if (host->renderer_backend != nullptr) {
            host->renderer_backend->destroy_context(canvas);
        }
        if (host->blank_cursor != nullptr) {
            g_object_unref(host->blank_cursor);
        }
        if (host->crosshair_cursor != nullptr) {
            g_object_unref(host->crosshair_cursor);
        }
        delete host;
        canvas->host = nullptr;
    }
    pthread_mutex_destroy(&canvas->lock);
}

bool video_canvas_can_resize(video_canvas_t *canvas)
{
    return true;
}

// The source position xs, ys is passed on as it is, while the target position and the size are
// scaled. At scale 2 by 2, xi 10 and w 100 become 20 and 200.
void video_canvas_refresh(video_canvas_t *canvas, unsigned int xs, unsigned int ys,
                          unsigned int xi, unsigned int yi, unsigned int w, unsigned int h)
{
    if (console_mode || canvas == nullptr || canvas->host == nullptr
        || canvas->host->renderer_backend == nullptr) {
        return;
    }
    const video_render_config_t *c = canvas->render_config;
    unsigned int sx = c->scale_x > 0 ? (unsigned int)c->scale_x : 1;
    unsigned int sy = c->scale_y > 0 ? (unsigned int)c->scale_y : 1;
    canvas->host->renderer_backend->refresh_rect(canvas, xs, ys, xi * sx, yi * sy, w * sx,
                                                 h * sy);
}

// Keeps the pointer, not a copy, so the palette must outlive its use by the canvas. With a
// renderer the work is left to the backend; otherwise the colour tables are filled here.
int video_canvas_set_palette(video_canvas_t *canvas, palette_t *palette)
{
    if (canvas == nullptr || palette == nullptr) {
        return 0;
    }
    canvas->palette = palette;
    video_render_config_t *config = canvas->render_config;
    if (canvas->host != nullptr && canvas->host->renderer_backend != nullptr) {
        canvas->host->renderer_backend->set_palette(canvas);
        return 0;
    }
    // Without a window the frames still come out as R, G, B, A bytes (screenshots).
    for (unsigned int i = 0; i < palette->num_entries && i < 256; i++) {
        const palette_entry_t &e = palette->entries[i];
        // Red sits in the lowest byte and alpha in the highest: red 0x12, green 0x34 and blue 0x56
        // give 0xff563412, which a little-endian machine stores as 12 34 56 ff.
        video_render_set_pixel_value(
            config, i, 0xff000000u | (uint32_t)e.blue << 16 | (uint32_t)e.green << 8 | e.red, 32);
    }
    for (uint32_t v = 0; v < 256; v++) {
        // The component tables use the same layout as the pixels above: red unshifted, green by 8
        // bits, blue by 16.
        video_render_set_component_bits(&config->tables, v, v, v << 8, v << 16);
    }
    video_render_set_alpha_bits(&config->tables, 0xff000000u);
    video_render_rebuild_gamma(config);
    return 0;
}

void video_canvas_resize(video_canvas_t *canvas, bool resize_canvas)
{
    if (canvas == nullptr) {
        return;
    }
    video_canvas_host_s *host = canvas_host(canvas);
    // A drawing widget implies a backend, since machine_canvas_widget_create() sets the backend
    // first. That is why the calls further down do not check for one.
    if (host == nullptr || host->drawing_widget == nullptr) {
        // No window: the palette still has to reach the colour tables.
        if (canvas->palette != nullptr) {
            video_canvas_set_palette(canvas, canvas->palette);
        }
        return;
    }
    const video_draw_buffer_t *db = canvas->draw_buffer;
    if (db->host_width < 1 || db->host_height < 1) {
        fprintf(stderr, "%s:%d: warning: function %s called with impossible dimensions\n",
                "video", 347, "video_canvas_resize");
        return;
    }
    // The context is brought to the new size first, and the palette is then handed to the backend
    // again.
    host->renderer_backend->update_context(canvas, db->host_width, db->host_height);
    if (canvas->palette != nullptr) {
        host->renderer_backend->set_palette(canvas);
    }
}
