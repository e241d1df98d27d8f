// VIC-II line renderers: whole-line drawing of the 40 columns, background
// pixels included, for every mode and the idle state.
#include "video/vicii/vicii-draw-internal.h"

using namespace vicii_draw;

namespace {

// Draws a full line in one pass, writing both foreground and background pixels, so nothing needs
// to be painted beforehand. Standard text and hires bitmap build 8 pixels at a time in a 64-bit
// word from compile-time tables, while the other modes go through the shared hires8 and mc8 steps.
// Each function also stores one mask byte per column. Matrix and colour entries are indexed
// directly by column, without the buf_offset that the range renderers apply.
constexpr unsigned int kColumns = VICII_SCREEN_TEXTCOLS;

uint8_t nibble(int value)
{
    return (uint8_t)(value & 15);
}

// Each bit of a byte spread to a whole pixel byte (0xFF when set), bit 7
// leftmost: 8 hires pixels are then background ^ ((fg ^ background) & mask).
struct bit_expand_table_t {
    uint8_t bytes[256][8];
    constexpr bit_expand_table_t() : bytes()
    {
        for (unsigned int v = 0; v < 256; v++) {
            for (unsigned int i = 0; i < 8; i++) {
                // Byte i is the i-th pixel in memory, so 0x81 sets bytes 0 and 7. Rows are copied
                // in and out with memcpy, which keeps the pixel order the same on little and big
                // endian hosts.
                bytes[v][i] = (v & (0x80u >> i)) ? 0xff : 0x00;
            }
        }
    }
};
// Built at compile time, so it does not depend on vicii_draw_init having run. Each 8-byte row
// begins at a multiple of 8.
alignas(8) constexpr bit_expand_table_t bit_expand;

// Multiplying a colour from 0 to 15 by this repeats it in all 8 bytes without a carry between
// them: 5 becomes 0x0505050505050505.
constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// The colour in the low nibble of a byte in all 8 pixel bytes.
struct color_fill_table_t {
    // Has an entry for every byte value, so a colour can index it without being masked first.
    uint64_t fill[256];
    constexpr color_fill_table_t() : fill()
    {
        for (unsigned int v = 0; v < 256; v++) {
            fill[v] = kEveryByte * (v & 15u);
        }
    }
};
constexpr color_fill_table_t color_fill;

uint8_t idle_byte(void)
{
    return vicii.raster.blank_enabled ? 0 : (uint8_t)vicii.idle_data;
}

}  // namespace

void vicii_draw_line_std_text(void)
{
    // The pixel stores are byte stores that may alias the chip state as far
    // as the compiler knows: everything the loop needs is read beforehand.
    const uint64_t bg = kEveryByte * (vicii.raster.background_color & 15u);
    // The row within the character is added once here; the loop then only steps by whole
    // characters of 8 bytes.
    const uint8_t *chars = vicii.chargen_ptr + (vicii.raster.ycounter & 7);
    const uint8_t *matrix = vicii.matrix_line;
    const uint8_t *color = vicii.color_line;
    uint8_t *msk = &vicii.raster.gfx_msk[VICII_GFX_MSK_LEFTBORDER_SIZE];
    uint8_t *p = column_ptr(0);
#pragma GCC unroll 4
    for (unsigned int c = 0; c < kColumns; c++, p += 8) {
        uint8_t d = chars[(unsigned int)matrix[c] * 8];
        uint64_t fg = color_fill.fill[color[c]];
        uint64_t mask;
        std::memcpy(&mask, bit_expand.bytes[d], 8);
        // With foreground 5 and background 6, a mask byte of 0xff gives 6 ^ (5 ^ 6) = 5, and 0x00
        // leaves 6. No branch on the pixel data is needed.
        uint64_t pixels = bg ^ ((fg ^ bg) & mask);
        // A memcpy rather than a 64-bit store through a cast pointer, because xsmooth can put p at
        // any address.
        std::memcpy(p, &pixels, 8);
        msk[c] = d;
    }
}

void vicii_draw_line_mc_text(void)
{
    uint8_t colors[4] = {nibble((int)vicii.raster.background_color),
                         nibble(vicii.ext_background_color[0]),
                         nibble(vicii.ext_background_color[1]), 0};
    for (unsigned int c = 0; c < kColumns; c++) {
        uint8_t d = char_data(vicii.matrix_line[c]);
        uint8_t color = vicii.color_line[c];
        // Bit 3 of the colour switches this column to pairs and leaves only colours 0 to 7 for
        // pair 3. Without it the column is hires, and colors[0] serves as its background.
        if (color & 8) {
            colors[3] = (uint8_t)(color & 7);
            mc8(column_ptr(c), colors, d);
            set_mask(c, vicii_draw_mc_msk[d]);
        } else {
            hires8(column_ptr(c), color, colors[0], d);
            set_mask(c, d);
        }
    }
}

