// Drawing one raster line: in one go when nothing changed during the line,
// else in segments between the queued changes (background, foreground,
// sprites and border in turn), and the frame hand-over at frame end.
#include <algorithm>
#include <cstring>

#include "framework/host/archdep.h"
#include "framework/core/vsync.h"
#include "video/raster/raster_internal.h"

namespace {

// Fills pixels first..last (inclusive) of the current line.
void fill(raster_t *raster, int first, int last, unsigned int color)
{
    if (last < first) {
        return;
    }
    std::memset(raster->draw_buffer_ptr + first, (int)(uint8_t)color, (size_t)(last - first + 1));
}

int screen_end(const raster_t *raster)
{
    return (int)raster->geometry->screen_width;
}

const raster_mode_def_t *current_mode(const raster_t *raster)
{
    unsigned int index = raster->draw_idle_state ? raster->modes->idle_mode : raster->video_mode;
    if (index >= raster->modes->num_modes) {
        return nullptr;
    }
    return &raster->modes->modes[index];
}

void draw_background(raster_t *raster, int first, int last)
{
    const raster_mode_def_t *mode = current_mode(raster);
    if (mode != nullptr && mode->draw_background != nullptr) {
        mode->draw_background((unsigned int)first, (unsigned int)last);
    }
}

void draw_foreground(raster_t *raster, int first, int last)
{
    const raster_mode_def_t *mode = current_mode(raster);
    if (mode != nullptr && mode->draw_foreground != nullptr) {
        mode->draw_foreground((unsigned int)first, (unsigned int)last);
    }
}

void draw_sprites_scratch(raster_t *raster)
{
    raster_sprite_status_t *status = raster->sprite_status;
    if (status != nullptr && status->draw_function != nullptr && raster->scratch_line != nullptr) {
        status->draw_function(raster->scratch_line + raster->geometry->extra_border_left,
                              raster->zero_gfx_msk);
    }
}

void draw_plain_line(raster_t *raster)
{
    const raster_geometry_t *g = raster->geometry;
    int gfx_x = (int)g->gfx_position_x;
    int end = screen_end(raster);
    if (raster->xsmooth != 0) {
        fill(raster, gfx_x, gfx_x + raster->xsmooth - 1, raster->xsmooth_color);
    }
    unsigned int side = raster->draw_idle_state ? raster->idle_background_color
                                                : raster->xsmooth_color;
    if (raster->open_left_border) {
        fill(raster, 0, gfx_x + raster->xsmooth - 1, side);
    }
    if (raster->open_right_border) {
        fill(raster, gfx_x + raster->xsmooth + (int)g->gfx_width, end - 1, side);
    }
    const raster_mode_def_t *mode = current_mode(raster);
    if (mode != nullptr && mode->draw_line != nullptr) {
        mode->draw_line();
    }
    raster_sprite_status_t *status = raster->sprite_status;
    if (status != nullptr && status->draw_function != nullptr) {
        status->draw_function(raster->draw_buffer_ptr, raster->gfx_msk);
    }
    if (!raster->open_left_border) {
        fill(raster, 0, (int)raster->display_xstart - 1, raster->border_color);
    }
    if (!raster->open_right_border) {
        fill(raster, (int)raster->display_xstop, end - 1, raster->border_color);
    }
}

void background_pass(raster_t *raster)
{
    raster_change_list_t *list = &raster->changes->background;
    int x = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        int p = list->actions[i].where;
        if (x < p) {
            draw_background(raster, x, p - 1);
            x = p;
        }
        raster_change_apply(&list->actions[i]);
    }
    if (x < screen_end(raster)) {
        draw_background(raster, x, screen_end(raster) - 1);
    }
}

void foreground_pass(raster_t *raster)
{
    raster_change_list_t *list = &raster->changes->foreground;
    int text_width = (int)raster->geometry->text_width;
    int x = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        int p = list->actions[i].where;
        if (x < p) {
            draw_foreground(raster, x, p - 1);
            x = p;
            raster->xsmooth_shift_right = 0;
        }
        raster_change_apply(&list->actions[i]);
    }
    if (x < text_width) {
        draw_foreground(raster, x, text_width - 1);
    }
    raster->xsmooth_shift_right = 0;
}

void draw_sprite_segment(raster_t *raster, int first, int last)
{
    uint8_t *mask = raster->sprite_mask_suppress > 0 ? raster->zero_gfx_msk : raster->gfx_msk;
    raster->sprite_status->draw_partial_function(raster->draw_buffer_ptr, mask, first, last);
    raster->sprite_mask_suppress = 0;
}

