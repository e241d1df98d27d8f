// Art Studio pictures (".ocp"): hires bitmap, two colours per 8x8 cell.
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "video/output/gfxoutput.h"
#include "video/output/native_internal.h"

namespace {

native_size_settings_t sizes = {"OCPOversizeHandling", "OCPUndersizeHandling", "-ocpoversize",
                                "-ocpundersize", 0, 1};
// Holds one of the methods 0 to 4 that reduce switches on, and starts at the value the settings
// row registers as its default.
int multicolor_handling = 4;

// Every entry is 0 or 1, so a picture sent through this table has at most two colours in any cell
// and needs no pass per cell afterwards.
const uint8_t black_and_white[16] = {0, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1};
// Leaves the four values 0, 11, 12 and 15, which is still too many for one cell, so
// best_cell_colours has to follow.
const uint8_t grey_scale[16] = {0, 15, 11, 12, 12, 11, 11, 12, 12, 11, 12, 11, 12, 15, 12, 15};

// Leaves at most two colours in each cell. The histogram is sorted by falling count, so a third
// entry above zero means three or more colours; only then are the pixels mapped to the two most
// frequent ones. With counts of 40, 20 and 4, the 4 pixels take whichever of the first two comes
// earlier in their preference row.
void best_cell_colours(native_data_t &picture)
{
    for (int y = 0; y < 200; y += 8) {
        for (int x = 0; x < 320; x += 8) {
            native_histogram_t h = native_cell_histogram(picture, x, y, 8, 8);
            if (h[2].amount > 0) {
                const uint8_t allowed[] = {h[0].color, h[1].color, NATIVE_END};
                native_map_area(picture, x, y, 8, 8, allowed, native_preferences_a);
            }
        }
    }
}

// The picture's most frequent `n` colours for every pixel, then per cell.
void picture_colours(native_data_t &picture, int n)
{
    // The ranking has to be read before any pixel is mapped, because the mapping changes the
    // counts.
    native_histogram_t h = native_cell_histogram(picture, 0, 0, 320, 200);
    uint8_t allowed[5];
    for (int i = 0; i < n; ++i) {
        allowed[i] = h[(size_t)i].color;
    }
    // The list has room for four colours and this end mark, so n must not exceed 4.
    allowed[n] = NATIVE_END;
    native_map_area(picture, 0, 0, 320, 200, allowed, native_preferences_a);
    best_cell_colours(picture);
}

// Brings the picture to two colours per cell in place by the chosen method. False means an unknown
// method, and the picture is then untouched.
bool reduce(native_data_t &picture)
{
    switch (multicolor_handling) {
        case 0:
            native_map_table(picture, black_and_white);
            return true;
        case 1:
            picture_colours(picture, 2);
            return true;
        case 2:
            picture_colours(picture, 4);
            return true;
        case 3:
            native_map_table(picture, grey_scale);
            best_cell_colours(picture);
            return true;
        case 4:
            best_cell_colours(picture);
            return true;
        default:
            return false;
    }
}

// Relies on the cell holding at most two colours. The top left pixel's colour becomes the set
// bits, and the first different colour met becomes the clear bits.
void encode_cell(const native_data_t &picture, int cx, int cy, std::vector<uint8_t> &file)
{
    uint8_t set = picture.at(cx, cy);
    int clear = -1;
    // Cells are stored left to right, 40 to a row, 8 bytes each, after the 2 address bytes. The
    // cell at x 16, y 8 is number 42 and starts at 2 + 42 * 8 = 338.
    size_t bitmap = 2 + (size_t)((cy / 8) * 40 + cx / 8) * 8;
    for (int row = 0; row < 8; ++row) {
        uint8_t bits = 0;
        for (int col = 0; col < 8; ++col) {
            uint8_t p = picture.at(cx + col, cy + row);
            if (p == set) {
                bits |= (uint8_t)(0x80 >> col);
            } else if (clear < 0) {
                clear = p;
            }
        }
        file[bitmap + (size_t)row] = bits;
    }
    // The colour of the set bits goes in the high nibble. A cell of one colour has no clear pixel
    // and gets 15 there, so a plain cell of colour 6 gives 0x6F.
    file[8002 + (size_t)((cy / 8) * 40 + cx / 8)] = (uint8_t)((set << 4) | (clear < 0 ? 15 : clear));
}

int artstudio_save(screenshot_t *screenshot, const char *filename)
{
    native_data_t picture;
    if (!native_extract(screenshot, picture)) {
        return -1;
    }
    // Reduction runs only when some cell has more than two colours; a picture that already fits
    // keeps its exact colours.
    if (picture.needs_reduction && !reduce(picture)) {
        return -1;
    }
    // The 2 address bytes, 8000 bitmap bytes and 1000 colour bytes end at offset 9001; the 7 bytes
    // after them stay zero.
    std::vector<uint8_t> file(9009, 0);
    file[0] = 0x00;
    file[1] = 0x20;
    for (int y = 0; y < 200; y += 8) {
        for (int x = 0; x < 320; x += 8) {
            encode_cell(picture, x, y, file);
        }
    }
    return native_write_file(filename, "ocp", file);
}

// A value out of range is refused and the old method stays in force, which keeps reduce away from
// its default branch.
int set_multicolor_handling(int value, void *param)
{
    (void)param;
    if (value < 0 || value > 4) {
        return -1;
    }
    multicolor_handling = value;
    return 0;
}

int artstudio_resources_init(void)
{
    static const resource_int_t rows[] = {
        {"OCPMultiColorHandling", 4, RES_SHARING_LOCAL, 0, &multicolor_handling,
         set_multicolor_handling, nullptr},
        RESOURCE_INT_LIST_END,
    };
    if (native_size_resources_init(&sizes) < 0) {
        return -1;
    }
    return resources_register_int(rows);
}

int artstudio_cmdline_options_init(void)
{
    static const cmdline_option_t options[] = {
        {"-ocpmc", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "OCPMultiColorHandling",
         nullptr, "<method>",
         "Select the way the multicolor to hires should be handled, (0: b&w, 1: 2 colors, 2: 4 "
         "colors, 3: gray scale,  4: best cell colors)",
         nullptr},
        CMDLINE_LIST_END,
    };
    if (native_size_cmdline_options_init(&sizes) < 0) {
        return -1;
    }
    return cmdline_register_options(options);
}

gfxoutput_driver_t artstudio_drv = {
    GFXOUTPUT_TYPE_NATIVE, "ARTSTUDIO", "OCP Artstudio screenshot", "ocp", nullptr, nullptr,
    nullptr, nullptr, nullptr, artstudio_save, nullptr, nullptr, artstudio_resources_init,
    artstudio_cmdline_options_init, nullptr,
};

}  // namespace

int gfxoutput_init_artstudio(int help)
{
    (void)help;
    return gfxoutput_register(&artstudio_drv);
}
