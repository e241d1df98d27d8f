// The raster engine: the chip-independent half of a video chip. The chip keeps
// its registers and decides the picture state; the engine draws one raster
// line at a time into the draw buffer of the chip's canvas, in segments
// between the register changes the chip queued for that line, and hands every
// finished frame to the canvas.
#pragma once

#include <cstdint>

#include "video/canvas/video.h"

struct screenshot_s;
struct snapshot_module_s;

// Room of each change list, per line.
#define RASTER_CHANGES_MAX 1024

// Kinds of change: store a 32-bit value or a pointer.
#define RASTER_CHANGE_INT 0
#define RASTER_CHANGE_PTR 1

typedef struct raster_change_s {
    int where;      // pixel, or character column for the foreground list
    int type;       // RASTER_CHANGE_INT or RASTER_CHANGE_PTR
    void *ptr;      // field written when the change is applied
    union {
        int32_t ivalue;
        void *pvalue;
    } value;
} raster_change_t;

typedef struct raster_change_list_s {
    uint32_t count;
    raster_change_t actions[RASTER_CHANGES_MAX];
} raster_change_list_t;

typedef struct raster_changes_s {
    raster_change_list_t background;    // by pixel
    raster_change_list_t foreground;    // by character column
    raster_change_list_t border;        // by pixel
    raster_change_list_t sprites;       // by pixel, kept sorted
    raster_change_list_t next_line;     // applied after the line
    int has_changes;                    // one of the four per-line lists is not empty
} raster_changes_t;

struct raster_s;

// Operations of one drawing mode. The two cache slots have no caller (the
// line cache is never enabled) and may stay empty.
typedef int (*raster_fill_cache_t)(struct raster_s *raster, unsigned int *xs,
                                   unsigned int *xe, int rr);
typedef void (*raster_draw_line_cached_t)(struct raster_s *raster, unsigned int xs,
                                          unsigned int xe);
typedef void (*raster_draw_line_t)(void);
typedef void (*raster_draw_background_t)(unsigned int first_pixel, unsigned int last_pixel);
typedef void (*raster_draw_foreground_t)(unsigned int first_column, unsigned int last_column);

typedef struct raster_mode_def_s {
    raster_fill_cache_t fill_cache;
    raster_draw_line_cached_t draw_line_cached;
    raster_draw_line_t draw_line;
    raster_draw_background_t draw_background;
    raster_draw_foreground_t draw_foreground;
} raster_mode_def_t;

typedef struct raster_modes_s {
    unsigned int num_modes;
    raster_mode_def_t *modes;
    unsigned int idle_mode;
} raster_modes_t;

// One sprite as the chip's sprite code keeps it.
typedef struct raster_sprite_s {
    int x;              // draw position of the first pixel
    int y;
    int x_expanded;
    int y_expanded;
    int x_shift;
    int x_shift_sum;
    int multicolor;
    int mc_phase;
    int in_background;
    int color;
    int memptr;         // 0-63
    int memptr_inc;     // 0 or 3
    int exp_flop;
    int dma_flag;
} raster_sprite_t;

// Draws the visible sprites of a line: line pointer (screen pixel 0) and the
// line's foreground mask; the partial form only between two pixels (inclusive).
typedef void (*raster_sprite_draw_function_t)(uint8_t *line_ptr, uint8_t *gfx_msk);
typedef void (*raster_sprite_cache_function_t)(void *cache);
typedef void (*raster_sprite_draw_partial_function_t)(uint8_t *line_ptr, uint8_t *gfx_msk,
                                                      int first_pixel, int last_pixel);

// The sprite state a chip shares with its raster engine (at most 8 sprites:
// the masks hold one bit per sprite).
typedef struct raster_sprite_status_s {
    unsigned int num_sprites;
    raster_sprite_t *sprites;
    raster_sprite_draw_function_t draw_function;
    raster_sprite_cache_function_t cache_function;
    raster_sprite_draw_partial_function_t draw_partial_function;
    uint8_t dma_msk;
    uint8_t visible_msk;
    uint8_t new_dma_msk;
    int mc_sprite_color_1;
    int mc_sprite_color_2;
    uint8_t sprite_sprite_collisions;       // found on this line
    uint8_t sprite_background_collisions;
    uint8_t *sprite_data;                   // 4 bytes per sprite: the fetched line
    uint8_t *new_sprite_data;               // the line being fetched
    uint8_t *sprite_data_1;                 // the two buffers behind them
    uint8_t *sprite_data_2;
} raster_sprite_status_t;

// A foreground mask of one line: one bit per graphics pixel, bit 7 leftmost.
#define RASTER_GFX_MSK_SIZE 256

