// VIC-II settings and options, its colour definitions and their choice by
// video standard, and the geometry it hands to the raster engine.
#include <cstring>

#include "framework/settings/cmdline.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "framework/core/vsync.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

// Holds 0 to 3 only, because set_border_mode refuses anything else. vicii_border_mode_apply reads
// it when it runs rather than being given a value.
int vicii_border_mode_setting = 0;

namespace {

// Needs static storage: vicii_resources_init leaves its address in vicii.video_chip_cap and hands
// it to the raster engine.
video_chip_cap_t chip_cap;

// Names, directions, angles and saturations are shared; the luminances of
// the old NTSC chips differ.
struct ColorRow {
    const char *name;
    float luminance;
    float old_luminance;
    // Zero on the rows without saturation (black, white and the greys), otherwise 1 or -1. The
    // sign tells apart colours on the same angle: Red and Cyan both have 95.5 but opposite
    // directions.
    int direction;
    float angle, saturation;
    // The main angle lies midway between the odd and the even one. For Red, (102 + 89) / 2 = 95.5.
    // Blue's even angle of -372.4 is -12.4 less a full turn, and midway between 3.6 and -12.4 is
    // -4.4.
    float odd_angle, odd_saturation;
    float even_angle, even_saturation;
};

// The row number is the colour number, since make_set copies row i to entry i of each array.
// Reordering the rows would therefore change the colours on screen, not just their names.
const ColorRow color_rows[16] = {
    {"Black", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"White", 256, 256, 0, 0, 0, 0, 0, 0, 0},
    {"Red", 78.336f, 60.672f, 1, 95.5f, 55.552f, 102, 59.392f, 89, 51.712f},
    {"Cyan", 163.584f, 195.328f, -1, 95.5f, 53.76f, 101.75f, 58.368f, 89.25f, 48.896f},
    {"Purple", 92.928f, 128, -1, -126, 56.064f, -120.5f, 54.016f, -131.5f, 57.856f},
    {"Green", 128, 128, 1, 241.7f, 54.528f, 247.95f, 52.48f, 235.45f, 56.832f},
    {"Blue", 60.672f, 60.672f, 1, -4.4f, 55.552f, 3.6f, 51.2f, -372.4f, 59.904f},
    {"Yellow", 195.328f, 195.328f, -1, -4.4f, 54.016f, 2.6f, 48.896f, -11.4f, 59.136f},
    {"Orange", 92.928f, 128, -1, -51.75f, 55.552f, -45.5f, 56.576f, -58, 54.528f},
    {"Brown", 60.672f, 60.672f, 1, 146.5f, 54.784f, 153, 51.712f, 140, 57.856f},
    {"Light Red", 128, 128, 1, 95.5f, 55.552f, 102, 59.392f, 89, 51.712f},
    {"Dark Grey", 78.336f, 60.672f, 0, 0, 0, 0, 0, 0, 0},
    {"Medium Grey", 118.016f, 128, 0, 0, 0, 0, 0, 0, 0},
    {"Light Green", 195.328f, 195.328f, 1, -118.3f, 54.528f, -112.05f, 52.48f, -124.55f,
     56.832f},
    {"Light Blue", 118.016f, 128, 1, -4.4f, 55.552f, 3.6f, 51.2f, -372.4f, 59.904f},
    {"Light Grey", 163.584f, 195.328f, 0, 0, 0, 0, 0, 0, 0},
};

// def points into the arrays of its own object, so a copied set would still refer to the arrays of
// its source until palette_def is called on the copy.
struct ColorSet {
    video_color_def_t main[16];
    video_color_def_t odd[16];
    video_color_def_t even[16];
    video_palette_def_t def;
};

ColorSet make_set(bool old_ntsc)
{
    // def stays zeroed here. Pointers taken to the arrays of this local could dangle after the
    // return, so palette_def fills them in once the set has its final address.
    ColorSet set{};
    for (int i = 0; i < 16; i++) {
        const ColorRow &r = color_rows[i];
        // Only the luminance depends on old_ntsc. Purple gets 92.928 or 128, with the same angles
        // and saturations in both sets.
        float lum = old_ntsc ? r.old_luminance : r.luminance;
        set.main[i] = {lum, r.angle, r.saturation, r.direction, r.name};
        set.odd[i] = {lum, r.odd_angle, r.odd_saturation, r.direction, r.name};
        set.even[i] = {lum, r.even_angle, r.even_saturation, r.direction, r.name};
    }
    return set;
}

ColorSet main_set = make_set(false);
ColorSet old_ntsc_set = make_set(true);

const video_palette_def_t *palette_def(ColorSet *set)
{
    // Rebuilt on each call with the same result. The returned pointer stays valid because the two
    // sets passed in are static.
    set->def = {16, set->main, set->odd, set->even, 0.0f, 0};
    return &set->def;
}

int set_border_mode(int value, void *param)
{
    (void)param;
    // A refused value leaves the setting and the timing untouched.
    if (value < 0 || value > 3) {
        return -1;
    }
    // Setting the current value again schedules nothing. The timing change is left to the vsync
    // callback instead of being made inside the setter, and the callback picks up whichever mode
    // is stored by then.
    if (value != vicii_border_mode_setting) {
        vicii_border_mode_setting = value;
        vsync_on_vsync_do(vicii_border_mode_apply, nullptr);
    }
    return 0;
}

int set_check_ss(int value, void *param)
{
    (void)param;
    // Any nonzero value is stored as 1, so -5 reads back as 1.
    vicii_check_ss_coll = value ? 1 : 0;
    return 0;
}

int set_check_sb(int value, void *param)
{
    (void)param;
    vicii_check_sb_coll = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"VICIIBorderMode", 0, RES_SHARING_SHARED, 0, &vicii_border_mode_setting, set_border_mode,
     nullptr},
    {"VICIICheckSsColl", 1, RES_SHARING_SHARED, 1, &vicii_check_ss_coll, set_check_ss, nullptr},
    {"VICIICheckSbColl", 1, RES_SHARING_SHARED, 1, &vicii_check_sb_coll, set_check_sb, nullptr},
    RESOURCE_INT_LIST_END,
};

