// Raster engine life: init and reset, the mode table, the geometry and the
// draw buffer, realising and shutting down the canvas, and the list of
// realised rasters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "framework/core/lib.h"
#include "video/raster/raster_internal.h"

namespace {

// Holds rasters from a successful raster_realize until raster_shutdown, without owning them.
std::vector<raster_t *> realized_rasters;

// The zeroed table leaves each drawing function null until raster_modes_set fills its entry; the
// line drawing tests for null before it calls one.
raster_modes_t *modes_new(unsigned int num_modes)
{
    auto *modes = (raster_modes_t *)lib_calloc(1, sizeof(raster_modes_t));
    modes->num_modes = num_modes;
    // For zero modes one entry is allocated, but num_modes stays 0, so the index checks still
    // refuse entry 0.
    modes->modes = (raster_mode_def_t *)lib_calloc(num_modes > 0 ? num_modes : 1,
                                                   sizeof(raster_mode_def_t));
    modes->idle_mode = 0;
    return modes;
}

void modes_destroy(raster_modes_t *modes)
{
    if (modes != nullptr) {
        lib_free(modes->modes);
        lib_free(modes);
    }
}

// Everything the engine keeps per line, as init leaves it.
void clear_state(raster_t *raster)
{
    // No row is chosen yet; raster_line_emulate points this at one at the start of each line.
    raster->draw_buffer_ptr = nullptr;
    raster->xsmooth = 0;
    raster->ysmooth = 0;
    raster->sprite_xsmooth = 0;
    raster->xsmooth_shift_right = 0;
    raster->xsmooth_shift_left = 0;
    raster->sprite_mask_suppress = 0;
    raster->current_line = 0;
    raster->border_color = 0;
    raster->background_color = 0;
    raster->idle_background_color = 0;
    raster->xsmooth_color = 0;
    raster->blank_enabled = 0;
    raster->blank_this_line = 0;
    raster->open_left_border = 0;
    raster->open_right_border = 0;
    raster->blank = 0;
    raster->blank_off = 0;
    raster->display_ystart = 0;
    raster->display_ystop = 0;
    raster->display_xstart = 0;
    raster->display_xstop = 0;
    raster->draw_idle_state = 0;
    raster->ycounter = 0;
    raster->video_mode = 0;
    // Differs from the 0 that video_mode starts with, so no mode counts as the last one yet.
    raster->last_video_mode = -1;
    raster->line_number = 0;
    // Makes the next emulated line call decide_frame, which sets the two flags below before they
    // are used.
    raster->frame_decided = 0;
    raster->frame_shown = 0;
    raster->frame_undrawn = 0;
    std::memset(raster->gfx_msk, 0, sizeof(raster->gfx_msk));
    // Sprite drawing gets this mask in place of gfx_msk when the line's foreground must not count,
    // so it has to stay zero.
    std::memset(raster->zero_gfx_msk, 0, sizeof(raster->zero_gfx_msk));
}

// Drops the queued changes without applying them. has_changes speaks for the first four lists
// only; next_line is applied at the end of each line whatever the flag says.
void empty_changes(raster_changes_t *changes)
{
    changes->background.count = 0;
    changes->foreground.count = 0;
    changes->border.count = 0;
    changes->sprites.count = 0;
    changes->next_line.count = 0;
    changes->has_changes = 0;
}

// frame and pixels point into the allocations and must be cleared with them: a null pixels is how
// the line drawing and raster_set_geometry know there is no buffer. The sizes stay as they were.
void free_draw_buffer(video_draw_buffer_t *db)
{
    lib_free(db->allocation[0]);
    lib_free(db->allocation[1]);
    db->allocation[0] = db->allocation[1] = nullptr;
    db->frame[0] = db->frame[1] = nullptr;
    db->pixels = nullptr;
}

// Draw-buffer rows the geometry needs: the frame, or the wrapped display range.
unsigned int needed_rows(const raster_geometry_t *g)
{
    return std::max(g->screen_height, g->last_displayed_line + 1);
}

}  // namespace

// This is also the distance between rows in the draw buffer: 8 + 504 + 8 gives 520 bytes. Pixel 0
// of a line lies extra_border_left bytes into its row.
unsigned int raster_row_width(const raster_t *raster)
{
    const raster_geometry_t *g = raster->geometry;
    return g->extra_border_left + g->screen_width + g->extra_border_right;
}

