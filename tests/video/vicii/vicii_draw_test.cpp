// VIC-II line renderers: a small character set, bitmap and matrix set up per
// case, and the pixels and foreground mask of the drawn columns checked
// against what each display mode must show.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "video/vicii/vicii-draw.h"
#include "video/vicii/viciitypes.h"

namespace {

constexpr int kLeft = 32;       // left border width, first pixel of the display window
// Colour the line buffer is filled with before a draw. No colour set up by the fixture or by a
// case is 14, so an 'e' in an expected string means that the renderer did not write that pixel.
constexpr uint8_t kUntouched = 14;

// Backing store for what the chip state points at: 256 characters of 8 bytes and the two 4 KB
// halves of a bitmap. It starts zeroed, so a byte that a case does not set draws as clear bits.
// The global vicii keeps raw pointers into it, so it has to live as long as lines are drawn.
struct Memory {
    std::array<uint8_t, 2048> chargen{};
    std::array<uint8_t, 4096> bitmap_low{};
    std::array<uint8_t, 4096> bitmap_high{};
};

// Fixture around the global vicii, which the renderers read their state from. prepare() builds a
// blank chip whose pointers lead into this object's members; a test then sets registers and
// memory, calls a function from the mode table, and reads the result back with column() and
// mask().
class ViciiDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole global is copied before prepare() wipes it. TearDown() copies it back, which
        // also removes the pointers into mem, geometry, modes and line before those members are
        // destroyed.
        saved = std::make_unique<vicii_t>(vicii);
        prepare();
    }

    void TearDown() override
    {
        vicii = *saved;
    }

    // A fresh chip state and memory for each case.
    void prepare()
    {
        // Zeroing gives video mode 0, no scroll, no blanking, and empty matrix and colour lines,
        // so a case has to set just what differs from that.
        std::memset((void *)&vicii, 0, sizeof(vicii));
        mem = std::make_unique<Memory>();
        // 32 + 320 + 32 = 384 pixels, so the last pixel of the line is 383, the end used by the
        // background test.
        geometry.screen_width = kLeft + 320 + 32;
        geometry.gfx_position_x = kLeft;
        geometry.gfx_width = 320;
        geometry.text_width = 40;
        modes.num_modes = VICII_NUM_VMODES;
        // The table starts with null entries. vicii_draw_init() at the end fills it in, so the
        // chip must already point to modes, and modes to defs, when that call is made.
        modes.modes = defs.data();
        modes.idle_mode = VICII_IDLE_MODE;
        // The line proper starts 100 bytes into the buffer and takes 384, which leaves 100 bytes
        // before it and 116 after it for pixels drawn beyond the ends. The draw pointer below is
        // taken after this assign, because an assign may move the storage.
        line.assign(600, kUntouched);

        vicii.left_border_width = kLeft;
        vicii.chargen_ptr = mem->chargen.data();
        vicii.bitmap_low_ptr = mem->bitmap_low.data();
        vicii.bitmap_high_ptr = mem->bitmap_high.data();
        vicii.ext_background_color[0] = 10;
        vicii.ext_background_color[1] = 11;
        vicii.ext_background_color[2] = 12;
        vicii.raster.geometry = &geometry;
        vicii.raster.modes = &modes;
        vicii.raster.draw_buffer_ptr = line.data() + 100;
        // Pixel row 3 of a character cell is the one drawn, which is why the pattern bytes in the
        // cases sit at offset 8 * n + 3.
        vicii.raster.ycounter = 3;
        vicii.raster.background_color = 6;
        vicii.raster.idle_background_color = 7;
        vicii.raster.xsmooth_color = 9;
        // No mode has this number, so a case draws from its own mode's data unless it sets a
        // previous mode. The foreground cases that do set one check the column drawn right after a
        // mode change, where the previous mode still decides which byte is fetched.
        vicii.raster.last_video_mode = -1;

        // Row 3 of a few characters.
        mem->chargen[1 * 8 + 3] = 0xa5;     // 1010 0101
        mem->chargen[2 * 8 + 3] = 0x1b;     // pairs 0 1 2 3
        mem->chargen[3 * 8 + 3] = 0xff;
        vicii_draw_init();
    }

    const raster_mode_def_t &mode(unsigned int m) const
    {
        return modes.modes[m];
    }

    // Pixels 0-7 of column c as hex digits.
    std::string column(unsigned int c) const
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        // The column position includes the X scroll, so a test with a scroll of 3 still reads
        // whole cells: column 0 then starts at pixel 35 of the line.
        const uint8_t *p = vicii.raster.draw_buffer_ptr + kLeft + vicii.raster.xsmooth + 8 * c;
        for (int i = 0; i < 8; i++) {
            s += digits[p[i] & 15];
        }
        return s;
    }

    uint8_t mask(unsigned int c) const
    {
        // The foreground mask has one byte per column, its top bit being the leftmost pixel.
        // Column 0 is at index 25, so indices 24 and 65 are the neighbours of a forty-column line.
        return vicii.raster.gfx_msk[25 + c];
    }

    std::unique_ptr<vicii_t> saved;
    std::unique_ptr<Memory> mem;
    raster_geometry_t geometry{};
    std::array<raster_mode_def_t, VICII_NUM_VMODES> defs{};
    raster_modes_t modes{};
    std::vector<uint8_t> line;
};

