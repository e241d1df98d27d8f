// Per-chip video settings: the family of settings every video chip gets,
// named after its prefix ("VICII" + "ColorGamma"), stored in the chip's
// render configuration. Look-changing setters only mark the colour tables
// stale; the next frame rebuilds them.
#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "video/canvas/video.h"
#include "video/canvas/video_internal.h"
#include "video/canvas/video_resources_internal.h"

namespace {

// Registers a chip's video settings and applies changes to them. video_chip_settings_register
// prepares the configuration, then collects rows in a Registrar whose flush registers them and
// runs each setter with its factory value. The setters get the canvas as param and write its
// render configuration; those that affect the picture clear tables.updated, and some also redraw
// or resize the canvas. Registration goes in groups because some settings must exist before others
// are applied. video_chip_settings_release frees the strings the configuration owns.
video_canvas_t *canvas_of(void *param)
{
    return static_cast<video_canvas_t *>(param);
}

video_render_config_t *config_of(void *param)
{
    return canvas_of(param)->render_config;
}

void mark_stale(void *param)
{
    // Only a mark, so several changes between two frames cost a single rebuild.
    config_of(param)->tables.updated = 0;
}

int set_flag(int *field, int value)
{
    *field = value != 0 ? 1 : 0;
    return 0;
}

// A ranged look setting: the value limited into its range, never refused.
int set_ranged(void *param, int *field, int value, int low, int high)
{
    *field = std::clamp(value, low, high);
    mark_stale(param);
    return 0;
}

int set_double_scan(int value, void *param)
{
    set_flag(&config_of(param)->double_scan, value);
    mark_stale(param);
    // The whole canvas is redrawn so that the change also reaches parts the chip is not drawing
    // anew.
    video_canvas_redraw_whole(canvas_of(param));
    return 0;
}

int set_double_size(int value, void *param)
{
    // The field is not written here: video_canvas_select_double_size compares the new flag with
    // the old double_size to decide on a resize, and stores it itself.
    video_canvas_select_double_size(canvas_of(param), value);
    return 0;
}

int set_palette_file(const char *value, void *param)
{
    util_string_set(&config_of(param)->external_palette_name, value);
    mark_stale(param);
    return 0;
}

int set_external_palette(int value, void *param)
{
    set_flag(&config_of(param)->external_palette, value);
    mark_stale(param);
    return 0;
}

int set_saturation(int value, void *param)
{
    return set_ranged(param, &config_of(param)->saturation, value, 0, 2000);
}

int set_contrast(int value, void *param)
{
    return set_ranged(param, &config_of(param)->contrast, value, 0, 2000);
}

int set_brightness(int value, void *param)
{
    return set_ranged(param, &config_of(param)->brightness, value, 0, 2000);
}

int set_gamma(int value, void *param)
{
    return set_ranged(param, &config_of(param)->gamma, value, 0, 4000);
}

int set_tint(int value, void *param)
{
    return set_ranged(param, &config_of(param)->tint, value, 0, 2000);
}

int set_scanline_shade(int value, void *param)
{
    return set_ranged(param, &config_of(param)->scanline_shade, value, 0, 1000);
}

int set_blur(int value, void *param)
{
    return set_ranged(param, &config_of(param)->blur, value, 0, 1000);
}

int set_oddline_phase(int value, void *param)
{
    return set_ranged(param, &config_of(param)->oddline_phase, value, 0, 2000);
}

int set_oddline_offset(int value, void *param)
{
    return set_ranged(param, &config_of(param)->oddline_offset, value, 0, 2000);
}

int set_audio_leak(int value, void *param)
{
    // Leaves the colour tables as they are; just the flag changes.
    return set_flag(&config_of(param)->audio_leak, value);
}

int set_delayline_type(int value, void *param)
{
    return set_flag(&config_of(param)->delayline_type, value);
}

// Scale2x needs double size: choosing it switches the chip's "DoubleSize" on,
// and when that is not possible the old filter stays and the value is refused.
int set_filter(int value, void *param)
{
    // Unlike the ranged settings, an unknown filter is refused and not limited, and nothing has
    // been changed at this point.
    if (value < VIDEO_FILTER_NONE || value > VIDEO_FILTER_SCALE2X) {
        return -1;
    }
    video_render_config_t *config = config_of(param);
    int old_filter = config->filter;
    int result = 0;
    // Stored before double size is switched on, so whatever that switch sets off already finds the
    // new filter; old_filter allows the way back.
    config->filter = value;
    mark_stale(param);
    if (value == VIDEO_FILTER_SCALE2X) {
        // For the prefix "VICII" this gives "VICIIDoubleSize". A null chip_name is replaced
        // because a std::string must not be built from a null pointer.
        std::string name = std::string(config->chip_name != nullptr ? config->chip_name : "")
                           + "DoubleSize";
        if (resources_set_int(name.c_str(), 1) < 0) {
            config->filter = old_filter;
            result = -1;
        }
    }
    // Also done after a refusal, since the tables were marked stale in either case.
    video_canvas_redraw_whole(canvas_of(param));
    return result;
}

// Builds one chip's tables (names are prefix + suffix) and registers them.
class Registrar {
public:
    Registrar(const char *prefix, video_canvas_t *canvas) : prefix_(prefix), canvas_(canvas) {}

