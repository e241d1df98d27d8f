// Rebuilding a canvas's colours: the renderer tables and the RGB palette from
// the chip's colour definitions, or from a palette file when one is chosen.
#include "framework/core/log.h"
#include "video/canvas/video_internal.h"

namespace {

// Colours read from the palette file; false when it cannot be loaded.
bool rebuild_external(video_render_config_t *config, video_canvas_t *canvas,
                      palette_t **rgb_return)
{
    // Dereferenced without a check: video_colors_rebuild returns early when there are no colour
    // definitions.
    const video_palette_def_t *defs = config->color_defs;
    int is_pal = canvas->viewport != nullptr ? canvas->viewport->is_pal : 1;
    palette_t *loaded = palette_create(defs->num_entries, nullptr);
    // A missing file name skips the load. Either failure leaves before the tables are touched, so
    // the internal rebuild can start afresh.
    if (config->external_palette_name == nullptr
        || palette_load(config->external_palette_name, "C64", loaded) < 0) {
        palette_free(loaded);
        return false;
    }
    video_build_gamma_tables(&config->tables, config);

    video_ycbcr_palette_t *list = video_ycbcr_palette_create(defs->num_entries);
    for (unsigned int i = 0; i < defs->num_entries; i++) {
        video_rgb_to_yuv(&loaded->entries[i], &list->entries[i], is_pal);
    }
    video_calc_ycbcrtable(config, list, &config->tables, is_pal);
    // The file's colours now live on in list, so the loaded palette can go.
    palette_free(loaded);
    palette_t *rgb = video_yuv_to_rgb_palette(config, list, is_pal);

    // The odd lines: the shown colours with their colour vector reversed.
    for (unsigned int i = 0; i < defs->num_entries; i++) {
        // Reuses list for the odd lines, which is possible only because the even tables and the
        // palette have already been taken from it. video_calc_odd_ycbcrtable negates once more, so
        // the reversed vector ends up pointing the original way.
        video_rgb_to_yuv(&rgb->entries[i], &list->entries[i], is_pal);
        list->entries[i].cb = -list->entries[i].cb;
        list->entries[i].cr = -list->entries[i].cr;
    }
    video_calc_odd_ycbcrtable(config, list, &config->tables);
    video_ycbcr_palette_free(list);
    *rgb_return = rgb;
    return true;
}

palette_t *rebuild_internal(video_render_config_t *config, int is_pal)
{
    const video_palette_def_t *defs = config->color_defs;
    // Separate even and odd colours are used only when both lists exist; otherwise entries serves
    // both parities.
    bool split = defs->entries_odd != nullptr && defs->entries_even != nullptr;
    video_build_gamma_tables(&config->tables, config);

    video_ycbcr_palette_t *list = video_ycbcr_palette_create(defs->num_entries);
    const video_color_def_t *even = split ? defs->entries_even : defs->entries;
    for (unsigned int i = 0; i < defs->num_entries; i++) {
        video_color_def_to_yuv(defs->phase, &even[i], &list->entries[i], is_pal);
    }
    video_calc_ycbcrtable(config, list, &config->tables, is_pal);
    palette_t *rgb = video_yuv_to_rgb_palette(config, list, is_pal);

    const video_color_def_t *odd = split ? defs->entries_odd : defs->entries;
    // The odd vector is meant to lie about half a turn away, which the odd table's negation then
    // undoes. Without split lists, an oddline_phase of 1000 gives 45 + 135 = 180 degrees, exactly
    // opposite; 0 gives 135 and 2000 gives 225, an error of 45 degrees either way.
    float phase = split ? defs->phase + 180.0f
                        : defs->phase + static_cast<float>(config->oddline_phase) / 22.222221f
                              + 135.0f;
    for (unsigned int i = 0; i < defs->num_entries; i++) {
        video_color_def_to_yuv(phase, &odd[i], &list->entries[i], is_pal);
    }
    video_calc_odd_ycbcrtable(config, list, &config->tables);
    video_ycbcr_palette_free(list);
    return rgb;
}

}  // namespace

int video_colors_rebuild(video_canvas_t *canvas)
{
    video_render_config_t *config = canvas->render_config;
    // Set before any work, so a canvas without colour definitions counts as up to date too, until
    // video_canvas_set_color_defs clears the flag.
    config->tables.updated = 1;
    if (config->color_defs == nullptr) {
        return 0;
    }
    int is_pal = canvas->viewport != nullptr ? canvas->viewport->is_pal : 1;
    palette_t *rgb = nullptr;
    if (config->external_palette && !rebuild_external(config, canvas, &rgb)) {
        // Switches the setting off in the config, so later rebuilds go straight to the internal
        // colours instead of retrying the file.
        config->external_palette = 0;
    }
    if (rgb == nullptr) {
        rgb = rebuild_internal(config, is_pal);
    }
    int result = video_canvas_install_palette(canvas, rgb);
    if (result < 0) {
        // A refused palette still belongs to this function, and the canvas keeps its old one.
        palette_free(rgb);
    }
    return result;
}

// Redoes only the gamma and scan-line tables from the current config and component tables; chroma,
// luma weights and the palette stay as they are.
void video_render_rebuild_gamma(video_render_config_t *config)
{
    video_build_gamma_tables(&config->tables, config);
}
