// The common half of the native picture drivers: extraction of the graphics
// window, histograms, colour mapping, resizing and the size settings.
#include <cstring>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"
#include "video/output/gfxoutput_file.h"
#include "video/output/native_internal.h"

// Each row starts with its own colour, so a pixel whose colour is allowed keeps it, and mapping an
// area twice with the same list changes nothing more.
const native_preferences_t native_preferences_a = {{
    {0, 9, 11, 2, 6, 8, 5, 12, 4, 10, 14, 3, 13, 15, 7, 1},
    {1, 15, 13, 7, 3, 10, 14, 12, 4, 5, 11, 8, 6, 2, 9, 0},
    {2, 8, 9, 11, 0, 10, 12, 5, 4, 6, 7, 14, 15, 3, 13, 1},
    {3, 13, 14, 15, 12, 10, 5, 7, 4, 11, 1, 6, 8, 9, 2, 0},
    {4, 10, 12, 11, 15, 14, 6, 8, 2, 3, 13, 9, 7, 5, 1, 0},
    {5, 11, 12, 8, 9, 3, 10, 2, 13, 7, 14, 15, 0, 4, 6, 1},
    {6, 11, 9, 0, 4, 12, 14, 2, 8, 10, 3, 5, 13, 15, 7, 1},
    {7, 13, 15, 10, 3, 12, 1, 5, 8, 4, 14, 11, 2, 9, 6, 0},
    {8, 2, 9, 11, 10, 5, 12, 4, 0, 7, 6, 15, 3, 14, 13, 1},
    {9, 11, 2, 0, 8, 6, 5, 12, 4, 10, 14, 3, 15, 13, 7, 1},
    {10, 12, 4, 15, 7, 8, 3, 11, 13, 14, 2, 5, 9, 1, 6, 0},
    {11, 9, 12, 6, 2, 8, 5, 0, 4, 10, 14, 3, 15, 13, 7, 1},
    {12, 10, 4, 3, 14, 11, 15, 5, 13, 8, 9, 6, 7, 2, 1, 0},
    // rows 13 and 14 repeat a colour and miss one; the paint programs'
    // converters have always used them this way
    {13, 3, 15, 7, 12, 15, 1, 10, 5, 4, 11, 8, 9, 2, 6, 0},
    {14, 3, 12, 11, 4, 13, 6, 11, 10, 5, 9, 1, 7, 8, 2, 0},
    {15, 13, 3, 12, 14, 10, 7, 1, 4, 5, 11, 8, 6, 9, 2, 0},
}};

namespace {

// The MiniPaint table differs in rows 0, 1 and 15.
native_preferences_t minipaint_preferences()
{
    // Works on a copy, so the table of the other drivers stays as it is.
    native_preferences_t t = native_preferences_a;
    t[0] = {0, 11, 2, 6, 8, 5, 12, 4, 10, 9, 14, 3, 13, 15, 7, 1};
    t[1] = {1, 15, 9, 13, 7, 3, 10, 14, 12, 4, 5, 11, 8, 6, 2, 0};
    t[15] = {15, 13, 3, 7, 1, 12, 14, 10, 4, 5, 11, 8, 6, 9, 2, 0};
    return t;
}

}  // namespace

// Built at program start, after the table it copies, which stands above it in the same file.
// Start-up code in other files must not read it, because the order between files is not fixed.
const native_preferences_t native_preferences_b = minipaint_preferences();

// The result always has all 16 colours, with the absent ones at the end with a count of 0. Callers
// rely on this: an entry n above zero means that at least n + 1 colours are present.
native_histogram_t native_sort_colors(const std::array<int, 16> &counts)
{
    native_histogram_t h;
    for (int i = 0; i < 16; ++i) {
        h[i] = {(uint8_t)i, counts[i]};
    }
    for (int i = 0; i < 16; ++i) {
        int best = i;
        for (int j = i; j < 16; ++j) {
            // Accepting equal counts moves the choice to the later entry: if colours 1 and 6 both
            // have 32 pixels and lead, 6 comes first. This decides which colours survive a
            // reduction.
            if (h[j].amount >= h[best].amount) {
                best = j;
            }
        }
        std::swap(h[i], h[best]);
    }
    return h;
}

