// Shared steps of the CRT renderers: luma with blur, the four-pixel chroma
// window, the PAL and NTSC colour formulas and the table lookups.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "video/canvas/video.h"

namespace render_crt {

// Source positions one line pass handles (a 2048-pixel row plus one).
constexpr int max_positions = VIDEO_MAX_OUTPUT_WIDTH + 1;

// Luma and the raw chroma window sums of consecutive source pixels.
struct LineSums {
    int32_t y[max_positions];
    int32_t cb[max_positions];
    int32_t cr[max_positions];
};

// Red, green and blue of one pixel, limited to the range of the tables.
struct Rgb {
    int32_t r;
    int32_t g;
    int32_t b;
};

inline int32_t limit(int32_t c)
{
    return std::clamp(c, -256, 511);
}

inline const uint8_t *source_line(const uint8_t *src, int pitchs, int xs, int line)
{
    return src + static_cast<ptrdiff_t>(line) * pitchs + xs;
}

inline uint32_t *target_line(uint8_t *trg, int pitcht, int xt, int row)
{
    return reinterpret_cast<uint32_t *>(trg + static_cast<ptrdiff_t>(row) * pitcht) + xt;
}

// Weight of a line's chroma: 32, or the odd-line offset's share on odd PAL lines.
inline int32_t line_weight(const video_render_config_t *config, int line)
{
    if ((line & 1) == 0) {
        return 32;
    }
    return (24 * config->oddline_offset + 8000) / 1000;
}

// Chroma tables of a PAL line by parity.
inline const int32_t *cb_table(const video_colour_tables_t &t, int line)
{
    return (line & 1) ? t.cb_odd : t.cb;
}

inline const int32_t *cr_table(const video_colour_tables_t &t, int line)
{
    return (line & 1) ? t.cr_odd : t.cr;
}

// Fills sums for count pixels from line[0] (reads line[-2] .. line[count]).
void line_sums(const video_colour_tables_t &t, const uint8_t *line, int count,
               const int32_t *cbt, const int32_t *crt, LineSums *out);
// Only the chroma window sums.
void chroma_sums(const uint8_t *line, int count, const int32_t *cbt, const int32_t *crt,
                 int32_t *cb_out, int32_t *cr_out);

inline Rgb pal_rgb(int32_t y, int32_t u, int32_t v)
{
    int64_t gv = (130LL * v + 50LL * u) >> 8;
    return Rgb{limit((y + v) >> 16), limit(static_cast<int32_t>((y - gv) >> 16)),
               limit((y + u) >> 16)};
}

// From Y and the chroma already multiplied by 64 (I', Q').
inline Rgb ntsc_rgb(int32_t y, int32_t i, int32_t q)
{
    int64_t yy = y;
    int64_t r = (yy + ((41LL * q + 209LL * i) >> 7)) >> 15;
    int64_t g = (yy - ((69LL * q + 48LL * i) >> 7)) >> 15;
    int64_t b = (yy - ((139LL * i - 215LL * q) >> 7)) >> 15;
    auto lim = [](int64_t c) { return static_cast<int32_t>(std::clamp<int64_t>(c, -256, 511)); };
    return Rgb{lim(r), lim(g), lim(b)};
}

inline uint32_t crt_pixel(const video_colour_tables_t &t, Rgb c)
{
    return t.gamma_r[c.r + 256] | t.gamma_g[c.g + 256] | t.gamma_b[c.b + 256] | t.alpha_bits;
}

inline uint32_t shaded_pixel(const video_colour_tables_t &t, Rgb c, const int16_t *prev)
{
    return t.shaded_r[c.r + prev[0] + 512] | t.shaded_g[c.g + prev[1] + 512]
           | t.shaded_b[c.b + prev[2] + 512] | t.alpha_bits;
}

}  // namespace render_crt
