// VIC-II line renderers: drawing the foreground of a column range over the
// background already painted. A mid-line mode change shows the data the
// previous mode fetched (last_video_mode); a falling x scroll
// (xsmooth_shift_right) cuts the rightmost pixels of every character.
#include "video/vicii/vicii-draw-internal.h"

using namespace vicii_draw;

namespace {

// Draws columns first to last, both included, on top of the background, with one function for each
// video mode and one for idle state. For each column the functions in general take the matrix and
// colour entry through fetched_index, choose character or bitmap data by last_video_mode, write
// the pixels and store the foreground mask. The illegal modes work out their masks and then paint
// black. A scroll cut of 3 makes the mask here 0xf8, which drops the three rightmost pixels.
uint8_t shift_mask(void)
{
    return (uint8_t)(0xff << vicii.raster.xsmooth_shift_right);
}

// Multicolour columns shifted right: the cut pixels repeat the colour the
// column's first pixel had before it was drawn.
void mc_column(uint8_t *p, const uint8_t colors[4], uint8_t d)
{
    int s = vicii.raster.xsmooth_shift_right;
    uint8_t first = p[0];
    mc8_foreground(p, colors, d);
    // With s = 3 pixels 5 to 7 are restored. Masking the data as the hires columns do would not
    // work for odd cuts: 0xf8 would turn a pair 3 in bits 3-2 into a pair 2, which is another
    // colour.
    for (int i = 8 - s; i < 8 && s > 0; i++) {
        p[i] = first;
    }
}

// The illegal flag matters only for bitmap data and code_mask only for characters. A mask of 0x3f
// leaves 64 characters, since the top two code bits then select a background.
uint8_t text_or_bitmap(unsigned int c, bool bitmap, bool illegal, unsigned int code_mask)
{
    unsigned int a = bitmap_addr(c);
    if (bitmap) {
        return illegal ? bitmap_data_illegal(a) : bitmap_data(a);
    }
    return char_data(vicii.matrix_line[fetched_index(c)] & code_mask);
}

// Overwrites all 8 pixels with colour 0 but leaves the masks alone, so callers may set them before
// or after.
void fill_black(unsigned int first, unsigned int last)
{
    for (unsigned int c = first; c <= last; c++) {
        std::memset(column_ptr(c), 0, 8);
    }
}

}  // namespace

void vicii_draw_fg_std_text(unsigned int first, unsigned int last)
{
    int prev = vicii.raster.last_video_mode;
    for (unsigned int c = first; c <= last; c++) {
        unsigned int i = fetched_index(c);
        // Only the fetch depends on the previous mode; the colours are those of standard text.
        // With last_video_mode at -1 this is a plain character fetch with the full code.
        uint8_t d = text_or_bitmap(c, prev == VICII_HIRES_BITMAP_MODE, false,
                                   prev == VICII_EXTENDED_TEXT_MODE ? 0x3f : 0xff);
        // The cut byte serves for both pixels and mask, so a hidden pixel does not count as
        // foreground.
        d &= shift_mask();
        hires8_foreground(column_ptr(c), vicii.color_line[i], d);
        set_mask(c, d);
    }
}

void vicii_draw_fg_mc_text(unsigned int first, unsigned int last)
{
    bool bitmap = vicii.raster.last_video_mode == VICII_MULTICOLOR_BITMAP_MODE;
    // Entry 0 is a filler: mc8_foreground skips pair 0 and leaves the painted background showing.
    uint8_t colors[4] = {0, (uint8_t)(vicii.ext_background_color[0] & 15),
                         (uint8_t)(vicii.ext_background_color[1] & 15), 0};
    for (unsigned int c = first; c <= last; c++) {
        unsigned int i = fetched_index(c);
        uint8_t d = text_or_bitmap(c, bitmap, false, 0xff);
        uint8_t color = vicii.color_line[i];
        // Bit 3 of the colour selects multicolour for this column alone: 0x0a draws pairs with
        // colour 2 as the third colour, 0x05 draws hires pixels in colour 5.
        if (color & 8) {
            colors[3] = (uint8_t)(color & 7);
            mc_column(column_ptr(c), colors, d);
            set_mask(c, vicii_draw_mc_msk[d] & shift_mask());
        } else {
            d &= shift_mask();
            hires8_foreground(column_ptr(c), color, d);
            set_mask(c, d);
        }
    }
}