// The area must lie inside the picture, as nothing here checks its bounds.
native_histogram_t native_cell_histogram(const native_data_t &picture, int x, int y, int w, int h)
{
    std::array<int, 16> counts{};
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            ++counts[picture.at(col, row) & 15];
        }
    }
    return native_sort_colors(counts);
}

namespace {

// Reads until the end mark, so every list passed in must have one; an empty list holds no colour.
bool allowed_has(const uint8_t *allowed, uint8_t colour)
{
    for (; *allowed != NATIVE_END; ++allowed) {
        if (*allowed == colour) {
            return true;
        }
    }
    return false;
}

// The order of the preference row decides, not the order of the allowed list. With 0 and 12
// allowed, colour 11 becomes 12, because its row names 12 before 0.
uint8_t map_colour(uint8_t colour, const uint8_t *allowed, const native_preferences_t &preferences)
{
    for (uint8_t candidate : preferences[colour & 15]) {
        if (allowed_has(allowed, candidate)) {
            return candidate;
        }
    }
    return 0;
}

}  // namespace

// Works in place, so a list drawn from a histogram must be made before the call. Each pixel is
// mapped on its own, without regard to its neighbours.
void native_map_area(native_data_t &picture, int x, int y, int w, int h, const uint8_t *allowed,
                     const native_preferences_t &preferences)
{
    for (int row = y; row < y + h; ++row) {
        for (int col = x; col < x + w; ++col) {
            picture.at(col, row) = map_colour(picture.at(col, row), allowed, preferences);
        }
    }
}

void native_map_table(native_data_t &picture, const uint8_t table[16])
{
    for (uint8_t &p : picture.pixels) {
        // The mask keeps the index inside the 16 entries.
        p = table[p & 15];
    }
}

// Fills the picture and also finds out whether any 8x8 cell has more than two colours. When it
// returns false the picture has not been touched.
bool native_extract(screenshot_t *screenshot, native_data_t &picture)
{
    if (screenshot->chip_id == nullptr || strcmp(screenshot->chip_id, "VICII") != 0) {
        ui_error("Unknown graphics chip");
        return false;
    }
    picture.width = 320;
    picture.height = 200;
    // Starts out all 0, which is what window lines outside the saved area keep.
    picture.pixels.assign(320 * 200, 0);
    std::vector<uint8_t> line(screenshot->width + 8u, 0);
    for (int i = 0; i < 200; ++i) {
        // the window's raster line as a line of the saved area
        long saved = (long)screenshot->gfx_y + i - (long)screenshot->y_offset;
        if (saved < 0 || saved >= (long)screenshot->height) {
            continue;
        }
        screenshot->convert_line(screenshot, line.data(), (unsigned int)saved, SCREENSHOT_MODE_PALETTE);
        for (int x = 0; x < 320; ++x) {
            size_t col = screenshot->gfx_x + (size_t)x;
            // Columns to the right of the saved area become 0 instead of being read from beyond
            // the line.
            picture.at(x, i) = col < screenshot->width ? (uint8_t)(line[col] & 15) : 0;
        }
    }
    picture.needs_reduction = false;
    // One cell with a third colour is enough; the break leaves the inner loop and the loop
    // condition ends the outer one.
    for (int y = 0; y < 200 && !picture.needs_reduction; y += 8) {
        for (int x = 0; x < 320; x += 8) {
            if (native_cell_histogram(picture, x, y, 8, 8)[2].amount > 0) {
                picture.needs_reduction = true;
                break;
            }
        }
    }
    return true;
}

