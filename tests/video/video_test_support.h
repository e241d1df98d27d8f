// Helpers of the video layer's tests: a fresh settings registry with the log
// collected in memory, the VIC-II's capability record, and a canvas with a
// small draw buffer and the VIC-II's PAL geometry.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/log.h"
#include "framework/settings_test_log.h"
#include "framework/settings/resources.h"
#include "video/canvas/video.h"

namespace video_test {

// The log-collecting registry of the settings tests.
using settings_test::collect_log_line;
using settings_test::end_registry;
using settings_test::fresh_registry;
using settings_test::log_lines;
using settings_test::logged;

inline size_t count_logged(const std::string &text)
{
    size_t n = 0;
    for (size_t at = log_lines().find(text); at != std::string::npos;
         at = log_lines().find(text, at + 1)) {
        n++;
    }
    return n;
}

// The VIC-II's capabilities.
inline video_chip_cap_t vicii_cap()
{
    video_chip_cap_t cap{};
    cap.double_size_allowed = 1;
    cap.double_size_default = 1;
    cap.double_scan_allowed = 1;
    cap.default_palette_name = "mirel-pal";
    cap.single_mode = {1, 1, VIDEO_RENDER_PAL_NTSC_1X1};
    cap.double_mode = {2, 2, VIDEO_RENDER_PAL_NTSC_2X2};
    cap.pal_emulation = 1;
    return cap;
}

// The VIC-II's PAL geometry with normal borders.
inline void set_pal_geometry(raster_geometry_t *g)
{
    g->screen_width = 384;
    g->screen_height = 312;
    g->gfx_width = 320;
    g->gfx_height = 200;
    g->text_width = 40;
    g->text_height = 25;
    g->gfx_position_x = 32;
    g->gfx_position_y = 51;
    g->gfx_area_moves = 0;
    g->first_displayed_line = 16;
    g->last_displayed_line = 287;
    g->extra_border_left = 104;
    g->extra_border_right = 0;
}

// A draw buffer of width x height palette indexes with two spare rows above
// and below, owned by the test.
struct DrawBuffer {
    int width;
    int height;
    std::vector<uint8_t> block;

    DrawBuffer(int w, int h, uint8_t fill = 0)
        : width(w), height(h), block(static_cast<size_t>(w) * (h + 4), fill)
    {
    }
    uint8_t *pixels() { return block.data() + 2 * width; }
    uint8_t &at(int x, int y) { return pixels()[y * width + x]; }
};

// A 32-bit host frame.
struct Frame {
    int width;
    int height;
    std::vector<uint32_t> pixels;

    Frame(int w, int h, uint32_t fill = 0xdeadbeef)
        : width(w), height(h), pixels(static_cast<size_t>(w) * h, fill)
    {
    }
    uint8_t *bytes() { return reinterpret_cast<uint8_t *>(pixels.data()); }
    int pitch() const { return width * 4; }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

}  // namespace video_test