// The border option goes through a handler because it takes words as well as digits. The collision
// options need none: the minus form stores 1 and the plus form stores 0.
const cmdline_option_t cmdline_options[] = {
    {"-VICIIborders", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, vicii_border_mode_option,
     nullptr, "VICIIBorderMode", nullptr, "<Mode>",
     "Set border display mode (0: normal, 1: full, 2: debug, 3: none)", nullptr},
    {"-VICIIchecksb", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "VICIICheckSbColl", (resource_value_t)1, nullptr,
     "Enable sprite-background collision registers", nullptr},
    {"+VICIIchecksb", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "VICIICheckSbColl", (resource_value_t)0, nullptr,
     "Disable sprite-background collision registers", nullptr},
    {"-VICIIcheckss", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "VICIICheckSsColl", (resource_value_t)1, nullptr,
     "Enable sprite-sprite collision registers", nullptr},
    {"+VICIIcheckss", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "VICIICheckSsColl", (resource_value_t)0, nullptr,
     "Disable sprite-sprite collision registers", nullptr},
    CMDLINE_LIST_END,
};

void fill_chip_cap(void)
{
    // Clears the fields that are not assigned below, so a repeated call gives the same result.
    chip_cap = video_chip_cap_t{};
    chip_cap.double_size_allowed = 1;
    chip_cap.double_size_default = 1;
    chip_cap.double_scan_allowed = 1;
    chip_cap.default_palette_name = "mirel-pal";
    chip_cap.single_mode = {1, 1, VIDEO_RENDER_PAL_NTSC_1X1};
    chip_cap.double_mode = {2, 2, VIDEO_RENDER_PAL_NTSC_2X2};
    chip_cap.pal_emulation = 1;
}

}  // namespace

