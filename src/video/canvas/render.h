// Renderers: a rectangle of the draw buffer (palette indexes) into 32-bit host
// pixels, plain or with the PAL/NTSC CRT emulation. Source coordinates are in
// draw-buffer pixels, target coordinates and sizes in host pixels, pitches in
// bytes.
#pragma once

#include <cstdint>

#include "video/canvas/video.h"

// Declares one entry point and eight renderers that share an argument order: config, source,
// target, size, source position, target position, then the two pitches. src is only read, while
// trg receives the pixels. Of the CRT renderers, the 2x2 forms also take first_line and last_line,
// and is_pal belongs to the entry point alone. The positions, sizes and pitches are plain ints in
// a row, so two swapped arguments still compile.
void video_render_pal_ntsc_main(video_render_config_t *config, const uint8_t *src,
                                uint8_t *trg, int width, int height, int xs, int ys, int xt,
                                int yt, int pitchs, int pitcht, int is_pal,
                                unsigned int first_line, unsigned int last_line);

void render_plain_1x1(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                      int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                      int pitcht);
// The only renderer with a doublescan argument. As width and height count host pixels, a
// 640-pixel-wide target at 2x2 takes 320 source pixels, while xs stays in source pixels.
void render_plain_2x2(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                      int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                      int pitcht, int doublescan);
void render_scale2x(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                    int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                    int pitcht);
void render_pal_crt_1x1(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                        int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                        int pitcht);
void render_ntsc_crt_1x1(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                         int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                         int pitcht);
void render_pal_crt_2x2(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                        int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                        int pitcht, unsigned int first_line, unsigned int last_line);
// Has the same parameter list as render_pal_crt_2x2, so a caller can choose between the two
// without changing its arguments.
void render_pal_crt_2x2_u_only(video_render_config_t *config, const uint8_t *src,
                               uint8_t *trg, int width, int height, int xs, int ys, int xt,
                               int yt, int pitchs, int pitcht, unsigned int first_line,
                               unsigned int last_line);
void render_ntsc_crt_2x2(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                         int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                         int pitcht, unsigned int first_line, unsigned int last_line);
