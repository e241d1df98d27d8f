// Shared pieces of the native picture drivers (Art Studio, Koala, MiniPaint):
// the picture in memory, colour histograms, mapping to allowed colours,
// resizing, and the size settings every driver owns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/output/screenshot.h"

// A picture of palette indexes 0..15, one byte per pixel, row-major.
struct native_data_t {
    int width = 0;
    int height = 0;
    bool needs_reduction = false;
    std::vector<uint8_t> pixels;

    uint8_t &at(int x, int y) { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
    uint8_t at(int x, int y) const { return pixels[(size_t)y * (size_t)width + (size_t)x]; }
};

struct native_color_sort_t {
    uint8_t color;
    int amount;
};
// Colours by falling count (selection sort, the last of equal counts first).
using native_histogram_t = std::array<native_color_sort_t, 16>;

// Ends an allowed-colour list.
constexpr uint8_t NATIVE_END = 255;

// Replacement candidates per colour, in order of preference.
using native_preferences_t = std::array<std::array<uint8_t, 16>, 16>;
extern const native_preferences_t native_preferences_a;
extern const native_preferences_t native_preferences_b;

native_histogram_t native_sort_colors(const std::array<int, 16> &counts);
native_histogram_t native_cell_histogram(const native_data_t &picture, int x, int y, int w, int h);

// Each pixel of the area takes the first candidate of its colour's row that
// is in `allowed` (ended by NATIVE_END), 0 when none is.
void native_map_area(native_data_t &picture, int x, int y, int w, int h, const uint8_t *allowed,
                     const native_preferences_t &preferences);
// Every pixel through a 16-entry colour table.
void native_map_table(native_data_t &picture, const uint8_t table[16]);

// The 320x200 graphics window of a VIC-II screenshot; false (with the error
// shown to the user) for another chip.
bool native_extract(screenshot_t *screenshot, native_data_t &picture);

// Oversize codes 0 (scale) and 1..9 (crop placements); undersize 0 (scale)
// and 1 (borderize).
native_data_t native_resize(const native_data_t &source, int width, int height, int oversize,
                            int undersize, uint8_t fill);

// Writes the whole file under the name with the extension added; 0 or -1.
int native_write_file(const char *filename, const char *extension, const std::vector<uint8_t> &bytes);

// The "<prefix>OversizeHandling" and "<prefix>UndersizeHandling" settings
// with their options "-<option>oversize" and "-<option>undersize".
struct native_size_settings_t {
    const char *oversize_name;
    const char *undersize_name;
    const char *oversize_option;
    const char *undersize_option;
    int oversize;
    int undersize;
};
int native_size_resources_init(native_size_settings_t *settings);
int native_size_cmdline_options_init(const native_size_settings_t *settings);