    void add_int(const char *suffix, int factory, int *variable, resource_set_func_int_t set)
    {
        // The row only waits here; nothing is registered or applied until flush.
        ints_.push_back({name(suffix), factory, variable, set});
    }
    void add_string(const char *suffix, const char *factory, char **variable,
                    resource_set_func_string_t set)
    {
        // A null factory text, as a chip without a default palette may give, becomes an empty
        // string, because std::string cannot take null.
        strings_.push_back({name(suffix), factory != nullptr ? factory : "", variable, set});
    }
    // Registers the rows collected so far and applies their factory values.
    int flush();

private:
    struct IntRow {
        // Held as a string of its own, so the pointer handed to the registration stays valid while
        // the row exists.
        std::string name;
        int factory;
        int *variable;
        resource_set_func_int_t set;
    };
    struct StringRow {
        std::string name;
        std::string factory;
        char **variable;
        resource_set_func_string_t set;
    };

    std::string name(const char *suffix) const { return prefix_ + suffix; }

    std::string prefix_;
    video_canvas_t *canvas_;
    std::vector<IntRow> ints_;
    std::vector<StringRow> strings_;
};

// Handles the integer rows first, then the strings, each group in the order added. The first
// failed registration ends it with -1: rows before it stay registered and applied, and the lists
// are not emptied.
int Registrar::flush()
{
    for (const IntRow &r : ints_) {
        // Each row gets a table of its own, closed by the end marker, so it can be registered and
        // applied before the next one is touched.
        const resource_int_t table[] = {
            {r.name.c_str(), r.factory, RES_SHARING_LOCAL, 0, r.variable, r.set, canvas_},
            RESOURCE_INT_LIST_END};
        if (resources_register_int(table) < 0) {
            return -1;
        }
        // Going through the setter gives the factory value the same limits and side effects as a
        // later change. Its result is ignored, so a refused value does not stop the registration.
        r.set(r.factory, canvas_);
    }
    for (const StringRow &r : strings_) {
        const resource_string_t table[] = {{r.name.c_str(), r.factory.c_str(), RES_SHARING_LOCAL,
                                            nullptr, r.variable, r.set, canvas_},
                                           RESOURCE_STRING_LIST_END};
        if (resources_register_string(table) < 0) {
            return -1;
        }
        r.set(r.factory.c_str(), canvas_);
    }
    // Emptied so that the next flush does not register the same names again.
    ints_.clear();
    strings_.clear();
    return 0;
}

void setup_config(const char *prefix, video_render_config_t *config, video_chip_cap_t *cap)
{
    // Must come first: it sets the render mode to VIDEO_RENDER_NULL, which would undo the chip's
    // mode set below.
    video_render_config_reset(config);
    config->cap = cap;
    util_string_set(&config->chip_name, prefix);
    config->render_mode = static_cast<int>(cap->single_mode.render_mode);
    // Sizes 0 and 1 give scale 1, and anything from 2 up gives 2, so the scale is never zero here.
    config->scale_x = cap->single_mode.size_x < 2 ? 1 : 2;
    config->scale_y = cap->single_mode.size_y < 2 ? 1 : 2;
    // Frees the text of an earlier registration before the pointer is replaced; the new text is
    // "1.000000".
    lib_free(config->aspect_ratio_default_text);
    config->aspect_ratio_default_text = lib_msprintf("%f", 1.0);
}

}  // namespace

