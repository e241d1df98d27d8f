// Rendering the draw buffer: the frame entry the host back-end calls, the
// render-mode dispatch and the pixel values the host stores for a palette.
#include <cstring>

#include "framework/core/log.h"
#include "video/canvas/render.h"
#include "video/canvas/video_internal.h"

namespace {

// Turns a canvas's draw buffer of palette indices into host pixels, one frame at a time.
// video_canvas_draw_frame brings the colour tables up to date and hands buffer and rectangle to
// video_render_main, which picks the renderer by render mode. The small setters at the end fill
// the same tables, which live in the render configuration, with values in the host's pixel format.
// The variable below remembers the last mode that was reported as unsupported.
int last_unsupported_mode = -1;

}  // namespace

void video_canvas_draw_frame(video_canvas_t *canvas, uint8_t *target, unsigned int width,
                             unsigned int height, unsigned int xs, unsigned int ys,
                             unsigned int xt, unsigned int yt, unsigned int target_pitch)
{
    video_render_config_t *config = canvas->render_config;
    const video_viewport_t *vp = canvas->viewport;
    // Storing the new flag along with the stale mark means a switch of colour model costs one
    // rebuild, not one per frame.
    if (vp->is_pal != canvas->last_is_pal) {
        config->tables.updated = 0;
        canvas->last_is_pal = vp->is_pal;
    }
    if (!config->tables.updated) {
        video_colors_rebuild(canvas);
    }
    const video_draw_buffer_t *db = canvas->draw_buffer;
    if (db->pixels == nullptr) {
        return;  // nothing drawn yet
    }
    video_render_main(config, db->pixels, target, static_cast<int>(width),
                      static_cast<int>(height), static_cast<int>(xs), static_cast<int>(ys),
                      static_cast<int>(xt), static_cast<int>(yt), static_cast<int>(db->width),
                      static_cast<int>(target_pitch), vp);
}

void video_render_main(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                       int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                       int pitcht, const video_viewport_t *viewport)
{
    if (width <= 0) {
        return;
    }
    // Measured before the dispatch, so it also happens when the mode is VIDEO_RENDER_NULL and
    // nothing is drawn.
    video_leak_measure_frame(config, src, width, xs, pitchs, viewport);

    int mode = config->render_mode;
    switch (mode) {
        case VIDEO_RENDER_NULL:
            return;
        case VIDEO_RENDER_PAL_NTSC_1X1:
        case VIDEO_RENDER_PAL_NTSC_2X2:
            video_render_pal_ntsc_main(config, src, trg, width, height, xs, ys, xt, yt, pitchs,
                                       pitcht, viewport->is_pal, viewport->first_line,
                                       viewport->last_line);
            return;
        default:
            // A mode is logged when it differs from the last one reported, so a bad mode does not
            // fill the log on every frame: 7, 7, 7 gives one line, 7, 8, 7 gives three.
            if (mode != last_unsupported_mode) {
                log_error(LOG_DEFAULT, "video_render_main: unsupported rendermode (%d)", mode);
                last_unsupported_mode = mode;
            }
            return;
    }
}

void video_render_config_reset(video_render_config_t *config)
{
    config->render_mode = VIDEO_RENDER_NULL;
    config->double_scan = 0;
    // Clears all 256 entries, as the member is an array and sizeof gives its full size; the other
    // tables and the stale mark keep their state.
    memset(config->tables.pixel_values, 0, sizeof config->tables.pixel_values);
}

void video_render_set_pixel_value(video_render_config_t *config, unsigned int index,
                                  uint32_t value, unsigned int depth)
{
    if (index > 255) {
        return;
    }
    switch (depth) {
        case 8:
            // The byte is repeated in the next one up: 0x12 becomes 0x1212.
            value &= 0xff;
            value |= value << 8;
            break;
        case 16:
            // The 16-bit pixel fills both halves of the word: 0x1234 becomes 0x12341234.
            value &= 0xffff;
            value |= value << 16;
            break;
        default:
            break;
    }
    config->tables.pixel_values[index] = value;
}

void video_render_set_component_bits(video_colour_tables_t *tables, unsigned int value,
                                     uint32_t red_bits, uint32_t green_bits,
                                     uint32_t blue_bits)
{
    // The component tables have 256 entries, so a larger value would write past their end.
    if (value > 255) {
        return;
    }
    tables->component_r[value] = red_bits;
    tables->component_g[value] = green_bits;
    tables->component_b[value] = blue_bits;
}

void video_render_set_alpha_bits(video_colour_tables_t *tables, uint32_t bits)
{
    tables->alpha_bits = bits;
}
