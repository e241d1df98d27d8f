// Inside the VIC-II line renderers: lookup tables and the small steps that
// the whole-line, background and column-range drawing share.
#pragma once

#include <cstdint>
#include <cstring>

#include "video/vicii/viciitypes.h"

// 4-pixel groups: index (foreground << 8) | (background << 4) | nibble, bit 3
// of the nibble leftmost.
extern uint8_t vicii_draw_hr_table[16 * 16 * 16][4];
// Pair values of a byte: bits 7-6, 5-4 and 3-2 (bits 1-0 are v AND 3).
extern uint8_t vicii_draw_mc_table_1[256];
extern uint8_t vicii_draw_mc_table_2[256];
extern uint8_t vicii_draw_mc_table_3[256];
// Foreground mask of a multicolour byte: pairs 2 and 3 count.
extern uint8_t vicii_draw_mc_msk[256];

// Whole-line drawing (no arguments) of each mode.
void vicii_draw_line_std_text(void);
void vicii_draw_line_mc_text(void);
void vicii_draw_line_hires_bitmap(void);
void vicii_draw_line_mc_bitmap(void);
void vicii_draw_line_ext_text(void);
void vicii_draw_line_illegal_text(void);
void vicii_draw_line_illegal_bitmap_1(void);
void vicii_draw_line_illegal_bitmap_2(void);
void vicii_draw_line_idle(void);

// Column-range drawing (first and last column, inclusive) of each mode.
void vicii_draw_fg_std_text(unsigned int first, unsigned int last);
void vicii_draw_fg_mc_text(unsigned int first, unsigned int last);
void vicii_draw_fg_hires_bitmap(unsigned int first, unsigned int last);
void vicii_draw_fg_mc_bitmap(unsigned int first, unsigned int last);
void vicii_draw_fg_ext_text(unsigned int first, unsigned int last);
void vicii_draw_fg_illegal_text(unsigned int first, unsigned int last);
void vicii_draw_fg_illegal_bitmap_1(unsigned int first, unsigned int last);
void vicii_draw_fg_illegal_bitmap_2(unsigned int first, unsigned int last);
void vicii_draw_fg_idle(unsigned int first, unsigned int last);

// Mask byte of column c inside the raster's foreground mask.
#define VICII_GFX_MSK_LEFTBORDER_SIZE 25

namespace vicii_draw {

inline uint8_t *column_ptr(unsigned int c)
{
    return vicii.raster.draw_buffer_ptr + vicii.left_border_width + vicii.raster.xsmooth + 8 * c;
}

inline void set_mask(unsigned int c, uint8_t mask)
{
    vicii.raster.gfx_msk[VICII_GFX_MSK_LEFTBORDER_SIZE + c] = mask;
}

// Index into matrix_line and color_line for a column drawn in a range: the
// fetch may have started late (buf_offset); kept inside the 40 columns.
inline unsigned int fetched_index(unsigned int c)
{
    int i = (int)c - vicii.buf_offset;
    if (i < 0 || i >= VICII_SCREEN_TEXTCOLS) {
        i = (int)(c % VICII_SCREEN_TEXTCOLS);
    }
    return (unsigned int)i;
}

inline uint8_t char_data(unsigned int code)
{
    return vicii.chargen_ptr[code * 8 + (vicii.raster.ycounter & 7)];
}

inline unsigned int bitmap_addr(unsigned int c)
{
    return 8 * ((unsigned int)vicii.row_base_counter + c) + (vicii.raster.ycounter & 7);
}

inline uint8_t bitmap_data(unsigned int a)
{
    const uint8_t *half = (a & 0x1000) ? vicii.bitmap_high_ptr : vicii.bitmap_low_ptr;
    return half[a & 0xfff];
}

// Bitmap byte of an illegal bitmap mode: address bits 9 and 10 read as 0.
inline uint8_t bitmap_data_illegal(unsigned int a)
{
    const uint8_t *half = (a & 0x1000) ? vicii.bitmap_high_ptr : vicii.bitmap_low_ptr;
    return half[a & 0x9ff];
}

// 8 hires pixels: set bits foreground, clear bits background.
inline void hires8(uint8_t *p, unsigned int fg, unsigned int bg, uint8_t data)
{
    unsigned int base = ((fg & 15) << 8) | ((bg & 15) << 4);
    std::memcpy(p, vicii_draw_hr_table[base | (data >> 4)], 4);
    std::memcpy(p + 4, vicii_draw_hr_table[base | (data & 15)], 4);
}

// 8 multicolour pixels: four pairs, each two pixels of colors[pair].
inline void mc8(uint8_t *p, const uint8_t colors[4], uint8_t data)
{
    p[0] = p[1] = colors[vicii_draw_mc_table_1[data]];
    p[2] = p[3] = colors[vicii_draw_mc_table_2[data]];
    p[4] = p[5] = colors[vicii_draw_mc_table_3[data]];
    p[6] = p[7] = colors[data & 3];
}

// Only the set bits, in the foreground colour.
inline void hires8_foreground(uint8_t *p, unsigned int fg, uint8_t data)
{
    for (int i = 0; i < 8; i++) {
        if (data & (0x80 >> i)) {
            p[i] = (uint8_t)fg;
        }
    }
}

// Only the pairs 1, 2 and 3.
inline void mc8_foreground(uint8_t *p, const uint8_t colors[4], uint8_t data)
{
    for (int i = 0; i < 4; i++) {
        unsigned int pair = (data >> (6 - 2 * i)) & 3;
        if (pair != 0) {
            p[2 * i] = p[2 * i + 1] = colors[pair];
        }
    }
}

}  // namespace vicii_draw
