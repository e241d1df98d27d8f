// Colour conversions: a chip's colour definitions and RGB colours to the PAL
// (Y, U, V) or NTSC (Y, I, Q) model, and such a list to the RGB palette with
// the user's saturation, tint, brightness, contrast and gamma.
#include <algorithm>
#include <cmath>

#include "framework/core/lib.h"
#include "video/canvas/video_internal.h"

namespace {

// Colours enter as angle, saturation and luminance, or as RGB, and both become a luma value with
// two chroma components. From such a list the palette is computed by applying saturation and tint
// to the chroma, converting to RGB, and then running each component through brightness, contrast
// and gamma. The is_pal flag has to be the same on the way in and out, since cb and cr hold
// different axes in the two models.
constexpr double deg_to_rad = M_PI / 180.0;

// One RGB component after rounding: limited to 0-255.
int clamp_component(float x)
{
    // Limiting the float first keeps the conversion to int defined for huge values. The cast
    // truncates toward zero, but negative results end at 0 anyway.
    int v = static_cast<int>(std::clamp(x, -1024.0f, 1024.0f) + 0.5f);
    return std::clamp(v, 0, 255);
}

// Brightness, contrast and gamma on one component value.
uint8_t adjust_component(int x, const video_render_config_t *config)
{
    float t = (static_cast<float>(x) + static_cast<float>(config->brightness - 1000) * 0.128f)
              * static_cast<float>(config->contrast) / 1000.0f;
    // Zero and below give black; pow would return NaN for a negative base with a fractional
    // exponent.
    if (!(t > 0.0f)) {
        return 0;
    }
    double q = static_cast<double>(config->gamma) / 1000.0;
    // The second factor keeps 255 fixed. With neutral brightness and contrast, a gamma of 2000
    // turns 128 into 128 * 128 / 255 = 64.25, stored as 64.
    double g = std::pow(static_cast<double>(t), q) * std::pow(255.0, 1.0 - q);
    int v = static_cast<int>(std::max(0.0, g) + 0.5);
    return static_cast<uint8_t>(std::min(v, 255));
}

}  // namespace

// Entries start at zero, and at least one is allocated even for an empty list. The caller releases
// it with video_ycbcr_palette_free, which accepts null.
video_ycbcr_palette_t *video_ycbcr_palette_create(unsigned int num_entries)
{
    video_ycbcr_palette_t *p =
        static_cast<video_ycbcr_palette_t *>(lib_malloc(sizeof(video_ycbcr_palette_t)));
    p->num_entries = num_entries;
    p->entries = static_cast<video_ycbcr_color_t *>(
        lib_calloc(num_entries > 0 ? num_entries : 1, sizeof(video_ycbcr_color_t)));
    return p;
}

void video_ycbcr_palette_free(video_ycbcr_palette_t *palette)
{
    if (palette != nullptr) {
        lib_free(palette->entries);
        lib_free(palette);
    }
}

void video_color_def_to_yuv(float phase, const video_color_def_t *src,
                            video_ycbcr_color_t *dst, int is_pal)
{
    float s = src->saturation / 1.75f;
    float angle = src->angle + phase;
    dst->y = src->luminance;
    // In the PAL model angle 0 lies wholly on cb and 90 degrees on cr. The NTSC axes are turned by
    // 33.33 degrees, with sine and cosine changing places.
    if (is_pal) {
        dst->cb = static_cast<float>(s * std::cos(angle * deg_to_rad) / 0.493111);
        dst->cr = static_cast<float>(s * std::sin(angle * deg_to_rad) / 0.877283);
    } else {
        dst->cb = static_cast<float>(s * std::sin((angle - 33.333332f) * deg_to_rad));
        dst->cr = static_cast<float>(s * std::cos((angle - 33.333332f) * deg_to_rad));
    }
    // Direction overrides the vector just computed: 0 makes the colour grey, keeping its luma, and
    // a negative value turns it by 180 degrees.
    if (src->direction == 0) {
        dst->cb = 0.0f;
        dst->cr = 0.0f;
    } else if (src->direction < 0) {
        dst->cb = -dst->cb;
        dst->cr = -dst->cr;
    }
}

void video_rgb_to_yuv(const palette_entry_t *src, video_ycbcr_color_t *dst, int is_pal)
{
    float r = src->red;
    float g = src->green;
    float b = src->blue;
    // In both models the luma weights add up to 1 and each chroma row to 0, so a grey input keeps
    // its level and gets no chroma beyond float rounding.
    if (is_pal) {
        dst->y = 0.2989f * r + 0.5866f * g + 0.1145f * b;
        dst->cb = -0.168736f * r - 0.331264f * g + 0.5f * b;
        dst->cr = 0.5f * r - 0.418688f * g - 0.081312f * b;
    } else {
        dst->y = 0.23485877f * r + 0.63350075f * g + 0.1316405f * b;
        dst->cb = 0.44095948f * r - 0.27984363f * g - 0.16111585f * b;
        dst->cr = 0.1463006f * r - 0.5594815f * g + 0.4131809f * b;
    }
}

// Returns a new palette that the caller owns, and leaves list unchanged.
palette_t *video_yuv_to_rgb_palette(const video_render_config_t *config,
                                    const video_ycbcr_palette_t *list, int is_pal)
{
    palette_t *p = palette_create(list->num_entries, nullptr);
    float sat = static_cast<float>(config->saturation) / 1000.0f;
    float tint = static_cast<float>(config->tint) / 40.0f - 25.0f;
    for (unsigned int i = 0; i < list->num_entries; i++) {
        const video_ycbcr_color_t &c = list->entries[i];
        float u = c.cb * sat;
        // Tint shifts cr before saturation scales it: a tint of 1400 adds 10, and a saturation of
        // 500 then halves the sum.
        float v = (c.cr + tint) * sat;
        float r;
        float g;
        float b;
        if (is_pal) {
            r = c.y + 1.402f * v;
            g = c.y - 0.344136f * u - 0.714136f * v;
            b = c.y + 1.772f * u;
        } else {
            r = c.y + 1.63f * u + 0.317f * v;
            g = c.y - 0.378f * u - 0.466f * v;
            b = c.y - 1.089f * u + 1.677f * v;
        }
        // Components are limited to 0-255 before the adjustment, so an excess is lost even if
        // contrast is low: 300 becomes 255, and a contrast of 500 makes it 128, not 150.
        p->entries[i].red = adjust_component(clamp_component(r), config);
        p->entries[i].green = adjust_component(clamp_component(g), config);
        p->entries[i].blue = adjust_component(clamp_component(b), config);
    }
    return p;
}
