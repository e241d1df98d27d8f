// The canvas size and the visible window: what part of the chip's screen is
// shown when the canvas is smaller or larger than it, and the render mode and
// scale of single and double size.
#include <algorithm>

#include "video/canvas/video_internal.h"

namespace {

// Start column and first visible column across the canvas width w.
void fit_horizontal(const raster_geometry_t *g, int w, video_viewport_t *vp)
{
    // The geometry is unsigned; signed copies let the differences below go negative.
    int gfx_x = static_cast<int>(g->gfx_position_x);
    int gfx_w = static_cast<int>(g->gfx_width);
    int screen_w = static_cast<int>(g->screen_width);
    int right = screen_w - gfx_x - gfx_w;
    int border = std::min(gfx_x, right);
    int x0;
    // With graphics 320 wide at x 32 on a 400-pixel screen, the borders are 32 and 48. A canvas of
    // 360 is under 320 + 2 * 32, so it starts at 32 - 20 = 12.
    if (w < gfx_w + 2 * border) {
        x0 = gfx_x - (w - gfx_w) / 2;  // the graphics area centred
    } else {
        // Once the narrower border fits whole, the window sits against that side of the screen.
        x0 = right < gfx_x ? screen_w - w : 0;
    }
    int offset = (w - screen_w) / 2;
    vp->x_offset = offset < 1 ? 0 : static_cast<uint32_t>(offset);
    // A canvas wider than the screen can make x0 negative; the spare width is in x_offset instead.
    int first = std::max(x0, 0);
    if (!g->gfx_area_moves) {
        // A canvas narrower than the graphics would start inside them when centred. Unless the
        // area moves, the left edge of the graphics stays visible.
        first = std::min(first, gfx_x);
    }
    vp->first_x = static_cast<uint32_t>(first);
}

// First and last visible line across the canvas height h.
void fit_vertical(const raster_geometry_t *g, int h, video_viewport_t *vp)
{
    int first_line = static_cast<int>(g->first_displayed_line);
    int last_line = static_cast<int>(g->last_displayed_line);
    int gfx_y = static_cast<int>(g->gfx_position_y);
    int gfx_h = static_cast<int>(g->gfx_height);
    int lines = last_line - first_line + 1;
    int top = gfx_y - first_line;
    int bottom = last_line - (gfx_y + gfx_h) + 1;
    int border = top <= bottom - 1 ? top : bottom;
    int y0;
    if (h < gfx_h + 2 * border) {
        y0 = gfx_y - (h - gfx_h) / 2;
    } else {
        y0 = border < top ? first_line + lines - h : first_line;
    }
    int offset = (h - lines) / 2;
    vp->y_offset = offset < 1 ? 0 : static_cast<uint32_t>(offset);
    int first = std::max(first_line, y0);
    if (!g->gfx_area_moves) {
        first = std::min(first, gfx_y);
    }
    vp->first_line = static_cast<uint32_t>(first);
    vp->last_line = static_cast<uint32_t>(first + std::min(lines, h) - 1);
}

}  // namespace

void video_viewport_resize(video_canvas_t *canvas, int resize_canvas)
{
    video_draw_buffer_t *db = canvas->draw_buffer;
    const video_render_config_t *config = canvas->render_config;
    // The configuration starts all zero, and a scale of 0 would divide by zero below.
    unsigned int sx = config->scale_x > 0 ? static_cast<unsigned int>(config->scale_x) : 1;
    unsigned int sy = config->scale_y > 0 ? static_cast<unsigned int>(config->scale_y) : 1;
    bool resized = resize_canvas && video_canvas_can_resize(canvas);
    if (resized) {
        // When the canvas may resize, the chip's wanted size decides the host size; otherwise the
        // host size stays and is divided down, so 801 host pixels at scale 2 give 400.
        db->canvas_width = db->visible_width;
        db->canvas_height = db->visible_height;
        db->host_width = sx * db->canvas_width;
        db->host_height = sy * db->canvas_height;
    } else {
        db->canvas_width = db->host_width / sx;
        db->canvas_height = db->host_height / sy;
    }
    // Uses the canvas size just computed, so it has to follow both branches.
    fit_horizontal(canvas->geometry, static_cast<int>(db->canvas_width), canvas->viewport);
    fit_vertical(canvas->geometry, static_cast<int>(db->canvas_height), canvas->viewport);

    video_canvas_resize(canvas, resized);
    video_canvas_redraw_whole(canvas);
}

void video_canvas_select_double_size(video_canvas_t *canvas, int flag)
{
    video_render_config_t *config = canvas->render_config;
    const video_chip_cap_t *cap = config->cap;
    int on = flag != 0 ? 1 : 0;
    int old_scale_x = config->scale_x;
    int old_scale_y = config->scale_y;
    if (cap != nullptr) {
        const video_cap_render_t &mode = on ? cap->double_mode : cap->single_mode;
        const video_draw_buffer_t *db = canvas->draw_buffer;
        config->render_mode = static_cast<int>(mode.render_mode);
        // A limit of 0 means none. A canvas beyond a limit falls back to scale 1 in that direction
        // alone.
        bool too_wide = cap->double_size_limit_width != 0
                        && db->canvas_width > cap->double_size_limit_width;
        bool too_high = cap->double_size_limit_height != 0
                        && db->canvas_height > cap->double_size_limit_height;
        config->scale_x = (mode.size_x < 2 || too_wide) ? 1 : static_cast<int>(mode.size_x);
        config->scale_y = (mode.size_y < 2 || too_high) ? 1 : static_cast<int>(mode.size_y);
    }
    config->tables.updated = 0;
    bool changed = config->double_size != on || config->scale_x != old_scale_x
                   || config->scale_y != old_scale_y;
    // While updates are off, the new scale is only stored, without a resize.
    if (changed && canvas->viewport->update_enabled > 0) {
        video_viewport_resize(canvas, 1);
    }
    // Written last, because the check for a change needs the old value.
    config->double_size = on;
}