// One row of a table test. setup runs after prepare(), so it gets the fresh Memory as an argument
// and changes the chip through the global vicii.
struct DrawCase {
    const char *name;
    unsigned int mode;          // mode table entry drawn (19: idle)
    std::function<void(Memory &)> setup;
    const char *pixels;         // column 0
    uint8_t mask;
};

// Expected strings follow from the row-3 byte. Character 1 is $A5, 10100101, so colour 2 on
// background 6 reads 26266262. Character 2 is $1B, pairs 0 1 2 3: background 6, the extra
// backgrounds 10 and 11, then colour $0D without bit 3, which is 5. In multicolour modes the mask
// has both bits set for pairs 2 and 3, so $1B gives $0F.
TEST_F(ViciiDrawTest, WholeLineColumnPerMode)
{
    const DrawCase cases[] = {
        {"standard text", 0, [](Memory &) { vicii.matrix_line[0] = 1; vicii.color_line[0] = 2; },
         "26266262", 0xa5},
        {"multicolour text, colour bit 3 clear draws hires", 1,
         [](Memory &) { vicii.matrix_line[0] = 1; vicii.color_line[0] = 5; }, "56566565", 0xa5},
        {"multicolour text", 1,
         [](Memory &) { vicii.matrix_line[0] = 2; vicii.color_line[0] = 0x0d; }, "66aabb55",
         0x0f},
        {"hires bitmap", 2,
         [](Memory &m) { m.bitmap_low[3] = 0xf0; vicii.matrix_line[0] = 0x27; }, "22227777",
         0xf0},
        {"hires bitmap, second half", 2,
         [](Memory &m) {
             // 512 cells of 8 bytes plus row 3 is $1003, which is offset 3 of the upper half. The
             // lower half holds the opposite pattern at the same offset, so a fetch from the wrong
             // half would swap the two colours.
             vicii.row_base_counter = 512;  // address $1003
             m.bitmap_low[3] = 0xf0;
             m.bitmap_high[3] = 0x0f;
             vicii.matrix_line[0] = 0x27;
         },
         "77772222", 0x0f},
        {"multicolour bitmap", 3,
         [](Memory &m) {
             // Pairs 0 1 2 3 take the background 6, the matrix byte's high nibble 4, its low
             // nibble 5 and the colour line's 9.
             m.bitmap_low[3] = 0x1b;
             vicii.matrix_line[0] = 0x45;
             vicii.color_line[0] = 9;
         },
         "66445599", 0x0f},
        {"extended colour, background 0", 4,
         [](Memory &) { vicii.matrix_line[0] = 0x01; vicii.color_line[0] = 2; }, "26266262",
         0xa5},
        {"extended colour, background 2", 4,
         [](Memory &) { vicii.matrix_line[0] = 0x81; vicii.color_line[0] = 2; }, "2b2bb2b2",
         0xa5},
        {"illegal text", 5,
         [](Memory &) { vicii.matrix_line[0] = 0x41; vicii.color_line[0] = 2; }, "00000000",
         0xa5},
        {"illegal text, multicolour mask", 5,
         [](Memory &) { vicii.matrix_line[0] = 0x41; vicii.color_line[0] = 0x0a; }, "00000000",
         0xf0},
        {"illegal bitmap 1 reads address AND $9FF", 6,
         [](Memory &m) {
             // 64 * 8 + 3 = $203, and $203 AND $9FF = $003. The $FF at $203 is a decoy: the pixels
             // are black either way, so the mask alone tells which byte was fetched.
             vicii.row_base_counter = 64;   // address $203
             m.bitmap_low[3] = 0x81;
             m.bitmap_low[0x203] = 0xff;
         },
         "00000000", 0x81},
        {"illegal bitmap 2", 7,
         [](Memory &m) {
             vicii.row_base_counter = 64;
             m.bitmap_low[3] = 0x1b;
         },
         "00000000", 0x0f},
        {"idle, text mode", 19,
         [](Memory &) { vicii.raster.video_mode = 0; vicii.idle_data = 0x81; }, "07777770",
         0x81},
        {"idle, multicolour bitmap: pairs over the background", 19,
         [](Memory &) { vicii.raster.video_mode = 3; vicii.idle_data = 0x1b; }, "66000000",
         0x0f},
        {"idle, hires bitmap", 19,
         [](Memory &) { vicii.raster.video_mode = 2; vicii.idle_data = 0x1b; }, "00000000",
         0x1b},
        {"idle, illegal multicolour bitmap", 19,
         [](Memory &) { vicii.raster.video_mode = 7; vicii.idle_data = 0x1b; }, "00000000",
         0x0f},
        {"idle, vertical blank: byte counts as 0", 19,
         [](Memory &) {
             vicii.raster.video_mode = 0;
             vicii.idle_data = 0xff;
             vicii.raster.blank_enabled = 1;
         },
         "77777777", 0x00},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A case leaves its registers and memory behind, so the state is rebuilt before the next
        // setup.
        prepare();
        c.setup(*mem);
        mode(c.mode).draw_line();
        EXPECT_EQ(column(0), c.pixels);
        EXPECT_EQ(mask(0), c.mask);
    }
}

