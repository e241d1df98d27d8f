// The video output layer: one canvas per video chip with its draw buffer,
// viewport, screen geometry, render configuration and colour tables; the
// per-chip video settings; and the operations of the host back-end it uses.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "video/canvas/palette.h"

struct video_canvas_s;

// Render modes.
#define VIDEO_RENDER_NULL        0
#define VIDEO_RENDER_PAL_NTSC_1X1 1
#define VIDEO_RENDER_PAL_NTSC_2X2 2

// Filters ("Filter" setting).
#define VIDEO_FILTER_NONE    0
#define VIDEO_FILTER_CRT     1
#define VIDEO_FILTER_SCALE2X 2

// Widest rectangle the renderers handle, in target pixels.
#define VIDEO_MAX_OUTPUT_WIDTH 2048

// Screen geometry of a video chip. The canvas owns the record, the chip's
// raster engine fills it.
typedef struct raster_geometry_s {
    uint32_t screen_width;          // drawn pixels of a line, border included
    uint32_t screen_height;         // raster lines per frame
    uint32_t gfx_width;
    uint32_t gfx_height;
    uint32_t text_width;
    uint32_t text_height;
    uint32_t gfx_position_x;
    uint32_t gfx_position_y;
    uint32_t gfx_area_moves;
    uint32_t first_displayed_line;
    uint32_t last_displayed_line;   // may reach beyond screen_height (wraps)
    uint32_t extra_border_left;
    uint32_t extra_border_right;
    float pixel_aspect_ratio;       // shape of one emulated pixel
} raster_geometry_t;

// The draw buffer: one palette index per pixel. The raster engine allocates
// the pixel blocks; each holds the frame plus two spare rows above and below.
typedef struct video_draw_buffer_s {
    uint8_t *allocation[2];
    uint8_t *frame[2];
    uint8_t *pixels;                // the frame being drawn
    uint32_t width;
    uint32_t height;
    uint32_t pitch;
    uint32_t host_width;            // canvas size in host pixels
    uint32_t host_height;
    uint32_t canvas_width;          // canvas size in emulated pixels
    uint32_t canvas_height;
    uint32_t visible_width;         // size the chip wants shown
    uint32_t visible_height;
} video_draw_buffer_t;

// The visible window of a canvas.
typedef struct video_viewport_s {
    uint32_t x_offset;
    uint32_t y_offset;
    uint32_t first_line;            // first and last visible row, inclusive
    uint32_t last_line;
    uint32_t first_x;
    int update_enabled;
    int is_pal;                     // PAL colour model and renderers
} video_viewport_t;

// One colour as a chip's colour definitions describe it.
typedef struct video_color_def_s {
    float luminance;                // 0 black .. 256 white
    float angle;                    // degrees
    float saturation;
    int direction;                  // +1, -1 (reversed) or 0 (no colour)
    const char *name;
} video_color_def_t;

// A chip's colour definition set.
typedef struct video_palette_def_s {
    unsigned int num_entries;
    const video_color_def_t *entries;
    const video_color_def_t *entries_odd;   // odd raster lines, or NULL
    const video_color_def_t *entries_even;  // even raster lines, or NULL
    float phase;                    // degrees added to every angle
    int kind;                       // 0: luminance, angle and saturation
} video_palette_def_t;

// Lookup tables of the renderers, rebuilt when marked stale.
typedef struct video_colour_tables_s {
    int updated;                    // 0: stale
    uint32_t pixel_values[256];     // host pixel per palette index
    int32_t y_centre[256];
    int32_t y_neighbour[256];
    int32_t cb[256];
    int32_t cr[256];
    int32_t cb_odd[256];
    int32_t cr_odd[256];
    int32_t line_chroma[VIDEO_MAX_OUTPUT_WIDTH * 2];    // previous line: Cb, Cr pairs
    int16_t prev_rgb[VIDEO_MAX_OUTPUT_WIDTH * 3];       // previous line: r, g, b
    uint32_t scratch_line[VIDEO_MAX_OUTPUT_WIDTH];      // rows that are not shown
    uint32_t gamma_r[768];          // component -256..511 -> host bits
    uint32_t gamma_g[768];
    uint32_t gamma_b[768];
    uint32_t shaded_r[1536];        // sum of two components + 512 -> host bits
    uint32_t shaded_g[1536];
    uint32_t shaded_b[1536];
    uint32_t alpha_bits;
    uint32_t component_r[256];      // host bits of a component value
    uint32_t component_g[256];
    uint32_t component_b[256];
} video_colour_tables_t;

// Render parameters of one size.
typedef struct video_cap_render_s {
    uint32_t size_x;
    uint32_t size_y;
    uint32_t render_mode;
} video_cap_render_t;

// What a video chip offers the video layer.
typedef struct video_chip_cap_s {
    uint32_t double_size_allowed;
    uint32_t double_size_default;
    uint32_t double_size_limit_width;   // 0: no limit
    uint32_t double_size_limit_height;
    uint32_t double_scan_allowed;
    uint32_t interlace_allowed;
    const char *default_palette_name;
    video_cap_render_t single_mode;
    video_cap_render_t double_mode;
    int (*fullscreen_hook)(struct video_canvas_s *canvas, int flag);
    uint32_t pal_emulation;
} video_chip_cap_t;