typedef struct raster_s {
    video_viewport_t *viewport;
    raster_geometry_t *geometry;
    raster_modes_t *modes;
    raster_sprite_status_t *sprite_status;
    raster_changes_t *changes;
    video_canvas_t *canvas;

    uint8_t *draw_buffer_ptr;       // screen pixel 0 of the current line
    uint8_t *scratch_line;          // one draw-buffer row, for lines not shown

    int xsmooth;
    int ysmooth;
    int sprite_xsmooth;
    int xsmooth_shift_right;
    int xsmooth_shift_left;
    int sprite_mask_suppress;

    unsigned int current_line;

    unsigned int border_color;
    unsigned int background_color;
    unsigned int idle_background_color;
    unsigned int xsmooth_color;

    int blank_enabled;
    int blank_this_line;
    int open_left_border;
    int open_right_border;
    int blank;
    int blank_off;

    unsigned int display_ystart;
    unsigned int display_ystop;
    unsigned int display_xstart;
    unsigned int display_xstop;

    int draw_idle_state;
    unsigned int ycounter;
    unsigned int video_mode;
    int last_video_mode;

    // The number of the line being emulated counted from the chip's clock 0
    // (the line's start clock over the cycles per line), set by the chip
    // before each raster_line_emulate: the frames that warp leaves undrawn
    // are counted from it, so which ones they are follows from the emulated
    // clock alone.
    uint64_t line_number;

    // The frame in progress, decided at its first line (and afresh after a
    // snapshot is read): whether it goes without the pixels of its plain
    // lines (warp, nothing but the window looks at the picture, and not one
    // of the frames warp draws), and whether the pacing shows a drawn one at
    // its end.
    int frame_decided;
    int frame_shown;
    int frame_undrawn;

    uint8_t gfx_msk[RASTER_GFX_MSK_SIZE];
    uint8_t zero_gfx_msk[RASTER_GFX_MSK_SIZE];
} raster_t;

// Where the current frame lies, for the light pen and the monitor.
typedef struct raster_canvas_position_s {
    uint8_t *draw_buffer;
    unsigned int draw_buffer_line_size;
    unsigned int x_offset;      // first shown pixel, in host pixels
    unsigned int y_offset;      // first shown line, in host lines
} raster_canvas_position_t;

// Life of the raster.
int raster_init(raster_t *raster, unsigned int num_modes);
void raster_reset(raster_t *raster);
int raster_realize(raster_t *raster);
void raster_shutdown(raster_t *raster);
void raster_set_geometry(raster_t *raster, unsigned int canvas_width,
                         unsigned int canvas_height, unsigned int screen_width,
                         unsigned int screen_height, unsigned int gfx_width,
                         unsigned int gfx_height, unsigned int text_width,
                         unsigned int text_height, unsigned int gfx_position_x,
                         unsigned int gfx_position_y, int gfx_area_moves,
                         unsigned int first_displayed_line, unsigned int last_displayed_line,
                         unsigned int extra_border_left, unsigned int extra_border_right);
void raster_realloc_draw_buffer(raster_t *raster);

// The mode table.
void raster_modes_set(raster_modes_t *modes, unsigned int num_mode,
                      raster_fill_cache_t fill_cache,
                      raster_draw_line_cached_t draw_line_cached,
                      raster_draw_line_t draw_line, raster_draw_background_t draw_background,
                      raster_draw_foreground_t draw_foreground);
int raster_modes_set_idle_mode(raster_modes_t *modes, unsigned int num_mode);

// Drawing, once per raster line, and the frame hand-over.
void raster_line_emulate(raster_t *raster);
void raster_canvas_update(raster_t *raster);
void raster_force_repaint_all(void);
void raster_set_canvas_refresh(raster_t *raster, int enable);
void raster_canvas_position(raster_t *raster, raster_canvas_position_t *position);
// Fills the picture geometry and buffers of a screenshot; the chip adds its
// name and memory pointers.
void raster_screenshot(raster_t *raster, struct screenshot_s *screenshot);

// Sprite status.
raster_sprite_status_t *raster_sprite_status_new(unsigned int num_sprites, int x);
void raster_sprite_status_reset(raster_sprite_status_t *status, int x);
void raster_sprite_status_destroy(raster_sprite_status_t *status);

// Snapshot part, inside the chip's module.
int raster_snapshot_write(struct snapshot_module_s *m, raster_t *raster);
int raster_snapshot_read(struct snapshot_module_s *m, raster_t *raster);

// Settings and options named after the chip's prefix ("VICII").
int raster_resources_chip_init(const char *chipname, raster_t *raster,
                               video_chip_cap_t *video_chip_cap);
int raster_cmdline_options_chip_init(const char *chipname, video_chip_cap_t *video_chip_cap);

// Queuing changes. A position inside the line (below the screen width for the
// pixel lists, below the text width for the foreground list) goes to that
// line's list; any other position to the next-line list. Sprite changes are
// kept sorted by position (after the entries at the same position); below
// minus the extra left border they are stored at once, from the screen width
// plus the extra right border on they go to the next line. A list that is
// full stores the value at once.
void raster_changes_background_add_int(raster_t *raster, int x, int *ptr, int value);
void raster_changes_background_add_int(raster_t *raster, int x, unsigned int *ptr,
                                       unsigned int value);
void raster_changes_foreground_add_int(raster_t *raster, int x, int *ptr, int value);
void raster_changes_foreground_add_int(raster_t *raster, int x, unsigned int *ptr,
                                       unsigned int value);
void raster_changes_foreground_add_ptr(raster_t *raster, int x, uint8_t **ptr, uint8_t *value);
void raster_changes_border_add_int(raster_t *raster, int x, int *ptr, int value);
void raster_changes_border_add_int(raster_t *raster, int x, unsigned int *ptr,
                                   unsigned int value);
void raster_changes_sprites_add_int(raster_t *raster, int x, int *ptr, int value);
void raster_changes_next_line_add_int(raster_t *raster, int *ptr, int value);
void raster_changes_next_line_add_int(raster_t *raster, unsigned int *ptr, unsigned int value);
void raster_changes_next_line_add_ptr(raster_t *raster, uint8_t **ptr, uint8_t *value);
