// The CRT renderers' lookup tables: gamma and scan-line tables from the host's
// component bits, luma weights with the blur, and the chroma per line parity.
#include <algorithm>
#include <cmath>

#include "framework/core/log.h"
#include "video/canvas/video_internal.h"

namespace {

// Component value after brightness, contrast and gamma (not limited above).
struct GammaCurve {
    // The input is shifted by e, scaled by m, raised to q and scaled by f. Brightness, contrast
    // and gamma of 1000 give e = 0, m = 1, q = 1 and f = 1, which returns positive input
    // unchanged.
    float e;
    float m;
    double q;
    double f;

    float operator()(float x) const
    {
        float t = (x + e) * m;
        // A fractional power of a negative number is NaN; written this way round, the test catches
        // a NaN t as well.
        if (!(t > 0.0f)) {
            return 0.0f;
        }
        return static_cast<float>(std::max(0.0, std::pow(static_cast<double>(t), q) * f));
    }
};

// Expects a level of at least 0, as GammaCurve delivers; only the upper end is limited here.
int table_index(float level)
{
    return static_cast<int>(std::min(level, 255.0f));
}

}  // namespace

void video_build_gamma_tables(video_colour_tables_t *tables,
                              const video_render_config_t *config)
{
    GammaCurve curve;
    curve.e = static_cast<float>(config->brightness - 1000) * 0.128f;
    curve.m = static_cast<float>(config->contrast) / 1000.0f;
    curve.q = static_cast<double>(config->gamma) / 1000.0;
    // Chosen so that 255 maps to itself for every gamma: 255^q * 255^(1 - q) = 255.
    curve.f = std::pow(255.0, 1.0 - curve.q);
    float h = static_cast<float>(config->scanline_shade) / 1000.0f;

    // Covers the range that limit() allows for a colour component, so position 0 stands for -256
    // and the last, 767, for 511.
    for (int v = -256; v < 512; v++) {
        int pos = v + 256;
        float level = curve(static_cast<float>(v));
        int k = table_index(level);
        tables->gamma_r[pos] = tables->component_r[k];
        tables->gamma_g[pos] = tables->component_g[k];
        tables->gamma_b[pos] = tables->component_b[k];

        // The shaded tables are indexed by the sum of two component values plus 512, so they hold
        // the average in half steps. Values 100 and 101 give index 713 = 2 * 356 + 1, the entry
        // computed from 100.5. The shade factor h is applied after the gamma curve.
        int k1 = table_index(level * h);
        int k2 = table_index(curve(static_cast<float>(v) + 0.5f) * h);
        tables->shaded_r[2 * pos] = tables->component_r[k1];
        tables->shaded_g[2 * pos] = tables->component_g[k1];
        tables->shaded_b[2 * pos] = tables->component_b[k1];
        tables->shaded_r[2 * pos + 1] = tables->component_r[k2];
        tables->shaded_g[2 * pos + 1] = tables->component_g[k2];
        tables->shaded_b[2 * pos + 1] = tables->component_b[k2];
    }
}

void video_calc_ycbcrtable(const video_render_config_t *config,
                           const video_ycbcr_palette_t *list, video_colour_tables_t *tables,
                           int is_pal)
{
    // A blur of 500 gives w = 32: the pixel itself weighs 255 - 64 = 191 and each neighbour 32.
    // One centre and two neighbours add up to 255 for every w, so blur does not change the
    // brightness of an even area.
    int w = (config->blur * 64) / 1000;
    // A saturation of 1000 gives a factor of 448. A tint of 1000 is neutral, and t0 is cut to
    // whole steps: 1030 still gives 0, 1040 gives 1.
    float k = static_cast<float>(config->saturation) * 0.256f * 1.75f;
    int t0 = static_cast<int>(static_cast<float>(config->tint) * 0.025f - 25.0f);
    unsigned int n = std::min(list->num_entries, 256u);

    for (unsigned int i = 0; i < n; i++) {
        const video_ycbcr_color_t &c = list->entries[i];
        int32_t yi;
        int32_t cb = static_cast<int32_t>(c.cb * k);
        int32_t cr = static_cast<int32_t>((c.cr + static_cast<float>(t0)) * k);
        if (is_pal) {
            yi = static_cast<int32_t>(c.y * 256.0f);
        } else {
            // NTSC values are stored at half the PAL scale because ntsc_rgb shifts its result
            // right by 15 bits and pal_rgb by 16.
            yi = static_cast<int32_t>(c.y * 128.0f);
            cb >>= 1;
            cr >>= 1;
        }
        tables->cb[i] = cb;
        tables->cr[i] = cr;
        tables->y_centre[i] = yi * (255 - 2 * w);
        tables->y_neighbour[i] = yi * w;
        double length = std::sqrt(static_cast<double>(cb) * cb + static_cast<double>(cr) * cr);
        // Only warns; the entry has already been stored and remains in use.
        if (length >= 65536.0) {
            log_warning(LOG_DEFAULT,
                        "video_calc_ycbcrtable: color %u cbcr vector too long, use lower base "
                        "saturation.",
                        i);
        }
    }
}

void video_calc_odd_ycbcrtable(const video_render_config_t *config,
                               const video_ycbcr_palette_t *list,
                               video_colour_tables_t *tables)
{
    float k = static_cast<float>(config->saturation) * 0.256f * 1.75f;
    int t0 = static_cast<int>(static_cast<float>(config->tint) * 0.025f - 25.0f);
    unsigned int n = std::min(list->num_entries, 256u);

    for (unsigned int i = 0; i < n; i++) {
        // The list holds reversed vectors, so the negation turns them back. Subtracting t0 inside
        // it makes the tint act in the same direction as on even lines: for a reversed -cr, -((-cr
        // - t0) * k) equals (cr + t0) * k.
        const video_ycbcr_color_t &c = list->entries[i];
        tables->cb_odd[i] = -static_cast<int32_t>(c.cb * k);
        tables->cr_odd[i] = -static_cast<int32_t>((c.cr - static_cast<float>(t0)) * k);
    }
}