// The render configuration of a canvas. Starts all zero; the chip's video
// settings write most fields.
typedef struct video_render_config_s {
    char *chip_name;                // settings prefix, owned
    int saturation;                 // 0-2000, 1000 neutral
    int contrast;
    int brightness;
    int gamma;                      // 0-4000
    int tint;
    int scanline_shade;             // 0-1000
    int blur;                       // 0-1000
    int oddline_phase;              // 0-2000
    int oddline_offset;             // 0-2000
    int delayline_type;             // 0 normal, 1 U only
    int audio_leak;
    video_chip_cap_t *cap;
    int render_mode;
    int double_size;
    int scale_x;
    int scale_y;
    int double_scan;
    int filter;
    int gl_filter;
    int vsync;
    int external_palette;
    char *external_palette_name;    // owned
    int target_readable;
    int interlaced;
    int interlace_field;
    const video_palette_def_t *color_defs;  // not owned
    video_colour_tables_t tables;
    int show_statusbar;
    int aspect_mode;                // 0 off, 1 custom, 2 true
    double aspect_ratio;
    char *aspect_ratio_text;        // owned
    char *aspect_ratio_default_text;  // owned
    int flip_x;
    int flip_y;
    int rotate;
    int fullscreen;
} video_render_config_t;

// Fields of the host back-end (its widgets, renderer, window), opaque here.
struct video_canvas_host_s;

typedef struct video_canvas_s {
    int initialized = 0;
    int created = 0;
    pthread_mutex_t lock{};                 // recursive; made by the host part
    struct video_canvas_host_s *host = nullptr;
    video_render_config_t *render_config = nullptr;
    int last_is_pal = 0;
    video_draw_buffer_t *draw_buffer = nullptr;
    video_viewport_t *viewport = nullptr;
    raster_geometry_t *geometry = nullptr;
    palette_t *palette = nullptr;           // owned
} video_canvas_t;

// Canvas life.
video_canvas_t *video_canvas_new(void);
void video_canvas_delete(video_canvas_t *canvas);
void video_canvas_get_viewport_geometry(video_canvas_t *canvas, video_viewport_t **viewport,
                                        raster_geometry_t **geometry);
void video_canvas_mark_created(video_canvas_t *canvas);

// Drawing. The host back-end calls video_canvas_draw_frame from its refresh:
// the draw-buffer rectangle at (xs, ys) goes to the 32-bit frame target at
// (xt, yt); width and height in target pixels, target_pitch in bytes.
void video_canvas_draw_frame(video_canvas_t *canvas, uint8_t *target, unsigned int width,
                             unsigned int height, unsigned int xs, unsigned int ys,
                             unsigned int xt, unsigned int yt, unsigned int target_pitch);
void video_render_main(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                       int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                       int pitcht, const video_viewport_t *viewport);
void video_canvas_redraw_whole(video_canvas_t *canvas);
void video_canvases_refresh_for_monitor(void);
void video_viewport_resize(video_canvas_t *canvas, int resize_canvas);

// Colours.
void video_canvas_set_color_defs(video_canvas_t *canvas, const video_palette_def_t *defs);
int video_canvas_install_palette(video_canvas_t *canvas, palette_t *palette);
void video_palette_release(palette_t *palette);
int video_colors_rebuild(video_canvas_t *canvas);

// Configuration.
void video_render_config_reset(video_render_config_t *config);

// Services for the host back-end while it converts a palette.
void video_render_set_pixel_value(video_render_config_t *config, unsigned int index,
                                  uint32_t value, unsigned int depth);
void video_render_set_component_bits(video_colour_tables_t *tables, unsigned int value,
                                     uint32_t red_bits, uint32_t green_bits,
                                     uint32_t blue_bits);
void video_render_set_alpha_bits(video_colour_tables_t *tables, uint32_t bits);
void video_render_rebuild_gamma(video_render_config_t *config);

// Per-chip video settings and options, named after the chip's prefix.
int video_chip_settings_register(const char *prefix, video_canvas_t *canvas,
                                 video_chip_cap_t *cap);
int video_chip_options_register(const char *prefix, video_chip_cap_t *cap);
void video_chip_settings_release(video_canvas_t *canvas);

// Module hooks.
int video_options_register(void);
int video_resources_register(void);
void video_resources_release(void);
// The same under the names the start-up uses.
int video_resources_machine_init(void);
int video_cmdline_options_init(void);
void video_resources_shutdown(void);
void video_sound_init(void);

// Operations of the host back-end (implemented by the user interface).
void video_arch_canvas_init(video_canvas_t *canvas);
int video_arch_resources_init(void);
int video_arch_cmdline_options_init(void);
void video_arch_resources_shutdown(void);
int video_arch_set_aspect_mode(int mode, video_canvas_t *canvas);
int video_arch_set_aspect_ratio(video_canvas_t *canvas, double value);
int video_arch_set_gl_filter(int value, video_canvas_t *canvas);
int video_arch_set_flip_x(int value, video_canvas_t *canvas);
int video_arch_set_flip_y(int value, video_canvas_t *canvas);
int video_arch_set_rotate(int value, video_canvas_t *canvas);
int video_arch_set_vsync(int value, video_canvas_t *canvas);
video_canvas_t *video_canvas_create(video_canvas_t *canvas, unsigned int *width,
                                    unsigned int *height, int mapped);
void video_canvas_destroy(video_canvas_t *canvas);
bool video_canvas_can_resize(video_canvas_t *canvas);
void video_canvas_refresh(video_canvas_t *canvas, unsigned int xs, unsigned int ys,
                          unsigned int xi, unsigned int yi, unsigned int w, unsigned int h);
void video_canvas_resize(video_canvas_t *canvas, bool resize_canvas);
int video_canvas_set_palette(video_canvas_t *canvas, palette_t *palette);
