// VIC-II video standards and border modes: cycles, lines and the shown area.
#include "framework/settings/resources.h"
#include "video/raster/raster.h"
#include "video/vicii/vicii-internal.h"
#include "video/vicii/vicii.h"

// --- video standard ---

namespace {

// A video standard and a border mode are turned into the numbers that the rest of the chip code
// reads from vicii: cycles, lines, borders and the shown area. The setup looks both up in fixed
// tables and finishes by fitting the sprite position sets to the line width. A later change of
// timing runs the same setup and then refreshes the geometry and the palette where they exist.
struct Standard {
    int cycles_per_line, draw_cycle, sprite_fetch_cycle, sprite_x_wrap;
    uint32_t screen_height;
};

struct Borders {
    int left, right, first, last;
};

// Indexed by the standard less 1. The wrap is 8 positions per cycle: 63 * 8 = 504.
const Standard standards[4] = {
    {63, 63, 54, 504, 312},     // PAL
    {65, 65, 55, 520, 263},     // NTSC
    {64, 64, 55, 512, 262},     // old NTSC
    {65, 65, 55, 520, 312},     // PAL-N
};

// Border mode first, then standard. The last line is inclusive and may exceed the frame: 274 with
// 263 lines.
const Borders borders[4][4] = {
    {{32, 32, 16, 287}, {32, 32, 28, 274}, {32, 32, 28, 274}, {32, 32, 16, 287}},
    {{48, 36, 8, 300}, {56, 44, 22, 274}, {56, 44, 22, 274}, {56, 44, 8, 300}},
    {{136, 48, 0, 311}, {136, 64, 20, 282}, {136, 56, 20, 281}, {136, 64, 0, 311}},
    {{0, 0, 51, 250}, {0, 0, 51, 250}, {0, 0, 51, 250}, {0, 0, 51, 250}},
};

}  // namespace

int vicii_video_standard(void)
{
    int standard = 1;
    if (resources_query_type("MachineVideoStandard") != RES_INTEGER
        || resources_get_int("MachineVideoStandard", &standard) < 0) {
        standard = 1;
    }
    return standard;
}

void vicii_timing_setup(int border_mode)
{
    int standard = vicii_video_standard();
    // Unknown values fall back to the first row.
    int si = (standard >= 1 && standard <= 4) ? standard - 1 : 0;
    int bi = (border_mode >= 0 && border_mode <= 3) ? border_mode : 0;
    const Standard &s = standards[si];
    const Borders &b = borders[bi][si];
    vicii.cycles_per_line = s.cycles_per_line;
    vicii.draw_cycle = s.draw_cycle;
    vicii.sprite_fetch_cycle = s.sprite_fetch_cycle;
    vicii.sprite_x_wrap = s.sprite_x_wrap;
    vicii.screen_height = s.screen_height;
    vicii.left_border_width = b.left;
    vicii.right_border_width = b.right;
    vicii.first_displayed_line = b.first;
    vicii.last_displayed_line = b.last;
    vicii.first_dma_line = 48;
    vicii.last_dma_line = 247;
    // The stop lines are exclusive: 251 - 51 is 25 rows of 8 lines, 247 - 55 is 24.
    vicii.row25_start_line = 51;
    vicii.row25_stop_line = 251;
    vicii.row24_start_line = 55;
    vicii.row24_stop_line = 247;
    vicii.raster.display_xstart = (unsigned int)b.left;
    vicii.raster.display_xstop = (unsigned int)b.left + VICII_SCREEN_WIDTH;
    // Needs the new sprite_x_wrap, so it follows the assignments.
    vicii_sprite_line_buffer_resize();
}

void vicii_change_timing(struct machine_timing_s *machine_timing, int border_mode)
{
    (void)machine_timing;
    vicii_timing_setup(border_mode);
    if (vicii.initialized) {
        vicii_raster_geometry_set();
        raster_force_repaint_all();
    }
    if (vicii.raster.canvas != nullptr) {
        vicii_palette_load();
    }
}
