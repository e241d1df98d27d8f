// VIC-II line renderers: the lookup tables, the installation of the modes and
// the background drawing of a pixel range.
#include "video/vicii/vicii-draw.h"

#include <algorithm>
#include <cstring>

#include "video/vicii/vicii-draw-internal.h"

// Fills the shared pixel tables, registers the line, background and foreground functions of each
// mode with the raster, and paints the background of a pixel range. The foreground functions draw
// over what this background step leaves. vicii_draw_init must run before any drawing that uses the
// tables, because they are all zero until then and hires8 would produce only colour 0.
uint8_t vicii_draw_hr_table[16 * 16 * 16][4];
uint8_t vicii_draw_mc_table_1[256];
uint8_t vicii_draw_mc_table_2[256];
uint8_t vicii_draw_mc_table_3[256];
uint8_t vicii_draw_mc_msk[256];

namespace {

void init_tables(void)
{
    for (unsigned int fg = 0; fg < 16; fg++) {
        for (unsigned int bg = 0; bg < 16; bg++) {
            for (unsigned int n = 0; n < 16; n++) {
                uint8_t *group = vicii_draw_hr_table[(fg << 8) | (bg << 4) | n];
                for (unsigned int bit = 0; bit < 4; bit++) {
                    // Bit 3 is the leftmost pixel: nibble 9 with foreground 1 and background 6
                    // gives 1, 6, 6, 1.
                    group[bit] = (uint8_t)((n & (8 >> bit)) ? fg : bg);
                }
            }
        }
    }
    for (unsigned int v = 0; v < 256; v++) {
        vicii_draw_mc_table_1[v] = (uint8_t)((v >> 6) & 3);
        vicii_draw_mc_table_2[v] = (uint8_t)((v >> 4) & 3);
        vicii_draw_mc_table_3[v] = (uint8_t)((v >> 2) & 3);
        // The upper bit of each pair is copied to the lower one, so pairs 2 and 3 become 3 and
        // pairs 0 and 1 become 0: 0x6c gives 0x3c.
        vicii_draw_mc_msk[v] = (uint8_t)((v & 0xaa) | ((v & 0xaa) >> 1));
    }
}

bool illegal_mode(unsigned int mode)
{
    return mode == VICII_ILLEGAL_TEXT_MODE || mode == VICII_ILLEGAL_BITMAP_MODE_1 ||
           mode == VICII_ILLEGAL_BITMAP_MODE_2;
}

// Both ends are included, and an empty range is skipped. draw_std_background counts on this when a
// part lies outside its segment.
void fill(int first, int last, unsigned int color)
{
    if (last >= first) {
        std::memset(vicii.raster.draw_buffer_ptr + first, (int)(uint8_t)color,
                    (size_t)(last - first + 1));
    }
}

// Colour of the strip a rising x scroll leaves 8 pixels into the segment.
unsigned int shift_left_color(unsigned int k, unsigned int background)
{
    uint8_t matrix = vicii.matrix_line[k];
    switch (vicii.raster.video_mode) {
    case VICII_EXTENDED_TEXT_MODE:
        return (matrix >> 6) != 0 ? (unsigned int)vicii.ext_background_color[(matrix >> 6) - 1]
                                  : background;
    case VICII_HIRES_BITMAP_MODE:
        return matrix & 15;
    case VICII_ILLEGAL_TEXT_MODE:
    case VICII_ILLEGAL_BITMAP_MODE_1:
    case VICII_ILLEGAL_BITMAP_MODE_2:
        return 0;
    default:
        return background;
    }
}

// Splits the segment into the strip left of the graphics, the graphics and the strip to the right,
// both strips in xsmooth_color. With graphics at 32, width 320 and scroll 3, the middle part runs
// from 35 to 354.
void draw_std_background(unsigned int first, unsigned int last)
{
    raster_t *r = &vicii.raster;
    unsigned int background = illegal_mode(r->video_mode) ? 0 : r->background_color;
    int gfx_x = (int)r->geometry->gfx_position_x;
    int g = gfx_x + r->xsmooth;
    int e = g + (int)r->geometry->gfx_width;
    int f = (int)first;
    int l = (int)last;

    fill(f, std::min(l, g - 1), r->xsmooth_color);
    fill(std::max(f, g), std::min(l, e - 1), background);
    fill(std::max(f, e), l, r->xsmooth_color);

    // A rise from 2 to 5 leaves 3 pixels, filled at f + 8 to f + 10. The offset test keeps k
    // inside the 40 columns.
    if (r->xsmooth_shift_left != 0) {
        int offset = f - gfx_x;
        if (offset >= 0 && offset <= 319) {
            unsigned int k = (unsigned int)offset / 8;
            fill(f + 8, f + 8 + r->xsmooth_shift_left - 1, shift_left_color(k, background));
        }
        // Cleared even if nothing was filled, so that the strip is not drawn again in the next
        // segment.
        r->xsmooth_shift_left = 0;
    }
}

// Idle state has no separate strips: one colour covers the whole segment.
void draw_idle_background(unsigned int first, unsigned int last)
{
    fill((int)first, (int)last, vicii.raster.idle_background_color);
}

void install(unsigned int mode, raster_draw_line_t line, raster_draw_background_t background,
             raster_draw_foreground_t foreground)
{
    raster_modes_set(vicii.raster.modes, mode, nullptr, nullptr, line, background, foreground);
}

}  // namespace

// The eight display modes share one background function, which itself tests for the illegal modes
// and paints those black. Only idle state brings its own.
void vicii_draw_init(void)
{
    init_tables();
    install(VICII_NORMAL_TEXT_MODE, vicii_draw_line_std_text, draw_std_background,
            vicii_draw_fg_std_text);
    install(VICII_MULTICOLOR_TEXT_MODE, vicii_draw_line_mc_text, draw_std_background,
            vicii_draw_fg_mc_text);
    install(VICII_HIRES_BITMAP_MODE, vicii_draw_line_hires_bitmap, draw_std_background,
            vicii_draw_fg_hires_bitmap);
    install(VICII_MULTICOLOR_BITMAP_MODE, vicii_draw_line_mc_bitmap, draw_std_background,
            vicii_draw_fg_mc_bitmap);
    install(VICII_EXTENDED_TEXT_MODE, vicii_draw_line_ext_text, draw_std_background,
            vicii_draw_fg_ext_text);
    install(VICII_ILLEGAL_TEXT_MODE, vicii_draw_line_illegal_text, draw_std_background,
            vicii_draw_fg_illegal_text);
    install(VICII_ILLEGAL_BITMAP_MODE_1, vicii_draw_line_illegal_bitmap_1, draw_std_background,
            vicii_draw_fg_illegal_bitmap_1);
    install(VICII_ILLEGAL_BITMAP_MODE_2, vicii_draw_line_illegal_bitmap_2, draw_std_background,
            vicii_draw_fg_illegal_bitmap_2);
    install(VICII_IDLE_MODE, vicii_draw_line_idle, draw_idle_background, vicii_draw_fg_idle);
}
