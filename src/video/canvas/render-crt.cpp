// CRT emulation at single size: luma blurred with its neighbours, chroma over
// four pixels, and on PAL the chroma averaged with the line above.
#include "video/canvas/render.h"
#include "video/canvas/render_internal.h"

namespace render_crt {

// Draws lines of palette indices as CRT-like pixels at single size, by summing table values over
// neighbouring pixels and turning the sums into RGB. The PAL renderer also keeps the chroma sums
// of the previous line in the config's line_chroma, so it must go from top to bottom and fill that
// memory before its first line. The NTSC renderer treats each line on its own. The sums reach from
// two pixels left of the drawn span to one pixel right of it, and the source must be readable
// there.
void chroma_sums(const uint8_t *line, int count, const int32_t *cbt, const int32_t *crt,
                 int32_t *cb_out, int32_t *cr_out)
{
    int32_t cb = cbt[line[-2]] + cbt[line[-1]] + cbt[line[0]] + cbt[line[1]];
    int32_t cr = crt[line[-2]] + crt[line[-1]] + crt[line[0]] + crt[line[1]];
    for (int x = 0; x < count; x++) {
        // At x = 1 the window is pixels -1 to 2, so pixel 2 is added and pixel -2 taken away. Each
        // step costs the same however wide the window is.
        if (x > 0) {  // the window moves on: x + 1 enters, x - 3 leaves
            cb += cbt[line[x + 1]] - cbt[line[x - 3]];
            cr += crt[line[x + 1]] - crt[line[x - 3]];
        }
        cb_out[x] = cb;
        cr_out[x] = cr;
    }
}

void line_sums(const video_colour_tables_t &t, const uint8_t *line, int count,
               const int32_t *cbt, const int32_t *crt, LineSums *out)
{
    for (int x = 0; x < count; x++) {
        out->y[x] = t.y_centre[line[x]] + t.y_neighbour[line[x - 1]] + t.y_neighbour[line[x + 1]];
    }
    chroma_sums(line, count, cbt, crt, out->cb, out->cr);
}

}  // namespace render_crt

namespace {

using namespace render_crt;

// Widens an odd start to a pair boundary; the number of pixels to draw (even).
int align_pairs(int *xs, int *xt, int width)
{
    // The extra pixel comes from the left: xt 5, xs 3, width 7 become 4, 2 and 8. With xs at 0
    // there is no pixel to take.
    if ((*xt & 1) != 0 && *xs > 0) {
        (*xs)--;
        width++;
    }
    *xt &= ~1;
    if (width < 2) {
        return 0;
    }
    // An odd width loses its last pixel, 9 giving 8, and the cap bounds what goes into the line
    // buffers.
    return std::min(width / 2 * 2, VIDEO_MAX_OUTPUT_WIDTH);
}

}  // namespace

void render_pal_crt_1x1(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                        int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                        int pitcht)
{
    const int n = align_pairs(&xs, &xt, width);
    if (n == 0) {
        return;
    }
    const video_colour_tables_t &t = config->tables;
    int32_t *memory = config->tables.line_chroma;  // Cb at [0, n), Cr at [n, 2n)
    const int prime = ys > 0 ? ys - 1 : ys;
    chroma_sums(source_line(src, pitchs, xs, prime), n, cb_table(t, prime), cr_table(t, prime),
                memory, memory + n);

    static thread_local LineSums sums;
    for (int j = 0; j < height; j++) {
        const int y = ys + j;
        const int32_t w = line_weight(config, y);
        line_sums(t, source_line(src, pitchs, xs, y), n, cb_table(t, y), cr_table(t, y), &sums);
        uint32_t *out = target_line(trg, pitcht, xt, yt + j);
        for (int i = 0; i < n; i++) {
            int32_t u = (memory[i] + sums.cb[i]) * w;
            int32_t v = (memory[n + i] + sums.cr[i]) * w;
            // Stored only after u and v have used the old value. The line's own sums are kept, not
            // the mixed ones, so a line affects just the next one.
            memory[i] = sums.cb[i];
            memory[n + i] = sums.cr[i];
            out[i] = crt_pixel(t, pal_rgb(sums.y[i], u, v));
        }
    }
}

void render_ntsc_crt_1x1(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                         int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                         int pitcht)
{
    const int n = align_pairs(&xs, &xt, width);
    if (n == 0) {
        return;
    }
    const video_colour_tables_t &t = config->tables;
    static thread_local LineSums sums;
    for (int j = 0; j < height; j++) {
        // The same chroma tables serve every line here, while PAL picks them by line number.
        line_sums(t, source_line(src, pitchs, xs, ys + j), n, t.cb, t.cr, &sums);
        uint32_t *out = target_line(trg, pitcht, xt, yt + j);
        for (int i = 0; i < n; i++) {
            out[i] = crt_pixel(t, ntsc_rgb(sums.y[i], 64 * sums.cb[i], 64 * sums.cr[i]));
        }
    }
}