int vicii_resources_init(void)
{
    // The capabilities must be filled in before their address is passed on. If the raster settings
    // fail to register, the chip's own are not registered either.
    fill_chip_cap();
    vicii.video_chip_cap = &chip_cap;
    if (raster_resources_chip_init("VICII", &vicii.raster, &chip_cap) < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int vicii_cmdline_options_init(void)
{
    // Relies on chip_cap as filled by vicii_resources_init, which therefore has to run first.
    if (raster_cmdline_options_chip_init("VICII", &chip_cap) < 0) {
        return -1;
    }
    return cmdline_register_options(cmdline_options);
}

int vicii_border_mode_option(const char *value, void *extra_param)
{
    (void)extra_param;
    // Null and any text not matched below, "0" and "normal" included, end up as mode 0. The words
    // match in either case, so "FULL" gives 1.
    int mode = 0;
    if (value != nullptr) {
        if (strcmp(value, "1") == 0 || util_strcasecmp(value, "full") == 0) {
            mode = 1;
        } else if (strcmp(value, "2") == 0 || util_strcasecmp(value, "debug") == 0) {
            mode = 2;
        } else if (strcmp(value, "3") == 0 || util_strcasecmp(value, "none") == 0) {
            mode = 3;
        }
    }
    // Goes through the resource system so that set_border_mode runs and schedules the timing
    // change; writing the variable directly would skip that.
    resources_set_int("VICIIBorderMode", mode);
    return 0;
}

void vicii_border_mode_apply(void *unused)
{
    (void)unused;
    int standard = MACHINE_SYNC_PAL;
    if (resources_get_int("MachineVideoStandard", &standard) < 0) {
        standard = MACHINE_SYNC_PAL;
    }
    int frequency;
    if (resources_get_int("MachinePowerFrequency", &frequency) < 0) {
        // Without a stored mains frequency it follows the standard: 50 for PAL and PAL-N, 60 for
        // the others.
        frequency = (standard == MACHINE_SYNC_PAL || standard == MACHINE_SYNC_PALN) ? 50 : 60;
    }
    machine_change_timing(standard, frequency, vicii_border_mode_setting);
}

void vicii_palette_load(void)
{
    // With no canvas there is nothing to receive the colours, so this has to be called again once
    // one exists.
    if (vicii.raster.canvas == nullptr) {
        return;
    }
    ColorSet *set = vicii_video_standard() == MACHINE_SYNC_NTSCOLD ? &old_ntsc_set : &main_set;
    video_canvas_set_color_defs(vicii.raster.canvas, palette_def(set));
}

void vicii_raster_geometry_set(void)
{
    raster_t *r = &vicii.raster;
    if (r->geometry == nullptr) {
        return;
    }
    // The full line: both borders plus the text area. It serves as both the first and the third
    // size argument below.
    unsigned int width = (unsigned int)(vicii.left_border_width + vicii.right_border_width
                                        + VICII_SCREEN_WIDTH);
    unsigned int shown = (unsigned int)(vicii.last_displayed_line - vicii.first_displayed_line + 1);
    // The last two arguments shrink as the borders widen: a left border of 32 gives 136 - 32 =
    // 104. They are cast to unsigned, so borders too wide for these sums would turn into huge
    // values.
    raster_set_geometry(r, width, shown, width, vicii.screen_height, VICII_SCREEN_WIDTH,
                        VICII_SCREEN_HEIGHT, VICII_SCREEN_TEXTCOLS, VICII_SCREEN_TEXTLINES,
                        (unsigned int)vicii.left_border_width, (unsigned int)vicii.row25_start_line,
                        0, (unsigned int)vicii.first_displayed_line,
                        (unsigned int)vicii.last_displayed_line,
                        (unsigned int)(136 - vicii.left_border_width),
                        (unsigned int)(vicii.sprite_x_wrap - vicii.right_border_width - 456));
    int standard = vicii_video_standard();
    float aspect;
    switch (standard) {
        case MACHINE_SYNC_PAL:
            aspect = 0.93650794f;
            break;
        case MACHINE_SYNC_NTSC:
            aspect = 0.75f;
            break;
        case MACHINE_SYNC_NTSCOLD:
            aspect = 0.76171875f;
            break;
        case MACHINE_SYNC_PALN:
            aspect = 0.90769231f;
            break;
        // A standard not listed gets square pixels.
        default:
            aspect = 1.0f;
            break;
    }
    r->geometry->pixel_aspect_ratio = aspect;
    if (r->viewport != nullptr) {
        r->viewport->is_pal = (standard == MACHINE_SYNC_PAL || standard == MACHINE_SYNC_PALN);
    }
}