void sprite_pass(raster_t *raster)
{
    raster_sprite_status_t *status = raster->sprite_status;
    if (status == nullptr || status->draw_partial_function == nullptr) {
        return;
    }
    raster_change_list_t *list = &raster->changes->sprites;
    int last = screen_end(raster) - 1;
    int x = 0;
    for (uint32_t i = 0; i < list->count; i++) {
        int e = std::min(list->actions[i].where, last);
        if (x < e) {
            draw_sprite_segment(raster, x, e - 1);
            x = e;
        }
        raster_change_apply(&list->actions[i]);
    }
    if (x <= last) {
        draw_sprite_segment(raster, x, last);
    }
}

void border_pass(raster_t *raster)
{
    raster_change_list_t *list = &raster->changes->border;
    int end = screen_end(raster);
    uint32_t i = 0;
    int x = 0;
    if ((raster->blank_this_line || raster->blank_enabled) && !raster->open_left_border) {
        for (; i < list->count; i++) {
            int p = list->actions[i].where;
            if (p > x) {
                fill(raster, x, p - 1, raster->border_color);
                x = p;
            }
            raster_change_apply(&list->actions[i]);
        }
        if (x < end) {
            fill(raster, x, end - 1, raster->border_color);
        }
        return;
    }

    int xstart = (int)raster->display_xstart;
    if (raster->open_left_border) {
        for (; i < list->count && list->actions[i].where < xstart; i++) {
            raster_change_apply(&list->actions[i]);
        }
    } else {
        for (; i < list->count && list->actions[i].where < xstart; i++) {
            int p = list->actions[i].where;
            if (p > x) {
                fill(raster, x, p - 1, raster->border_color);
                x = p;
            }
            raster_change_apply(&list->actions[i]);
        }
        fill(raster, x, xstart - 1, raster->border_color);
    }

    if (raster->open_right_border) {
        for (; i < list->count; i++) {
            raster_change_apply(&list->actions[i]);
        }
        return;
    }
    int xstop = (int)raster->display_xstop;
    for (; i < list->count && list->actions[i].where <= xstop; i++) {
        raster_change_apply(&list->actions[i]);
    }
    x = xstop;
    for (; i < list->count; i++) {
        int p = list->actions[i].where;
        if (p > x) {
            fill(raster, x, p - 1, raster->border_color);
            x = p;
        }
        raster_change_apply(&list->actions[i]);
    }
    if (x < end) {
        fill(raster, x, end - 1, raster->border_color);
    }
}

void draw_changed_line(raster_t *raster)
{
    int idle_state = raster->draw_idle_state;
    unsigned int video_mode = raster->video_mode;
    background_pass(raster);
    raster->draw_idle_state = idle_state;
    raster->video_mode = video_mode;
    foreground_pass(raster);
    sprite_pass(raster);
    border_pass(raster);

    raster_changes_t *changes = raster->changes;
    changes->background.count = 0;
    changes->foreground.count = 0;
    changes->border.count = 0;
    changes->sprites.count = 0;
    changes->has_changes = 0;
}

void draw_visible_line(raster_t *raster)
{
    if (raster->changes->has_changes) {
        draw_changed_line(raster);
    } else {
        draw_plain_line(raster);
    }
    if (raster->draw_idle_state) {
        raster->xsmooth_color = raster->idle_background_color;
    }
}

bool line_is_shown(const raster_t *raster)
{
    const raster_geometry_t *g = raster->geometry;
    unsigned int line = raster->current_line;
    if (line >= g->first_displayed_line && line <= g->last_displayed_line) {
        return true;
    }
    return g->last_displayed_line >= g->screen_height &&
           line <= g->last_displayed_line - g->screen_height;
}

// Points draw_buffer_ptr at the row of the current line. Lines of a wrapped
// display range are stored after the frame's own rows. A row outside the
// buffer (a line that is not shown) gets the scratch line.
void point_at_row(raster_t *raster)
{
    const raster_geometry_t *g = raster->geometry;
    const video_draw_buffer_t *db = raster->canvas->draw_buffer;
    unsigned int row = raster->current_line;
    if (row < g->first_displayed_line && g->last_displayed_line >= g->screen_height) {
        row += g->screen_height;
    }
    if (db->pixels != nullptr && row < db->height) {
        raster->draw_buffer_ptr = db->pixels + g->extra_border_left +
                                  (size_t)row * raster_row_width(raster);
    } else if (raster->scratch_line != nullptr) {
        raster->draw_buffer_ptr = raster->scratch_line + g->extra_border_left;
    } else {
        raster->draw_buffer_ptr = nullptr;
    }
}

void apply_line_changes(raster_t *raster)
{
    raster_changes_t *changes = raster->changes;
    if (changes->has_changes) {
        raster_change_list_apply_all(&changes->background);
        raster_change_list_apply_all(&changes->foreground);
        raster_change_list_apply_all(&changes->border);
        raster_change_list_apply_all(&changes->sprites);
        changes->has_changes = 0;
    }
}