void raster_list_add(raster_t *raster)
{
    // A raster realised twice is listed once, so a repaint handles it once.
    if (std::find(realized_rasters.begin(), realized_rasters.end(), raster) ==
        realized_rasters.end()) {
        realized_rasters.push_back(raster);
    }
}

void raster_list_remove(raster_t *raster)
{
    std::erase(realized_rasters, raster);
}

// The canvas must exist already, as raster_resources_chip_init creates it; without one this fails
// before allocating anything.
int raster_init(raster_t *raster, unsigned int num_modes)
{
    if (raster->canvas == nullptr) {
        return -1;
    }
    raster->modes = modes_new(num_modes);
    raster->changes = (raster_changes_t *)lib_calloc(1, sizeof(raster_changes_t));
    raster->scratch_line = nullptr;
    clear_state(raster);
    // Viewport and geometry are pointers obtained from the canvas, so raster_set_geometry and the
    // viewport write below can work only after this call.
    video_canvas_get_viewport_geometry(raster->canvas, &raster->viewport, &raster->geometry);
    raster->canvas->initialized = 1;
    raster->viewport->update_enabled = 1;
    return 0;
}

// Narrower than clear_state: the colours, display window, masks, line_number and frame decision
// survive, as do the geometry and the draw buffer's pixels.
void raster_reset(raster_t *raster)
{
    // Pending changes are dropped first, so none can later overwrite the values set here.
    empty_changes(raster->changes);
    raster->xsmooth = 0;
    raster->ysmooth = 0;
    raster->sprite_xsmooth = 0;
    raster->xsmooth_shift_right = 0;
    raster->xsmooth_shift_left = 0;
    raster->sprite_mask_suppress = 0;
    raster->current_line = 0;
    raster->blank_enabled = 0;
    raster->blank_this_line = 0;
    raster->open_left_border = 0;
    raster->open_right_border = 0;
    raster->blank_off = 0;
    raster->blank = 0;
    raster->draw_idle_state = 0;
    raster->ycounter = 0;
    raster->video_mode = 0;
    raster->last_video_mode = -1;
}

void raster_modes_set(raster_modes_t *modes, unsigned int num_mode,
                      raster_fill_cache_t fill_cache,
                      raster_draw_line_cached_t draw_line_cached,
                      raster_draw_line_t draw_line, raster_draw_background_t draw_background,
                      raster_draw_foreground_t draw_foreground)
{
    if (num_mode >= modes->num_modes) {
        return;     // no such entry in the table
    }
    raster_mode_def_t *mode = &modes->modes[num_mode];
    mode->fill_cache = fill_cache;
    mode->draw_line_cached = draw_line_cached;
    mode->draw_line = draw_line;
    mode->draw_background = draw_background;
    mode->draw_foreground = draw_foreground;
}

// A number outside the table gives -1 and keeps the previous idle mode.
int raster_modes_set_idle_mode(raster_modes_t *modes, unsigned int num_mode)
{
    if (num_mode >= modes->num_modes) {
        return -1;
    }
    modes->idle_mode = num_mode;
    return 0;
}

// The new buffer starts zeroed, so the old picture is lost. Pointers into the old buffer or
// scratch line are invalid afterwards; raster_line_emulate sets draw_buffer_ptr anew for its line.
void raster_realloc_draw_buffer(raster_t *raster)
{
    video_draw_buffer_t *db = raster->canvas->draw_buffer;
    unsigned int width = raster_row_width(raster);
    unsigned int rows = needed_rows(raster->geometry);
    // An empty geometry keeps whatever buffer there is.
    if (width == 0 || rows == 0) {
        return;
    }
    free_draw_buffer(db);
    // Two guard rows lie above the frame and two below: 520 bytes by 312 rows allocates 316 rows,
    // with the frame starting at byte 1040. The snapshot code relies on this same layout.
    db->allocation[0] = (uint8_t *)lib_calloc((size_t)width * (rows + 4), 1);
    db->frame[0] = db->allocation[0] + 2 * (size_t)width;
    db->pixels = db->frame[0];
    db->width = width;
    db->pitch = width;
    db->height = rows;

    lib_free(raster->scratch_line);
    // As wide as a full row, because its users also start extra_border_left bytes in.
    raster->scratch_line = (uint8_t *)lib_calloc(width, 1);
}

