// CRT emulation at double size: each source pixel gives two target pixels
// (the second the average with its right neighbour), each line a picture row
// and, above it, a scan line shaded from this line and the one before.
#include "video/canvas/render.h"
#include "video/canvas/render_internal.h"

#include <cstring>
#include <utility>

namespace {

using namespace render_crt;

enum class Model { pal, pal_u_only, ntsc };

// Y, U and V (NTSC: Y, I' and Q') of consecutive source pixels of one line.
struct LineYuv {
    int32_t y[max_positions];
    int32_t u[max_positions];
    int32_t v[max_positions];
};

int32_t *memory_cb(video_render_config_t *config)
{
    return config->tables.line_chroma;
}

int32_t *memory_cr(video_render_config_t *config)
{
    return config->tables.line_chroma + VIDEO_MAX_OUTPUT_WIDTH;
}

void prime_memory(video_render_config_t *config, Model model, const uint8_t *src, int pitchs,
                  int xs, int ys, int count)
{
    if (model == Model::ntsc) {
        return;
    }
    const video_colour_tables_t &t = config->tables;
    const int prime = ys > 0 ? ys - 1 : ys;
    chroma_sums(source_line(src, pitchs, xs, prime), count, cb_table(t, prime),
                cr_table(t, prime), memory_cb(config), memory_cr(config));
}

// The values of line y, through the PAL line memory where the model has one.
void line_values(video_render_config_t *config, Model model, const uint8_t *line, int y,
                 int count, LineYuv *out)
{
    const video_colour_tables_t &t = config->tables;
    static thread_local LineSums sums;
    if (model == Model::ntsc) {
        line_sums(t, line, count, t.cb, t.cr, &sums);
        for (int x = 0; x < count; x++) {
            out->y[x] = sums.y[x];
            out->u[x] = 64 * sums.cb[x];
            out->v[x] = 64 * sums.cr[x];
        }
        return;
    }
    const int32_t w = line_weight(config, y);
    line_sums(t, line, count, cb_table(t, y), cr_table(t, y), &sums);
    int32_t *mem_cb = memory_cb(config);
    int32_t *mem_cr = memory_cr(config);
    for (int x = 0; x < count; x++) {
        out->y[x] = sums.y[x];
        out->u[x] = (mem_cb[x] + sums.cb[x]) * w;
        mem_cb[x] = sums.cb[x];
        if (model == Model::pal_u_only) {
            out->v[x] = 2 * sums.cr[x] * w;
        } else {
            out->v[x] = (mem_cr[x] + sums.cr[x]) * w;
            mem_cr[x] = sums.cr[x];
        }
    }
}

// One line's picture row (cur) and the scan line above it (mid), n pixels.
// Runs of equal pixels are common (border, background): a pixel whose inputs
// equal those of the pixel before reuses its colours.
void emit_rows(const video_colour_tables_t &t, Model model, const LineYuv &vals, int n,
               uint32_t *cur, uint32_t *mid, int16_t *prev)
{
    bool have_rgb = false, have_mid = false;
    int32_t last_y = 0, last_u = 0, last_v = 0;
    int16_t last_prev[3] = {0, 0, 0};
    Rgb rgb{};
    uint32_t cur_value = 0, mid_value = 0;
    for (int c = 0; c < n; c++) {
        const int x = c / 2;
        int32_t y = vals.y[x];
        int32_t u = vals.u[x];
        int32_t v = vals.v[x];
        if ((c & 1) != 0) {
            y = (y + vals.y[x + 1]) >> 1;
            u = (u + vals.u[x + 1]) >> 1;
            v = (v + vals.v[x + 1]) >> 1;
        }
        if (!have_rgb || y != last_y || u != last_u || v != last_v) {
            rgb = model == Model::ntsc ? ntsc_rgb(y, u, v) : pal_rgb(y, u, v);
            cur_value = crt_pixel(t, rgb);
            last_y = y;
            last_u = u;
            last_v = v;
            have_rgb = true;
            have_mid = false;
        }
        int16_t *p = prev + 3 * c;
        if (!have_mid || p[0] != last_prev[0] || p[1] != last_prev[1] || p[2] != last_prev[2]) {
            mid_value = shaded_pixel(t, rgb, p);
            last_prev[0] = p[0];
            last_prev[1] = p[1];
            last_prev[2] = p[2];
            have_mid = true;
        }
        cur[c] = cur_value;
        mid[c] = mid_value;
        p[0] = static_cast<int16_t>(rgb.r);
        p[1] = static_cast<int16_t>(rgb.g);
        p[2] = static_cast<int16_t>(rgb.b);
    }
}

bool same_values(const LineYuv &a, const LineYuv &b, int count)
{
    const size_t bytes = size_t(count) * sizeof(int32_t);
    return memcmp(a.y, b.y, bytes) == 0 && memcmp(a.u, b.u, bytes) == 0
           && memcmp(a.v, b.v, bytes) == 0;
}

void render_crt_2x2(video_render_config_t *config, Model model, const uint8_t *src,
                    uint8_t *trg, int width, int height, int xs, int ys, int xt, int yt,
                    int pitchs, int pitcht, unsigned int first_line, unsigned int last_line)
{
    const int n = std::min(width, VIDEO_MAX_OUTPUT_WIDTH);
    const int lines = height / 2;
    if (n <= 0 || lines <= 0) {
        return;
    }
    const int positions = n / 2 + 1;
    const long first = first_line;
    const long last_line_shown = last_line;
    video_colour_tables_t &t = config->tables;
    static thread_local LineYuv buffers[2];
    LineYuv *vals = &buffers[0], *last = &buffers[1];

    // A line with the values of the line before has its picture row, and when
    // that line also repeated its predecessor its scan line too: both are
    // copied (border and background lines repeat more often than not).
    bool have_last = false, last_repeated = false;
    uint32_t *last_cur = nullptr, *last_mid = nullptr;
    const size_t row_bytes = size_t(n) * sizeof(uint32_t);
    prime_memory(config, model, src, pitchs, xs, ys, positions);
    for (int j = 0; j < lines; j++) {
        const int y = ys + j;
        line_values(config, model, source_line(src, pitchs, xs, y), y, positions, vals);
        const bool scan_line_shown = j > 0 && first < y && y <= last_line_shown;
        uint32_t *mid = scan_line_shown ? target_line(trg, pitcht, xt, yt + 2 * j - 1)
                                        : t.scratch_line;
        uint32_t *cur = target_line(trg, pitcht, xt, yt + 2 * j);
        const bool repeated = have_last && same_values(*vals, *last, positions);
        if (repeated && last_repeated) {
            memcpy(cur, last_cur, row_bytes);
            if (mid != last_mid) {
                memcpy(mid, last_mid, row_bytes);
            }
        } else {
            emit_rows(t, model, *vals, n, cur, mid, t.prev_rgb);
        }
        std::swap(vals, last);
        have_last = true;
        last_repeated = repeated;
        last_cur = cur;
        last_mid = mid;
    }
    LineYuv &vals_ref = *last;  // the values of the last line

    // The scan line below the last line, from the line that follows it; below
    // the last visible line, from that line once more.
    const long next = ys + lines;
    if (first < next && next <= last_line_shown + 1) {
        if (next <= last_line_shown) {
            const int y = static_cast<int>(next);
            line_values(config, model, source_line(src, pitchs, xs, y), y, positions, &vals_ref);
        }
        emit_rows(t, model, vals_ref, n, t.scratch_line,
                  target_line(trg, pitcht, xt, yt + 2 * lines - 1), t.prev_rgb);
    }
}

}  // namespace

void render_pal_crt_2x2(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                        int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                        int pitcht, unsigned int first_line, unsigned int last_line)
{
    render_crt_2x2(config, Model::pal, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                   first_line, last_line);
}

void render_pal_crt_2x2_u_only(video_render_config_t *config, const uint8_t *src,
                               uint8_t *trg, int width, int height, int xs, int ys, int xt,
                               int yt, int pitchs, int pitcht, unsigned int first_line,
                               unsigned int last_line)
{
    render_crt_2x2(config, Model::pal_u_only, src, trg, width, height, xs, ys, xt, yt, pitchs,
                   pitcht, first_line, last_line);
}

void render_ntsc_crt_2x2(video_render_config_t *config, const uint8_t *src, uint8_t *trg,
                         int width, int height, int xs, int ys, int xt, int yt, int pitchs,
                         int pitcht, unsigned int first_line, unsigned int last_line)
{
    render_crt_2x2(config, Model::ntsc, src, trg, width, height, xs, ys, xt, yt, pitchs, pitcht,
                   first_line, last_line);
}