// Neither a sprite shown nor one being fetched: the sprite drawing has
// nothing to draw and no collision to find.
bool sprites_idle(const raster_t *raster)
{
    const raster_sprite_status_t *status = raster->sprite_status;
    return status == nullptr || status->draw_function == nullptr ||
           (status->visible_msk == 0 && status->new_dma_msk == 0);
}

void emulate_shown_line(raster_t *raster)
{
    bool plain = (!raster->blank_this_line && !raster->blank_enabled) || raster->open_left_border;
    if (raster->frame_undrawn && !raster->changes->has_changes && sprites_idle(raster)) {
        // Nobody sees this line's pixels and its foreground mask has no
        // reader: only the side colour carries over to the next line.
        if (plain && raster->draw_idle_state) {
            raster->xsmooth_color = raster->idle_background_color;
        }
        return;
    }
    if (raster->changes->has_changes || plain) {
        draw_visible_line(raster);
        return;
    }
    fill(raster, 0, screen_end(raster) - 1, raster->border_color);
    draw_sprites_scratch(raster);
}

// The number of the frame the current line belongs to, counted from the
// chip's clock 0: a frame begins at line 0, or with a display range that
// wraps at the line after its last displayed one, where its end is handed
// over. Every line of a frame gives the same number.
uint64_t frame_number(const raster_t *raster)
{
    const raster_geometry_t *g = raster->geometry;
    unsigned int height = g->screen_height;
    if (height == 0) {
        return 0;
    }
    unsigned int first = g->last_displayed_line >= height ? g->last_displayed_line - height + 1 : 0;
    uint64_t into = (raster->current_line + height - first % height) % height;
    return raster->line_number >= into ? (raster->line_number - into) / height : 0;
}

// At the first line of a frame (after the last one's frame-end work, so a
// screenshot or recording asked for there already counts), and at the next
// line after a snapshot is read. Which frames warp leaves undrawn follows
// from the frame's number and what looks at the picture, never from the
// host's clock: the draw buffer is part of the machine's snapshot, so it
// must hold the same pixels however fast the host ran. Of the drawn frames
// the pacing shows those it has time for.
void decide_frame(raster_t *raster)
{
    raster->frame_decided = 1;
    if (vsync_frame_may_go_undrawn(frame_number(raster))) {
        raster->frame_undrawn = 1;
        raster->frame_shown = 0;
    } else {
        raster->frame_undrawn = 0;
        raster->frame_shown = vsync_should_skip_frame(raster->canvas) ? 0 : 1;
    }
}

}  // namespace

void raster_line_emulate(raster_t *raster)
{
    const raster_geometry_t *g = raster->geometry;
    if (!raster->frame_decided) {
        decide_frame(raster);
    }
    point_at_row(raster);

    if (raster->current_line == raster->display_ystart && (!raster->blank || raster->blank_off)) {
        raster->blank_enabled = 0;
    }
    if (raster->current_line == raster->display_ystop) {
        raster->blank_enabled = 1;
    }

    bool drawable = raster->canvas->draw_buffer->pixels != nullptr &&
                    raster->draw_buffer_ptr != nullptr;
    if (line_is_shown(raster) && drawable) {
        if (raster->frame_undrawn && raster->scratch_line != nullptr) {
            // What an undrawn frame still draws (sprites, segments) goes to
            // the scratch line: the buffer keeps the last drawn frame whole.
            raster->draw_buffer_ptr = raster->scratch_line + g->extra_border_left;
        }
        emulate_shown_line(raster);
    } else {
        draw_sprites_scratch(raster);
        apply_line_changes(raster);
    }

    raster->current_line++;
    if (raster->current_line >= g->screen_height) {
        raster->current_line = 0;
        if (g->screen_height > g->last_displayed_line) {
            raster_canvas_update(raster);
        }
    }
    if (g->last_displayed_line >= g->screen_height &&
        raster->current_line == g->last_displayed_line - g->screen_height + 1) {
        raster_canvas_update(raster);
    }

    raster_change_list_apply_all(&raster->changes->next_line);

    raster->open_left_border = raster->open_right_border;
    raster->open_right_border = 0;
    if (raster->sprite_status != nullptr) {
        raster->sprite_status->visible_msk = raster->sprite_status->new_dma_msk;
    }
    raster->blank_this_line = 0;
}

// The frame end: a drawn frame is handed over when the pacing decided to
// show it, or when warp ended during it (outside warp every frame is shown);
// an undrawn one never. Nothing while the program exits.
void raster_canvas_update(raster_t *raster)
{
    bool shown;
    if (raster->frame_decided) {
        shown = !raster->frame_undrawn && (raster->frame_shown || vsync_get_warp_mode() == 0) &&
                !archdep_is_exiting();
    } else {
        shown = !vsync_should_skip_frame(raster->canvas);
    }
    raster->frame_decided = 0;
    if (!shown || raster->viewport->update_enabled == 0) {
        return;
    }
    video_canvas_redraw_whole(raster->canvas);
}