namespace {

// One dimension of a resize: index mapping from the new to the old picture,
// -1 for a fill pixel.
std::vector<int> resize_axis(int old_size, int new_size, int oversize, int undersize, bool vertical)
{
    std::vector<int> map((size_t)new_size, -1);
    // The two settings are independent: oversize counts only when this dimension shrinks and
    // undersize only when it grows.
    bool scale = (old_size > new_size && oversize == 0) || (old_size < new_size && undersize == 0);
    if (old_size == new_size || scale) {
        long step = (long)old_size * 256 / new_size;
        for (int i = 0; i < new_size; ++i) {
            map[(size_t)i] = (int)(((long)i * step) >> 8);
        }
    } else if (old_size > new_size) {
        int start = 0;
        // Codes 1 to 9 form a 3x3 grid, left to right and then top to bottom. Code 6 gives 5 % 3 =
        // 2 across, the right edge, and 5 / 3 = 1 down, the centre.
        int code = vertical ? (oversize - 1) / 3 : (oversize - 1) % 3;
        if (oversize > 9) {
            code = 0;
        }
        if (code == 1) {
            start = (old_size - new_size) / 2;
        } else if (code == 2) {
            start = old_size - new_size;
        }
        for (int i = 0; i < new_size; ++i) {
            map[(size_t)i] = start + i;
        }
    } else {
        // Half the gap, rounded down to a multiple of 8, so that the old picture's 8-pixel cells
        // stay on cell borders. A gap of 40 leaves 16 before the picture and 24 after it.
        int margin = ((new_size - old_size) / 16) * 8;
        for (int i = 0; i < old_size; ++i) {
            map[(size_t)(margin + i)] = i;
        }
    }
    return map;
}

}  // namespace

// Each direction gets its own index map, so one may be cropped while the other gets a border.
native_data_t native_resize(const native_data_t &source, int width, int height, int oversize,
                            int undersize, uint8_t fill)
{
    std::vector<int> columns = resize_axis(source.width, width, oversize, undersize, false);
    std::vector<int> rows = resize_axis(source.height, height, oversize, undersize, true);
    native_data_t out;
    out.width = width;
    out.height = height;
    out.pixels.assign((size_t)width * (size_t)height, fill);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sx = columns[(size_t)x];
            int sy = rows[(size_t)y];
            // A pixel is copied only if both its column and its row have a source; the rest keep
            // the fill colour.
            if (sx >= 0 && sy >= 0) {
                out.at(x, y) = source.at(sx, sy);
            }
        }
    }
    return out;
}

int native_write_file(const char *filename, const char *extension, const std::vector<uint8_t> &bytes)
{
    char *name = util_add_extension_const(filename, extension);
    gfxoutput_file_t *file = gfxoutput_file_open(name);
    // The extended name belongs to this function and is freed before the check, so the failure
    // path has nothing left to release.
    lib_free(name);
    if (file == nullptr) {
        return -1;
    }
    gfxoutput_file_write(file, bytes.data(), bytes.size());
    return gfxoutput_file_commit(file);
}

namespace {

// One setter serves every driver, because `param` points to the field of the driver whose setting
// changes. A refused value leaves the field as it was.
int set_oversize(int value, void *param)
{
    if (value < 0 || value > 9) {
        return -1;
    }
    *static_cast<int *>(param) = value;
    return 0;
}

int set_undersize(int value, void *param)
{
    if (value < 0 || value > 1) {
        return -1;
    }
    *static_cast<int *>(param) = value;
    return 0;
}

}  // namespace

// The rows hold pointers into *s, so the settings object must live as long as its settings can be
// changed; the drivers pass objects of their own that last for the whole program.
int native_size_resources_init(native_size_settings_t *s)
{
    const resource_int_t rows[] = {
        {s->oversize_name, 0, RES_SHARING_LOCAL, 0, &s->oversize, set_oversize, &s->oversize},
        {s->undersize_name, 1, RES_SHARING_LOCAL, 0, &s->undersize, set_undersize, &s->undersize},
        RESOURCE_INT_LIST_END,
    };
    return resources_register_int(rows);
}

// The options name the settings from native_size_resources_init and carry no setter of their own,
// so both must take their names from the same object.
int native_size_cmdline_options_init(const native_size_settings_t *s)
{
    const cmdline_option_t options[] = {
        {s->oversize_option, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         s->oversize_name, nullptr, "<method>",
         "Select the way the oversized input should be handled, (0: scale down, 1: crop left top, "
         "2: crop center top,  3: crop right top, 4: crop left center, 5: crop center, 6: crop right "
         "center, 7: crop left bottom, 8: crop center bottom, 9:  crop right bottom)",
         nullptr},
        {s->undersize_option, CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         s->undersize_name, nullptr, "<method>",
         "Select the way the undersized input should be handled, (0: scale up, 1: borderize)", nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}