TEST_F(ViciiDrawTest, WholeLineCoversFortyColumnsAtTheXScroll)
{
    // Character 1 has both its outermost pixels set, so the first and last pixel of the forty
    // columns, 35 and 354, are in the text colour and the edges show exactly against the untouched
    // pixels beside them.
    vicii.raster.xsmooth = 3;
    std::memset(vicii.matrix_line, 1, sizeof(vicii.matrix_line));
    std::memset(vicii.color_line, 2, sizeof(vicii.color_line));
    mode(0).draw_line();
    const uint8_t *p = vicii.raster.draw_buffer_ptr;
    EXPECT_EQ(p[kLeft + 2], kUntouched);
    EXPECT_EQ(p[kLeft + 3], 2);
    EXPECT_EQ(p[kLeft + 3 + 319], 2);
    EXPECT_EQ(p[kLeft + 3 + 320], kUntouched);
    EXPECT_EQ(column(39), "26266262");
    EXPECT_EQ(vicii.raster.gfx_msk[24], 0);
    EXPECT_EQ(mask(0), 0xa5);
    EXPECT_EQ(mask(39), 0xa5);
    EXPECT_EQ(vicii.raster.gfx_msk[25 + 40], 0);
}

TEST_F(ViciiDrawTest, BitmapAddressFollowsColumnAndRowBase)
{
    vicii.row_base_counter = 40;
    // Cell 45 is row base 40 plus column 5, byte 363. Column 4 has a zero bitmap byte and a zero
    // matrix byte, so it is drawn in colour 0 and not left untouched.
    mem->bitmap_low[8 * (40 + 5) + 3] = 0xff;
    vicii.matrix_line[5] = 0x30;
    mode(2).draw_line();
    EXPECT_EQ(column(5), "33333333");
    EXPECT_EQ(column(4), "00000000");
}