int video_chip_settings_register(const char *prefix, video_canvas_t *canvas,
                                 video_chip_cap_t *cap)
{
    video_render_config_t *c = canvas->render_config;
    // Needed before any flush, because the setters run there and read cap and chip_name from the
    // configuration.
    setup_config(prefix, c, cap);
    Registrar r(prefix, canvas);

    if (cap->double_scan_allowed) {
        r.add_int("DoubleScan", 1, &c->double_scan, set_double_scan);
    }
    if (cap->double_size_allowed) {
        r.add_int("DoubleSize", static_cast<int>(cap->double_size_default), &c->double_size,
                  set_double_size);
    }
    r.add_int("Fullscreen", 0, &c->fullscreen, video_set_fullscreen);
    // Flushed on its own so that "DoubleSize", where the chip allows it, exists before the
    // "Filter" setter runs and may want to switch it on.
    if (r.flush() < 0) {
        return -1;
    }
    r.add_string("PaletteFile", cap->default_palette_name, &c->external_palette_name,
                 set_palette_file);
    // The palette name is in place before the setter of "ExternalPalette" is applied.
    if (r.flush() < 0) {
        return -1;
    }
    r.add_int("ExternalPalette", 0, &c->external_palette, set_external_palette);
    r.add_int("ColorSaturation", 1250, &c->saturation, set_saturation);
    r.add_int("ColorContrast", 1250, &c->contrast, set_contrast);
    r.add_int("ColorBrightness", 1000, &c->brightness, set_brightness);
    r.add_int("ColorGamma", 1000, &c->gamma, set_gamma);
    r.add_int("ColorTint", 1000, &c->tint, set_tint);
    r.add_int("PALScanLineShade", 750, &c->scanline_shade, set_scanline_shade);
    r.add_int("PALBlur", 500, &c->blur, set_blur);
    r.add_int("AudioLeak", 0, &c->audio_leak, set_audio_leak);
    if (cap->pal_emulation) {
        r.add_int("PALOddLinePhase", 1250, &c->oddline_phase, set_oddline_phase);
        r.add_int("PALOddLineOffset", 750, &c->oddline_offset, set_oddline_offset);
        r.add_int("PALDelaylineType", 0, &c->delayline_type, set_delayline_type);
    }
    // The factory filter is the CRT one, so applying it does not touch double size.
    r.add_int("Filter", VIDEO_FILTER_CRT, &c->filter, set_filter);
    r.add_int("ShowStatusbar", 1, &c->show_statusbar, video_set_show_statusbar);
    r.add_int("AspectMode", 2, &c->aspect_mode, video_set_aspect_mode);
    r.add_int("GLFilter", 2, &c->gl_filter, video_set_gl_filter);
    r.add_int("FlipX", 0, &c->flip_x, video_set_flip_x);
    r.add_int("FlipY", 0, &c->flip_y, video_set_flip_y);
    r.add_int("Rotate", 0, &c->rotate, video_set_rotate);
    r.add_int("VSync", 1, &c->vsync, video_set_vsync);
    if (r.flush() < 0) {
        return -1;
    }
    // The factory text was made by setup_config. The setter parses it and writes
    // aspect_ratio_text, a different field, so the default is not overwritten.
    r.add_string("AspectRatio", c->aspect_ratio_default_text, &c->aspect_ratio_text,
                 video_set_aspect_ratio);
    return r.flush();
}

void video_chip_settings_release(video_canvas_t *canvas)
{
    video_render_config_t *c = canvas->render_config;
    lib_free(c->aspect_ratio_text);
    // Each pointer is cleared once its text is freed, so the configuration holds no pointer to
    // freed memory.
    c->aspect_ratio_text = nullptr;
    lib_free(c->aspect_ratio_default_text);
    c->aspect_ratio_default_text = nullptr;
    lib_free(c->external_palette_name);
    c->external_palette_name = nullptr;
    lib_free(c->chip_name);
    c->chip_name = nullptr;
}
