// Where the raster's picture lies, for screenshots and the light pen.
#include "video/raster/raster.h"
#include "video/output/screenshot.h"

// The screenshot gets pointers to the canvas's own palette and pixels, not copies, so it describes
// the picture only as long as that draw buffer stays allocated.
void raster_screenshot(raster_t *raster, screenshot_t *screenshot)
{
    const raster_geometry_t *g = raster->geometry;
    const video_draw_buffer_t *db = raster->canvas->draw_buffer;
    // Rounds down to a multiple of 4: a screen width of 403 gives 400, while max_width keeps the
    // 403.
    uint32_t width = g->screen_width & ~3u;
    uint32_t height = g->last_displayed_line - g->first_displayed_line + 1;

    screenshot->palette = raster->canvas->palette;
    screenshot->max_width = g->screen_width;
    screenshot->max_height = g->screen_height;
    screenshot->first_line = g->first_displayed_line;
    screenshot->last_line = g->last_displayed_line;
    screenshot->gfx_x = g->gfx_position_x;
    screenshot->gfx_y = g->gfx_position_y;
    screenshot->first_displayed_col = raster->viewport->first_x + g->extra_border_left;
    screenshot->x_offset = g->extra_border_left;
    screenshot->draw_buffer = db->pixels;
    // The step from one row to the next is the whole buffer row, side borders included, not the
    // rounded picture width.
    screenshot->line_size = db->width;
    screenshot->width = width;
    screenshot->visible_width = width;
    screenshot->stored_width = width;
    screenshot->height = height;
    screenshot->visible_height = height;
    screenshot->stored_height = height;
    screenshot->scale_x = 1;
    screenshot->scale_y = 1;
    screenshot->dpi_x = 100;
    screenshot->dpi_y = 100;
    screenshot->reserved_0 = 0;
    screenshot->reserved_1 = 0;
}

void raster_canvas_position(raster_t *raster, raster_canvas_position_t *position)
{
    const video_render_config_t *config = raster->canvas->render_config;
    const raster_geometry_t *g = raster->geometry;
    position->draw_buffer = raster->canvas->draw_buffer->pixels;
    position->draw_buffer_line_size = raster->canvas->draw_buffer->width;
    // The offsets are in scaled pixels, the line size above is not: first_x 10 plus a left border
    // of 8 at scale 2 gives 36.
    position->x_offset = (raster->viewport->first_x + g->extra_border_left) *
                         (unsigned int)config->scale_x;
    position->y_offset = g->first_displayed_line * (unsigned int)config->scale_y;
}