// The foreground pass runs here without a background pass before it, so pixels that it leaves to
// the background show as 'e'. An X scroll cut of n moves the cell's data n pixels to the left: $FF
// cut by 3 gives five set pixels and the mask $F8.
TEST_F(ViciiDrawTest, ForegroundOfAColumnRangePerMode)
{
    const DrawCase cases[] = {
        {"standard text, x scroll cut 3", 0,
         [](Memory &) {
             vicii.matrix_line[2] = 3;
             vicii.color_line[2] = 2;
             vicii.raster.xsmooth_shift_right = 3;
         },
         "22222eee", 0xf8},
        {"standard text after hires bitmap shows bitmap data", 0,
         [](Memory &m) {
             // The fetch still follows the bitmap mode while the colour comes from text mode: byte
             // $F0 in colour 2. Character 3 is solid, so a fetch from the character set would give
             // eight set pixels instead of four.
             vicii.raster.last_video_mode = 2;
             m.bitmap_low[8 * 2 + 3] = 0xf0;
             vicii.matrix_line[2] = 3;
             vicii.color_line[2] = 2;
         },
         "2222eeee", 0xf0},
        {"standard text after extended colour uses the low 6 bits", 0,
         [](Memory &) {
             vicii.raster.last_video_mode = 4;
             vicii.matrix_line[2] = 0x41;
             vicii.color_line[2] = 2;
         },
         "2e2ee2e2", 0xa5},
        {"multicolour text, x scroll cut repeats the first pixel", 1,
         [](Memory &) {
             vicii.matrix_line[2] = 3;
             vicii.color_line[2] = 0x0d;
             vicii.raster.xsmooth_shift_right = 2;
         },
         "555555ee", 0xfc},
        {"multicolour text leaves pair 0 alone", 1,
         [](Memory &) { vicii.matrix_line[2] = 2; vicii.color_line[2] = 0x0d; }, "eeaabb55",
         0x0f},
        {"multicolour text, hires column cut", 1,
         [](Memory &) {
             vicii.matrix_line[2] = 3;
             vicii.color_line[2] = 5;
             vicii.raster.xsmooth_shift_right = 3;
         },
         "55555eee", 0xf8},
        {"hires bitmap after standard text shows characters in matrix colours", 2,
         [](Memory &) { vicii.raster.last_video_mode = 0; vicii.matrix_line[2] = 0x01; },
         "01011010", 0xa5},
        {"hires bitmap", 2,
         [](Memory &m) { m.bitmap_low[8 * 2 + 3] = 0xf0; vicii.matrix_line[2] = 0x27; },
         "22227777", 0xf0},
        {"hires bitmap after illegal bitmap clears address bits 9 and 10", 2,
         [](Memory &m) {
             vicii.raster.last_video_mode = 6;
             // (62 + 2) * 8 + 3 = $203. The previous mode still forces bits 9 and 10 low, so the
             // byte comes from $003, and the $FF at $203 must not appear.
             vicii.row_base_counter = 62;   // column 2: address $203
             m.bitmap_low[3] = 0x0f;
             m.bitmap_low[0x203] = 0xff;
             vicii.matrix_line[2] = 0x27;
         },
         "77772222", 0x0f},
        {"multicolour bitmap", 3,
         [](Memory &m) {
             m.bitmap_low[8 * 2 + 3] = 0x1b;
             vicii.matrix_line[2] = 0x45;
             vicii.color_line[2] = 9;
         },
         "ee445599", 0x0f},
        {"multicolour bitmap after multicolour text shows character data", 3,
         [](Memory &m) {
             // The matrix byte picks a character here and supplies the colours as well. $C0 is one
             // pair 3 followed by three pairs 0, so two pixels take colour 9 and the rest stay as
             // they were.
             vicii.raster.last_video_mode = 1;
             m.chargen[0x45 * 8 + 3] = 0xc0;
             vicii.matrix_line[2] = 0x45;
             vicii.color_line[2] = 9;
         },
         "99eeeeee", 0xc0},
        {"multicolour bitmap, x scroll cut", 3,
         [](Memory &m) {
             m.bitmap_low[8 * 2 + 3] = 0xff;
             vicii.matrix_line[2] = 0x45;
             vicii.color_line[2] = 9;
             vicii.raster.xsmooth_shift_right = 2;
         },
         "999999ee", 0xfc},
        {"extended colour paints the cell background first", 4,
         [](Memory &) { vicii.matrix_line[2] = 0xc1; vicii.color_line[2] = 2; }, "2c2cc2c2",
         0xa5},
        {"extended colour with background 0 keeps the background", 4,
         [](Memory &) { vicii.matrix_line[2] = 0x01; vicii.color_line[2] = 2; }, "2e2ee2e2",
         0xa5},
        {"extended colour after illegal bitmap shows bitmap data", 4,
         [](Memory &m) {
             vicii.raster.last_video_mode = 6;
             vicii.row_base_counter = 62;
             m.bitmap_low[3] = 0x0f;
             vicii.matrix_line[2] = 0x01;
             vicii.color_line[2] = 2;
         },
         "eeee2222", 0x0f},
        {"illegal text", 5,
         [](Memory &) { vicii.matrix_line[2] = 0x41; vicii.color_line[2] = 0x08; }, "00000000",
         0xf0},
        {"illegal bitmap 1", 6, [](Memory &m) { m.bitmap_low[8 * 2 + 3] = 0x81; }, "00000000",
         0x81},
        {"illegal bitmap 2", 7, [](Memory &m) { m.bitmap_low[8 * 2 + 3] = 0x1b; }, "00000000",
         0x0f},
        {"idle range in multicolour bitmap draws hires colour 0", 19,
         [](Memory &) { vicii.raster.video_mode = 3; vicii.idle_data = 0x40; }, "e0eeeeee",
         0x40},
        {"idle range, x scroll cut", 19,
         [](Memory &) { vicii.idle_data = 0xff; vicii.raster.xsmooth_shift_right = 1; },
         "0000000e", 0xfe},
        {"idle range in vertical blank", 19,
         [](Memory &) { vicii.idle_data = 0xff; vicii.raster.blank_enabled = 1; }, "eeeeeeee",
         0x00},
        {"late fetch: columns read the matrix at column minus buf_offset", 0,
         [](Memory &) {
             // With an offset of 2, column 2 takes entry 0 of the matrix and colour lines. Entry 2
             // holds a solid character in another colour, to show up if the offset were ignored.
             vicii.buf_offset = 2;
             vicii.matrix_line[0] = 1;
             vicii.color_line[0] = 2;
             vicii.matrix_line[2] = 3;
             vicii.color_line[2] = 4;
         },
         "2e2ee2e2", 0xa5},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        prepare();
        c.setup(*mem);
        mode(c.mode).draw_foreground(2, 3);
        EXPECT_EQ(column(2), c.pixels);
        EXPECT_EQ(mask(2), c.mask);
        EXPECT_EQ(column(1), "eeeeeeee");   // outside the range
        EXPECT_EQ(column(4), "eeeeeeee");
    }
}

