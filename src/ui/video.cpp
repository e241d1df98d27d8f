// The canvas glue between the video output layer and the host renderer.
// There is no window yet: a canvas is created without one and its frames are
// not shown; palettes are converted to 32-bit pixels as the renderer wants.
#include "video/video.h"
#include "video/video_internal.h"

// Prepares a canvas's lock and keeps its render settings and colour tables in the form the
// renderer reads. The setters only store values in the render config, which must exist before any
// of them is called. Setting a palette fills the pixel tables, and a resize runs the same step
// again with the remembered palette. The lock made here is released in video_canvas_destroy.
void video_arch_canvas_init(video_canvas_t *canvas)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // A recursive mutex lets the thread that holds the lock take it again without blocking on
    // itself.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&canvas->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    canvas->render_config->target_readable = 1;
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

int video_arch_set_aspect_mode(int mode, video_canvas_t *canvas)
{
    canvas->render_config->aspect_mode = mode;
    return 0;
}

int video_arch_set_aspect_ratio(video_canvas_t *canvas, double value)
{
    canvas->render_config->aspect_ratio = value;
    return 0;
}

int video_arch_set_gl_filter(int value, video_canvas_t *canvas)
{
    // Limits the value to 0 to 2: -1 becomes 0 and 5 becomes 2.
    canvas->render_config->gl_filter = value < 0 ? 0 : (value > 2 ? 2 : value);
    return 0;
}

int video_arch_set_flip_x(int value, video_canvas_t *canvas)
{
    // Only positive values switch the flag on; negative ones count as off.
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

video_canvas_t *video_canvas_create(video_canvas_t *canvas,
                                    unsigned int *width,
                                    unsigned int *height, int mapped)
{
    canvas->created = 1;
    return canvas;
}

void video_canvas_destroy(video_canvas_t *canvas)
{
    if (canvas != nullptr) {
        pthread_mutex_destroy(&canvas->lock);
    }
}

bool video_canvas_can_resize(video_canvas_t *canvas)
{
    return true;
}

void video_canvas_refresh(video_canvas_t *canvas, unsigned int xs,
                          unsigned int ys, unsigned int xi,
                          unsigned int yi, unsigned int w, unsigned int h)
{
}

int video_canvas_set_palette(video_canvas_t *canvas, palette_t *palette)
{
    // The canvas keeps the pointer, not a copy, so the palette must outlive its use here. With
    // NULL the old colour tables stay as they are.
    canvas->palette = palette;
    if (palette == nullptr) {
        return 0;
    }
    video_render_config_t *config = canvas->render_config;
    // Stops at 256 colours even if the palette has more.
    for (unsigned int i = 0; i < palette->num_entries && i < 256; i++) {
        const palette_entry_t &e = palette->entries[i];
        // Red sits in the lowest byte and alpha, fully opaque, in the highest: red 0x12, green
        // 0x34, blue 0x56 gives 0xff563412.
        video_render_set_pixel_value(
            config, i, 0xff000000u | (uint32_t)e.blue << 16 | (uint32_t)e.green << 8 | e.red, 32);
    }
    for (uint32_t v = 0; v < 256; v++) {
        // The component tables must use the same byte positions as the palette pixels above, or
        // computed colours would have red and blue swapped.
        video_render_set_component_bits(&config->tables, v, v, v << 8, v << 16);
    }
    video_render_set_alpha_bits(&config->tables, 0xff000000u);
    video_render_rebuild_gamma(config);
    return 0;
}

void video_canvas_resize(video_canvas_t *canvas, bool resize_canvas)
{
    if (canvas->palette != nullptr) {
        video_canvas_set_palette(canvas, canvas->palette);
    }
}