void vicii_draw_fg_hires_bitmap(unsigned int first, unsigned int last)
{
    int prev = vicii.raster.last_video_mode;
    for (unsigned int c = first; c <= last; c++) {
        unsigned int i = fetched_index(c);
        // Everything but normal text, -1 included, reads the bitmap.
        uint8_t d = text_or_bitmap(c, prev != VICII_NORMAL_TEXT_MODE,
                                   prev == VICII_ILLEGAL_BITMAP_MODE_1, 0xff);
        uint8_t m = vicii.matrix_line[i];
        // Both colours come from the matrix byte, so all 8 pixels are written and the painted
        // background is replaced: 0x5a gives 5 for set bits and 10 for clear ones.
        hires8(column_ptr(c), m >> 4, m & 15, d);
        set_mask(c, d);
    }
}

void vicii_draw_fg_mc_bitmap(unsigned int first, unsigned int last)
{
    int prev = vicii.raster.last_video_mode;
    // Only these two modes fetched characters; any other value, -1 included, leads to bitmap data.
    bool text = prev == VICII_MULTICOLOR_TEXT_MODE || prev == VICII_ILLEGAL_TEXT_MODE;
    uint8_t colors[4] = {0, 0, 0, 0};
    for (unsigned int c = first; c <= last; c++) {
        unsigned int i = fetched_index(c);
        uint8_t d = text_or_bitmap(c, !text, prev == VICII_ILLEGAL_BITMAP_MODE_2, 0xff);
        uint8_t m = vicii.matrix_line[i];
        colors[1] = (uint8_t)(m >> 4);
        colors[2] = (uint8_t)(m & 15);
        colors[3] = (uint8_t)(vicii.color_line[i] & 15);
        mc_column(column_ptr(c), colors, d);
        set_mask(c, vicii_draw_mc_msk[d] & shift_mask());
    }
}

void vicii_draw_fg_ext_text(unsigned int first, unsigned int last)
{
    bool bitmap = vicii.raster.last_video_mode == VICII_ILLEGAL_BITMAP_MODE_1;
    for (unsigned int c = first; c <= last; c++) {
        unsigned int i = fetched_index(c);
        uint8_t code = vicii.matrix_line[i];
        uint8_t d = text_or_bitmap(c, bitmap, true, 0x3f) & shift_mask();
        uint8_t *p = column_ptr(c);
        unsigned int k = code >> 6;
        // The background painted earlier is right only for codes below 0x40. Code 0x85 is
        // character 5 on ext_background_color[1], so its 8 pixels are filled first.
        if (k != 0) {
            std::memset(p, vicii.ext_background_color[k - 1] & 15, 8);
        }
        hires8_foreground(p, vicii.color_line[i], d);
        set_mask(c, d);
    }
}

void vicii_draw_fg_illegal_text(unsigned int first, unsigned int last)
{
    for (unsigned int c = first; c <= last; c++) {
        unsigned int i = fetched_index(c);
        uint8_t d = char_data(vicii.matrix_line[i] & 0x3f);
        // The mask follows the colour's multicolour bit although nothing but black is seen.
        set_mask(c, (vicii.color_line[i] & 8) ? vicii_draw_mc_msk[d] : d);
    }
    fill_black(first, last);
}

void vicii_draw_fg_illegal_bitmap_1(unsigned int first, unsigned int last)
{
    for (unsigned int c = first; c <= last; c++) {
        set_mask(c, bitmap_data_illegal(bitmap_addr(c)));
    }
    fill_black(first, last);
}

void vicii_draw_fg_illegal_bitmap_2(unsigned int first, unsigned int last)
{
    for (unsigned int c = first; c <= last; c++) {
        // Pairs count here, not single bits: a pair of 2 or 3 sets both mask bits.
        set_mask(c, vicii_draw_mc_msk[bitmap_data_illegal(bitmap_addr(c))]);
    }
    fill_black(first, last);
}

// Idle state in a range: the idle byte as hires pixels of colour 0.
void vicii_draw_fg_idle(unsigned int first, unsigned int last)
{
    // While blanking is on the idle byte counts as 0, which leaves the background untouched and
    // the masks empty.
    uint8_t d = vicii.raster.blank_enabled ? 0 : (uint8_t)vicii.idle_data;
    d &= shift_mask();
    for (unsigned int c = first; c <= last; c++) {
        hires8_foreground(column_ptr(c), 0, d);
        set_mask(c, d);
    }
}