TEST_F(ViciiDrawTest, BackgroundFillsXScrollColourOutsideTheGraphics)
{
    vicii.raster.xsmooth = 2;
    // Both ends of the range are inclusive: pixel 383 is drawn and 384 is not. The scrolled window
    // covers pixels 34 to 353, and what lies on either side of it takes the X scroll colour 9.
    mode(0).draw_background(0, 383);
    const uint8_t *p = vicii.raster.draw_buffer_ptr;
    EXPECT_EQ(p[kLeft + 1], 9);
    EXPECT_EQ(p[kLeft + 2], 6);
    EXPECT_EQ(p[kLeft + 2 + 319], 6);
    EXPECT_EQ(p[kLeft + 2 + 320], 9);
    EXPECT_EQ(p[383], 9);
    EXPECT_EQ(p[384], kUntouched);

    // The background function looks at raster.video_mode for its colour, so the mode has to be set
    // in the chip as well as picked from the table.
    vicii.raster.video_mode = VICII_ILLEGAL_BITMAP_MODE_1;
    mode(6).draw_background(40, 50);
    EXPECT_EQ(p[45], 0);    // the illegal modes' background is black
}

TEST_F(ViciiDrawTest, BackgroundStripOfARisingXScroll)
{
    struct StripCase {
        unsigned int video_mode;
        uint8_t matrix;
        uint8_t expected;
    };
    const StripCase cases[] = {
        {VICII_EXTENDED_TEXT_MODE, 0x81, 11},   // background register 2
        {VICII_EXTENDED_TEXT_MODE, 0x01, 6},
        {VICII_HIRES_BITMAP_MODE, 0x3d, 13},    // low nibble of the matrix byte
        {VICII_ILLEGAL_TEXT_MODE, 0x81, 0},
        {VICII_NORMAL_TEXT_MODE, 0x81, 6},
    };
    for (const StripCase &c : cases) {
        SCOPED_TRACE(c.video_mode);
        prepare();
        vicii.raster.video_mode = c.video_mode;
        // The range drawn starts at the left edge of column 2. The strip is the first three pixels
        // of column 3, p[8] to p[10], filled with the cell background of column 2: matrix $81 has
        // top bits 10, which select the second extra background, 11. Drawing resets the shift, so
        // it serves one strip.
        vicii.raster.xsmooth_shift_left = 3;
        vicii.matrix_line[2] = c.matrix;
        unsigned int background = c.video_mode == VICII_ILLEGAL_TEXT_MODE ? 0 : 6;
        mode(c.video_mode).draw_background(kLeft + 16, kLeft + 40);
        const uint8_t *p = vicii.raster.draw_buffer_ptr + kLeft + 16;
        EXPECT_EQ(p[7], background);
        EXPECT_EQ(p[8], c.expected);
        EXPECT_EQ(p[10], c.expected);
        EXPECT_EQ(p[11], background);
        EXPECT_EQ(vicii.raster.xsmooth_shift_left, 0);
    }

    // Outside the display window no strip is drawn, but the shift is used up.
    vicii.raster.xsmooth_shift_left = 3;
    mode(0).draw_background(0, 20);
    EXPECT_EQ(vicii.raster.draw_buffer_ptr[8], 9);
    EXPECT_EQ(vicii.raster.xsmooth_shift_left, 0);
}

