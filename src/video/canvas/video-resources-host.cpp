// Per-chip video settings that the host renderer and window read: aspect
// ratio, OpenGL filter, flips, rotation, vsync, fullscreen and status bar.
#include <cmath>
#include <cstdlib>

#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "video/canvas/video.h"
#include "video/canvas/video_resources_internal.h"

namespace {

// Applies the host-side video settings of one canvas, which each setter receives as the opaque
// param and gets back through the cast here. Most setters pass the value straight to the matching
// host operation and return its result. The aspect ratio, fullscreen and status bar setters also
// write the render configuration.
video_canvas_t *canvas_of(void *param)
{
    return static_cast<video_canvas_t *>(param);
}

}  // namespace

int video_set_aspect_mode(int value, void *param)
{
    if (value < 0 || value > 2) {
        return 0;  // not a mode: taken without effect, the mode stays
    }
    return video_arch_set_aspect_mode(value, canvas_of(param));
}

int video_set_aspect_ratio(const char *value, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    double ratio = 1.0;
    if (value != nullptr) {
        char *end = nullptr;
        double parsed = strtod(value, &end);
        // strtod leaves end at the start when it finds no number, so null, unreadable text and NaN
        // all keep 1.0, while "1.5x" counts as 1.5.
        if (end != value && !std::isnan(parsed)) {
            ratio = parsed;
        }
    }
    // Infinities are limited too, and 0.2 becomes 0.5.
    ratio = std::fmin(std::fmax(ratio, 0.5), 2.0);
    char *text = lib_msprintf("%f", ratio);
    // The limited value is what gets stored, not the caller's text: "5" is kept as "2.000000".
    util_string_set(&canvas->render_config->aspect_ratio_text, text);
    lib_free(text);
    return video_arch_set_aspect_ratio(canvas, ratio);
}

int video_set_gl_filter(int value, void *param)
{
    return video_arch_set_gl_filter(value, canvas_of(param));
}

int video_set_flip_x(int value, void *param)
{
    return video_arch_set_flip_x(value, canvas_of(param));
}

int video_set_flip_y(int value, void *param)
{
    return video_arch_set_flip_y(value, canvas_of(param));
}

int video_set_rotate(int value, void *param)
{
    return video_arch_set_rotate(value, canvas_of(param));
}

int video_set_vsync(int value, void *param)
{
    return video_arch_set_vsync(value, canvas_of(param));
}

int video_set_fullscreen(int value, void *param)
{
    video_canvas_t *canvas = canvas_of(param);
    video_render_config_t *config = canvas->render_config;
    // Written before the hook runs, so the flag keeps the new value even when the hook returns an
    // error.
    config->fullscreen = value != 0 ? 1 : 0;
    if (config->cap != nullptr && config->cap->fullscreen_hook != nullptr) {
        return config->cap->fullscreen_hook(canvas, config->fullscreen);
    }
    return 0;
}

int video_set_show_statusbar(int value, void *param)
{
    canvas_of(param)->render_config->show_statusbar = value != 0 ? 1 : 0;
    return 0;
}
