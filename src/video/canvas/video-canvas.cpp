// Video canvases: creation and release, the two tracking slots the monitor
// redraws, colour definitions and palette installation, and whole redraws.
#include <algorithm>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "video/canvas/video_internal.h"

namespace {

// Canvases are built here from zeroed records, entered in a free slot of this array and taken out
// again before they are freed. The monitor refresh walks the slots and redraws what it finds, so a
// slot must not outlive its canvas. Palettes follow their own path: a canvas holds one at a time,
// and replacing it frees the previous one.
video_canvas_t *tracked_canvases[2] = {nullptr, nullptr};

void track(video_canvas_t *canvas)
{
    // The loop variable is a reference to the pointer, so the assignment changes the array itself.
    // When both slots are taken the canvas still works, but the monitor refresh skips it.
    for (video_canvas_t *&slot : tracked_canvases) {
        if (slot == nullptr) {
            slot = canvas;
            return;
        }
    }
    log_error(LOG_DEFAULT,
              "Creating more than expected video_canvas_t, monitor will not refresh this "
              "canvas after each command");
}

void untrack(video_canvas_t *canvas)
{
    for (video_canvas_t *&slot : tracked_canvases) {
        if (slot == canvas) {
            slot = nullptr;
        }
    }
}

// The memory is zero-filled and no constructor runs, so T has to be a plain struct for which all
// zeros is a valid start.
template <typename T>
T *new_record()
{
    return static_cast<T *>(lib_calloc(1, sizeof(T)));
}

}  // namespace

video_canvas_t *video_canvas_new(void)
{
    video_canvas_t *canvas = new_record<video_canvas_t>();
    canvas->render_config = new_record<video_render_config_t>();
    canvas->draw_buffer = new_record<video_draw_buffer_t>();
    canvas->viewport = new_record<video_viewport_t>();
    canvas->geometry = new_record<raster_geometry_t>();
    // The platform hook runs once the four records exist, so it can fill them in; tracking comes
    // last, when the canvas is complete.
    video_arch_canvas_init(canvas);
    track(canvas);
    return canvas;
}

void video_canvas_delete(video_canvas_t *canvas)
{
    if (canvas == nullptr) {
        return;
    }
    // Leaves the slot array first, so that a monitor refresh cannot reach a freed canvas.
    untrack(canvas);
    lib_free(canvas->render_config);
    lib_free(canvas->draw_buffer);
    lib_free(canvas->viewport);
    lib_free(canvas->geometry);
    lib_free(canvas);
}

// Returns null for an empty slot as well as for an index above 1.
video_canvas_t *video_canvas_tracked(unsigned int slot)
{
    return slot < 2 ? tracked_canvases[slot] : nullptr;
}

// Hands out the canvas's own records, not copies: changes show up in the canvas, and the pointers
// end with it.
void video_canvas_get_viewport_geometry(video_canvas_t *canvas, video_viewport_t **viewport,
                                        raster_geometry_t **geometry)
{
    *viewport = canvas->viewport;
    *geometry = canvas->geometry;
}

// From here on video_canvas_install_palette passes palettes to video_canvas_set_palette; before,
// it only stores them.
void video_canvas_mark_created(video_canvas_t *canvas)
{
    canvas->created = 1;
}

// Keeps the pointer without copying, so defs must outlive its use by the canvas. Clearing updated
// marks the tables as stale.
void video_canvas_set_color_defs(video_canvas_t *canvas, const video_palette_def_t *defs)
{
    canvas->render_config->color_defs = defs;
    canvas->render_config->tables.updated = 0;
}

// On success the canvas owns the palette; on -1 the caller still does. A null palette changes
// nothing and counts as success.
int video_canvas_install_palette(video_canvas_t *canvas, palette_t *palette)
{
    if (palette == nullptr) {
        return 0;
    }
    palette_t *old = canvas->palette;
    if (!canvas->created) {
        canvas->palette = palette;
    } else if (video_canvas_set_palette(canvas, palette) < 0) {
        canvas->palette = old;  // the refused palette stays the caller's
        return -1;
    }
    canvas->palette = palette;
    // Installing the palette already in place must not free it.
    if (old != nullptr && old != palette) {
        palette_free(old);
    }
    return 0;
}

void video_palette_release(palette_t *palette)
{
    palette_free(palette);
}

void video_canvas_redraw_whole(video_canvas_t *canvas)
{
    const video_draw_buffer_t *db = canvas->draw_buffer;
    const video_viewport_t *vp = canvas->viewport;
    const raster_geometry_t *g = canvas->geometry;
    unsigned int width = g->screen_width > vp->first_x ? g->screen_width - vp->first_x : 0;
    width = std::min(db->canvas_width, width);
    unsigned int lines = vp->last_line >= vp->first_line ? vp->last_line - vp->first_line + 1 : 0;
    unsigned int height = std::min(db->canvas_height, lines);
    video_canvas_refresh(canvas, g->extra_border_left + vp->first_x, vp->first_line,
                         vp->x_offset, vp->y_offset, width, height);
}

void video_canvases_refresh_for_monitor(void)
{
    for (video_canvas_t *canvas : tracked_canvases) {
        if (canvas != nullptr) {
            video_canvas_redraw_whole(canvas);
        }
    }
}
