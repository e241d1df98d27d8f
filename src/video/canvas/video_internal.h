// Inside the video output layer: colour conversion steps, the double-size
// selection and the canvas tracking, shared by its files (and its tests).
#pragma once

#include "video/canvas/video.h"

// One colour in the PAL (Y, U, V) or NTSC (Y, I, Q) model.
typedef struct video_ycbcr_color_s {
    float y;
    float cb;
    float cr;
} video_ycbcr_color_t;

typedef struct video_ycbcr_palette_s {
    unsigned int num_entries;
    video_ycbcr_color_t *entries;
} video_ycbcr_palette_t;

video_ycbcr_palette_t *video_ycbcr_palette_create(unsigned int num_entries);
void video_ycbcr_palette_free(video_ycbcr_palette_t *palette);

void video_color_def_to_yuv(float phase, const video_color_def_t *src,
                            video_ycbcr_color_t *dst, int is_pal);
void video_rgb_to_yuv(const palette_entry_t *src, video_ycbcr_color_t *dst, int is_pal);
palette_t *video_yuv_to_rgb_palette(const video_render_config_t *config,
                                    const video_ycbcr_palette_t *list, int is_pal);
void video_build_gamma_tables(video_colour_tables_t *tables,
                              const video_render_config_t *config);
void video_calc_ycbcrtable(const video_render_config_t *config,
                           const video_ycbcr_palette_t *list,
                           video_colour_tables_t *tables, int is_pal);
void video_calc_odd_ycbcrtable(const video_render_config_t *config,
                               const video_ycbcr_palette_t *list,
                               video_colour_tables_t *tables);

// Render mode and scales for "DoubleSize" on or off (always succeeds).
void video_canvas_select_double_size(video_canvas_t *canvas, int flag);

// The canvas in tracking slot 0 or 1, or NULL.
video_canvas_t *video_canvas_tracked(unsigned int slot);

// Measures a rendered frame for the video audio leak.
// The audio leak's sound chip, registered at machine initialisation.
void video_leak_sound_register(void);
void video_leak_measure_frame(video_render_config_t *config, const uint8_t *src, int width,
                              int xs, int pitchs, const video_viewport_t *viewport);
