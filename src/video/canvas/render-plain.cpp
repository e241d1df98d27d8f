// The PAL/NTSC render family: choice of renderer, the plain renderers (host
// pixel value per palette index) and Scale2x.
#include <cstddef>
#include <cstring>

#include "video/canvas/render.h"

namespace {

// Chooses the renderer for a configuration, and draws the unfiltered and Scale2x pictures by
// looking up each palette index in the table of host pixel values. The choice goes by render mode,
// then filter, then PAL or NTSC, and the coordinates are handed on unchanged. In the double-size
// renderers width, height, xt and yt count target pixels while xs and ys count source pixels, so
// target row k shows source line ys + k / 2.
uint32_t *target_row(uint8_t *trg, int pitcht, int xt, int row)
{
    // The pitch is in bytes but xt is in 32-bit pixels, hence the cast before xt is added: pitch
    // 1600, row 2, xt 3 give byte 3200 + 12 = 3212.
    return reinterpret_cast<uint32_t *>(trg + static_cast<ptrdiff_t>(row) * pitcht) + xt;
}

const uint8_t *source_row(const uint8_t *src, int pitchs, int xs, int line)
{
    // A source pixel is one byte, so xs is added directly. The signed offset also allows the line
    // above the first, which Scale2x asks for.
    return src + static_cast<ptrdiff_t>(line) * pitchs + xs;
}

}  // namespace

void video_render_pal_ntsc_main(video_render_config_t *config, const uint8_t *src,
                                uint8_t *trg, int width, int height, int xs, int ys, int xt,
                                int yt, int pitchs, int pitcht, int is_pal,
                                unsigned int first_line, unsigned int last_line)
{
    // A shade below 1 turns double scan off whatever its own setting. Only render_plain_2x2
    // receives the result.
    int doublescan = config->scanline_shade < 1 ? 0 : config->double_scan;
    if (config->render_mode == VIDEO_RENDER_PAL_NTSC_1X1) {
        if (config->filter == VIDEO_FILTER_CRT) {
            if (is_pal) {
                render_pal_crt_1x1(config, src, trg, width, height, xs, ys, xt, yt, pitchs,
                                   pitcht);
            } else {
                render_ntsc_crt_1x1(config, src, trg, width, height, xs, ys, xt, yt, pitchs,
                                    pitcht);
            }
        } else {
            // Any filter other than CRT ends up here, Scale2x included, as that needs the double
            // size.
            render_plain_1x1(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
        }
        return;
    }
    if (config->render_mode != VIDEO_RENDER_PAL_NTSC_2X2) {
        // Any other render mode leaves the target untouched.
        return;
    }
    if (config->filter == VIDEO_FILTER_CRT) {
        if (!is_pal) {
            render_ntsc_crt_2x2(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                                first_line, last_line);
        } else if (config->delayline_type == 1) {
            // delayline_type counts only here, for PAL with the CRT filter at double size.
            render_pal_crt_2x2_u_only(config, src, trg, width, height, xs, ys, xt, yt, pitchs,
                                      pitcht, first_line, last_line);
        } else {
            render_pal_crt_2x2(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                               first_line, last_line);
        }
    } else if (config->filter == VIDEO_FILTER_SCALE2X) {
        render_scale2x(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht);
    } else {
        render_plain_2x2(config, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                         doublescan);
    }
}

void render_plain_1x1(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                      int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                      int pitcht)
{
    const uint32_t *colours = config->tables.pixel_values;
    for (int j = 0; j < height; j++) {
        const uint8_t *s = source_row(src, pitchs, xs, ys + j);
        uint32_t *t = target_row(trg, pitcht, xt, yt + j);
        for (int i = 0; i < width; i++) {
            t[i] = colours[s[i]];
        }
    }
}

void render_plain_2x2(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                      int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                      int pitcht, int doublescan)
{
    const uint32_t *colours = config->tables.pixel_values;
    const size_t row_bytes = static_cast<size_t>(width) * sizeof(uint32_t);
    int blank_row = -1;  // a blank row already filled in this call
    for (int k = 0; k < height; k++) {
        uint32_t *t = target_row(trg, pitcht, xt, yt + k);
        // Counted from the start of the drawn area, so the first row is the upper one of a pair
        // whatever yt is.
        bool odd = (k & 1) != 0;
        if (odd && !doublescan) {
            // Copying reads the target back, which is done only when the config allows it;
            // otherwise the row is filled again. With height 6, row 1 is filled, row 3 copies row
            // 1 and row 5 copies row 3.
            if (blank_row >= 0 && config->target_readable) {
                memcpy(t, target_row(trg, pitcht, xt, blank_row), row_bytes);
            } else {
                for (int i = 0; i < width; i++) {
                    t[i] = colours[0];
                }
            }
            blank_row = yt + k;
            continue;
        }
        if (odd && config->target_readable) {
            // The row above was drawn in the previous pass from the same source line. When the
            // target cannot be read, the code below draws it again, as k / 2 is the same for both
            // rows.
            memcpy(t, target_row(trg, pitcht, xt, yt + k - 1), row_bytes);
            continue;
        }
        const uint8_t *s = source_row(src, pitchs, xs, ys + k / 2);
        int i = 0;
        for (; i + 1 < width; i += 2) {
            uint32_t c = colours[s[i / 2]];
            t[i] = c;
            t[i + 1] = c;
        }
        // An odd width ends in half a source pixel: with width 5 the loop fills 0 to 3 and this
        // fills 4 from source pixel 2.
        if (i < width) {
            t[i] = colours[s[i / 2]];
        }
    }
}

void render_scale2x(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                    int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                    int pitcht)
{
    const uint32_t *colours = config->tables.pixel_values;
    for (int k = 0; k < height; k++) {
        const int y = ys + k / 2;
        const bool bottom = (k & 1) != 0;
        // The lines above and below, and one pixel on either side, are read even at the edges of
        // the area, so the source needs that margin.
        const uint8_t *above = source_row(src, pitchs, xs, y - 1);
        const uint8_t *line = source_row(src, pitchs, xs, y);
        const uint8_t *below = source_row(src, pitchs, xs, y + 1);
        uint32_t *t = target_row(trg, pitcht, xt, yt + k);
        for (int i = 0; i < width; i += 2) {
            const int x = i / 2;
            // Palette indices are compared, not colours, so two entries that look alike still
            // count as different.
            const uint8_t b = above[x];
            const uint8_t d = line[x - 1];
            const uint8_t e = line[x];
            const uint8_t f = line[x + 1];
            const uint8_t h = below[x];
            uint8_t left;
            uint8_t right;
            if (!bottom) {
                // A corner takes its side neighbour's value when that equals the neighbour above
                // and the other two neighbours differ from them. With b = d = 1 and e = f = h = 2
                // the block becomes 1 2 over 2 2, which rounds off the corner.
                left = (d == b && b != f && d != h) ? d : e;
                right = (b == f && b != d && f != h) ? f : e;
            } else {
                // The lower row applies the same rule with above and below exchanged.
                left = (d == h && d != b && h != f) ? d : e;
                right = (h == f && d != h && b != f) ? f : e;
            }
            t[i] = colours[left];
            // With an odd width the last block has only its left half inside the area.
            if (i + 1 < width) {
                t[i + 1] = colours[right];
            }
        }
    }
}