void vicii_draw_line_hires_bitmap(void)
{
    const uint8_t *low = vicii.bitmap_low_ptr;
    const uint8_t *high = vicii.bitmap_high_ptr;
    const unsigned int a0 = bitmap_addr(0);
    const uint8_t *matrix = vicii.matrix_line;
    uint8_t *msk = &vicii.raster.gfx_msk[VICII_GFX_MSK_LEFTBORDER_SIZE];
    uint8_t *p = column_ptr(0);
    for (unsigned int c = 0; c < kColumns; c++, p += 8) {
        unsigned int a = a0 + 8 * c;
        // The half is chosen anew for each column because a line can cross from one to the other:
        // with row_base_counter 480 the address starts at 3840, and column 32 reaches 4096, the
        // start of the high half.
        uint8_t d = ((a & 0x1000) ? high : low)[a & 0xfff];
        uint8_t m = matrix[c];
        // The high nibble of the matrix byte colours the set bits, the low nibble the clear bits.
        uint64_t fg = kEveryByte * (unsigned int)(m >> 4);
        uint64_t bg = kEveryByte * (m & 15u);
        uint64_t mask;
        std::memcpy(&mask, bit_expand.bytes[d], 8);
        uint64_t pixels = bg ^ ((fg ^ bg) & mask);
        std::memcpy(p, &pixels, 8);
        msk[c] = d;
    }
}

void vicii_draw_line_mc_bitmap(void)
{
    // Pair 0 is the same for the whole line; pairs 1 and 2 come from the matrix byte and pair 3
    // from colour memory, so they are renewed in each column.
    uint8_t colors[4] = {nibble((int)vicii.raster.background_color), 0, 0, 0};
    for (unsigned int c = 0; c < kColumns; c++) {
        uint8_t d = bitmap_data(bitmap_addr(c));
        uint8_t m = vicii.matrix_line[c];
        colors[1] = (uint8_t)(m >> 4);
        colors[2] = (uint8_t)(m & 15);
        colors[3] = nibble(vicii.color_line[c]);
        mc8(column_ptr(c), colors, d);
        set_mask(c, vicii_draw_mc_msk[d]);
    }
}

void vicii_draw_line_ext_text(void)
{
    for (unsigned int c = 0; c < kColumns; c++) {
        uint8_t code = vicii.matrix_line[c];
        uint8_t d = char_data(code & 0x3f);
        // The top two code bits pick the background and are therefore removed from the character
        // number: 0xc1 is character 1 on ext_background_color[2], and 0x01 is the same character
        // on the normal background.
        unsigned int k = code >> 6;
        unsigned int background = k != 0 ? (unsigned int)vicii.ext_background_color[k - 1]
                                         : vicii.raster.background_color;
        hires8(column_ptr(c), vicii.color_line[c], background, d);
        set_mask(c, d);
    }
}

// The illegal modes draw black but keep their foreground masks.
void vicii_draw_line_illegal_text(void)
{
    for (unsigned int c = 0; c < kColumns; c++) {
        uint8_t d = char_data(vicii.matrix_line[c] & 0x3f);
        // With both colours 0 the data has no effect on the pixels; it matters only for the mask
        // below.
        hires8(column_ptr(c), 0, 0, d);
        set_mask(c, (vicii.color_line[c] & 8) ? vicii_draw_mc_msk[d] : d);
    }
}

void vicii_draw_line_illegal_bitmap_1(void)
{
    for (unsigned int c = 0; c < kColumns; c++) {
        uint8_t d = bitmap_data_illegal(bitmap_addr(c));
        hires8(column_ptr(c), 0, 0, d);
        set_mask(c, d);
    }
}

void vicii_draw_line_illegal_bitmap_2(void)
{
    for (unsigned int c = 0; c < kColumns; c++) {
        uint8_t d = bitmap_data_illegal(bitmap_addr(c));
        hires8(column_ptr(c), 0, 0, d);
        // The bitmap byte is taken as pairs, so 0x40, a pair of 1, leaves the mask empty while
        // 0x80 sets its two leftmost bits.
        set_mask(c, vicii_draw_mc_msk[d]);
    }
}

// Idle state: the same byte in every column, drawn as the video mode shows it.
void vicii_draw_line_idle(void)
{
    uint8_t d = idle_byte();
    unsigned int mode = vicii.raster.video_mode;
    // The default is one mask bit for each set bit; the two cases that work in pairs replace it.
    // As d is the same in every column, so is the result.
    uint8_t mask = d;
    for (unsigned int c = 0; c < kColumns; c++) {
        uint8_t *p = column_ptr(c);
        switch (mode) {
        case VICII_NORMAL_TEXT_MODE:
        case VICII_MULTICOLOR_TEXT_MODE:
        case VICII_EXTENDED_TEXT_MODE:
            hires8(p, 0, vicii.raster.idle_background_color, d);
            break;
        case VICII_MULTICOLOR_BITMAP_MODE: {
            // Pairs 1 to 3 are all black and pair 0 shows the background: 0x1b draws two
            // background pixels and six black ones, with mask 0x0f.
            const uint8_t colors[4] = {nibble((int)vicii.raster.background_color), 0, 0, 0};
            mc8(p, colors, d);
            mask = vicii_draw_mc_msk[d];
            break;
        }
        case VICII_ILLEGAL_BITMAP_MODE_2:
            hires8(p, 0, 0, d);
            mask = vicii_draw_mc_msk[d];
            break;
        // The remaining modes, hires bitmap among them, show black whatever the idle byte is.
        default:
            hires8(p, 0, 0, d);
            break;
        }
        set_mask(c, mask);
    }
}