void raster_set_geometry(raster_t *raster, unsigned int canvas_width,
                         unsigned int canvas_height, unsigned int screen_width,
                         unsigned int screen_height, unsigned int gfx_width,
                         unsigned int gfx_height, unsigned int text_width,
                         unsigned int text_height, unsigned int gfx_position_x,
                         unsigned int gfx_position_y, int gfx_area_moves,
                         unsigned int first_displayed_line, unsigned int last_displayed_line,
                         unsigned int extra_border_left, unsigned int extra_border_right)
{
    raster_geometry_t *g = raster->geometry;
    // Stored before the size check below, since needed_rows reads the last displayed line.
    g->first_displayed_line = first_displayed_line;
    g->last_displayed_line = last_displayed_line;

    const video_draw_buffer_t *db = raster->canvas->draw_buffer;
    // Compared before the new values are stored; afterwards no difference could be seen.
    bool resized = g->screen_width != screen_width || g->screen_height != screen_height ||
                   g->extra_border_left != extra_border_left ||
                   g->extra_border_right != extra_border_right;
    g->screen_width = screen_width;
    g->screen_height = screen_height;
    g->extra_border_left = extra_border_left;
    g->extra_border_right = extra_border_right;
    // A wider display range needs more rows even when the line size stays.
    if (resized || db->pixels == nullptr || db->height != needed_rows(g)) {
        raster_realloc_draw_buffer(raster);
    }

    g->gfx_width = gfx_width;
    g->gfx_height = gfx_height;
    g->text_width = text_width;
    g->text_height = text_height;
    g->gfx_position_x = gfx_position_x;
    g->gfx_position_y = gfx_position_y;
    g->gfx_area_moves = (uint32_t)gfx_area_moves;

    // raster_realize asks for a canvas of this size, so the geometry has to be set before it.
    raster->canvas->draw_buffer->visible_width = canvas_width;
    raster->canvas->draw_buffer->visible_height = canvas_height;
}

int raster_realize(raster_t *raster)
{
    video_canvas_t *canvas = raster->canvas;
    unsigned int width = canvas->draw_buffer->visible_width;
    unsigned int height = canvas->draw_buffer->visible_height;
    // On failure the draw buffer is untouched and the raster stays off the list.
    if (video_canvas_create(canvas, &width, &height, 1) == nullptr) {
        return -1;
    }
    video_colors_rebuild(canvas);
    video_canvas_mark_created(canvas);
    // Allocates even when the size is unchanged, so the redraw below starts from a cleared picture
    // unless the geometry is empty.
    raster_realloc_draw_buffer(raster);
    video_viewport_resize(canvas, 1);
    video_canvas_redraw_whole(canvas);
    // Added last, so raster_force_repaint_all meets only rasters whose canvas was created.
    raster_list_add(raster);
    return 0;
}

void raster_shutdown(raster_t *raster)
{
    video_canvas_t *canvas = raster->canvas;
    if (canvas != nullptr) {
        // The draw buffer is reached through the canvas, so its memory has to go before the canvas
        // does.
        free_draw_buffer(canvas->draw_buffer);
    }
    modes_destroy(raster->modes);
    raster->modes = nullptr;
    lib_free(raster->changes);
    raster->changes = nullptr;
    lib_free(raster->scratch_line);
    raster->scratch_line = nullptr;
    raster->draw_buffer_ptr = nullptr;
    // Taken off the list before the canvas pointer is cleared, as a repaint follows that pointer
    // unchecked. A raster that was never realised is simply not found.
    raster_list_remove(raster);
    if (canvas != nullptr) {
        video_palette_release(canvas->palette);
        canvas->palette = nullptr;
        video_canvas_destroy(canvas);
        video_chip_settings_release(canvas);
        video_canvas_delete(canvas);
        raster->canvas = nullptr;
    }
    // Both came from the canvas and must not outlive it.
    raster->viewport = nullptr;
    raster->geometry = nullptr;
}

void raster_force_repaint_all(void)
{
    for (raster_t *raster : realized_rasters) {
        video_canvas_t *canvas = raster->canvas;
        // A canvas without a palette skips this step but is still resized; one whose palette is
        // refused is passed over, and the rest go on.
        if (canvas->palette != nullptr && video_canvas_set_palette(canvas, canvas->palette) < 0) {
            continue;
        }
        video_viewport_resize(canvas, 1);
    }
}

// Switching this off stops only the hand-over in raster_canvas_update; lines are still emulated.
// The viewport exists only between raster_init and raster_shutdown.
void raster_set_canvas_refresh(raster_t *raster, int enable)
{
    raster->viewport->update_enabled = enable;
}