TEST_F(ViciiDrawTest, IdleBackgroundIsTheIdleColour)
{
    // The idle entry has its own background function: it fills pixels 10 to 20, both included,
    // with the idle colour 7 where the other modes use 6.
    mode(VICII_IDLE_MODE).draw_background(10, 20);
    EXPECT_EQ(vicii.raster.draw_buffer_ptr[9], kUntouched);
    EXPECT_EQ(vicii.raster.draw_buffer_ptr[10], 7);
    EXPECT_EQ(vicii.raster.draw_buffer_ptr[20], 7);
    EXPECT_EQ(vicii.raster.draw_buffer_ptr[21], kUntouched);
}

TEST_F(ViciiDrawTest, ModeTableHasModes0To7AndIdle)
{
    for (unsigned int m = 0; m < VICII_NUM_VMODES; m++) {
        bool installed = m <= 7 || m == VICII_IDLE_MODE;
        SCOPED_TRACE(m);
        EXPECT_EQ(mode(m).draw_line != nullptr, installed);
        EXPECT_EQ(mode(m).draw_background != nullptr, installed);
        EXPECT_EQ(mode(m).draw_foreground != nullptr, installed);
    }
    // Modes 0 and 7 share one background function, which tells them apart by raster.video_mode.
    EXPECT_EQ(mode(0).draw_background, mode(7).draw_background);
    EXPECT_NE(mode(0).draw_background, mode(VICII_IDLE_MODE).draw_background);
}

}  // namespace
