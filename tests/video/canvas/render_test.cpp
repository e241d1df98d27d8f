// Renderers: tiny draw buffers rendered through each renderer, checked pixel
// by pixel against the palette values and the CRT formulas.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "framework/core/lib.h"
#include "video/canvas/render.h"
#include "video/canvas/video_internal.h"
#include "video_test_support.h"

namespace {

using video_test::DrawBuffer;
using video_test::Frame;

// A Frame pixel still holding this was not written by the renderer. Its top byte is 0xde, so it
// matches neither the plain palette values (0x1000 to 0x10ff) nor a CRT pixel, whose top byte is
// 0xff.
constexpr uint32_t untouched = 0xdeadbeef;

// Packs the components as SetUp lays out the table bits: red in the low byte, blue in bits 16 to
// 23, alpha full. The arguments are not masked, so they must be 0 to 255; rgb(127, 127, 127) is
// 0xff7f7f7f.
uint32_t rgb(int r, int g, int b)
{
    return 0xff000000u | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(g) << 8
           | static_cast<uint32_t>(r);
}

int red_of(uint32_t pixel)
{
    return static_cast<int>(pixel & 0xff);
}

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The zeroed allocation leaves every setting not assigned below at 0, for instance the
        // filter and double scan.
        config_ = static_cast<video_render_config_t *>(lib_calloc(1, sizeof *config_));
        for (unsigned int v = 0; v < 256; v++) {
            video_render_set_component_bits(&config_->tables, v, v, v << 8, v << 16);
            // The plain renderers output these values and the CRT renderers the component bits, so
            // a pixel tells both which path drew it and which colour index was read.
            config_->tables.pixel_values[v] = 0x1000 + v;
        }
        video_render_set_alpha_bits(&config_->tables, 0xff000000u);
        config_->brightness = 1000;
        config_->contrast = 1000;
        config_->gamma = 1000;
        config_->scanline_shade = 1000;
        config_->oddline_offset = 1000;
        config_->target_readable = 1;
        // Must come last: the gamma tables are built from the component bits, the alpha bits and
        // the settings above, and a later change to one of those needs another rebuild.
        video_render_rebuild_gamma(config_);
    }
    void TearDown() override { lib_free(config_); }

    // A PAL colour: luma 0-256 (no blur) and its chroma on even and odd lines.
    void pal_colour(int index, int luma, int cb, int cr)
    {
        // 255 is the full centre weight with no blur. Luma 128 therefore comes out as 128 x 255 /
        // 256 = 127.5, seen as component 127.
        config_->tables.y_centre[index] = luma * 256 * 255;
        config_->tables.y_neighbour[index] = 0;
        // Even and odd lines get equal chroma, so a difference between them in a test can come
        // only from the odd-line offset.
        config_->tables.cb[index] = config_->tables.cb_odd[index] = cb;
        config_->tables.cr[index] = config_->tables.cr_odd[index] = cr;
    }
    // An NTSC colour: luma with the blur weight w and its chroma.
    void ntsc_colour(int index, int luma, int w, int cb, int cr)
    {
        // The centre weight and two neighbours of weight w add up to 255, so a flat area keeps its
        // brightness for any w: with w = 16 it is 223 + 16 + 16. The scale is 128 here against 256
        // for PAL.
        config_->tables.y_centre[index] = luma * 128 * (255 - 2 * w);
        config_->tables.y_neighbour[index] = luma * 128 * w;
        config_->tables.cb[index] = cb;
        config_->tables.cr[index] = cr;
    }

    video_render_config_t *config_ = nullptr;
};

TEST_F(Render, Plain1x1CopiesPixelValuesOfTheRectangle)
{
    DrawBuffer src(8, 4);
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 8; x++) {
            // Every source pixel has its own colour, 0 to 31, so a shift by one column or row
            // changes the result.
            src.at(x, y) = static_cast<uint8_t>(y * 8 + x);
        }
    }
    Frame out(6, 4);
    // A 4 x 2 rectangle goes from source (2, 1) to target (1, 1), leaving a border of the frame on
    // every side that must stay as it was.
    render_plain_1x1(config_, src.pixels(), out.bytes(), 4, 2, 2, 1, 1, 1, src.width,
                     out.pitch());
    for (int y = 0; y < 4; y++) {
        for (int x = 0; x < 6; x++) {
            bool inside = x >= 1 && x < 5 && y >= 1 && y < 3;
            // Target x is source x minus 1 while y is the same in both. Target (1, 1) shows source
            // (2, 1), colour 8 + 2 = 10, as 0x100a.
            uint32_t want = inside ? 0x1000u + (y * 8 + x + 1) : untouched;
            EXPECT_EQ(out.at(x, y), want) << x << "," << y;
        }
    }
}

TEST_F(Render, Plain2x2DoublesPixelsAndBlanksOrRepeatsRows)
{
    // The expected pixels below depend on doublescan but not on target_readable: a renderer may
    // read back its target or not, and the picture has to be the same.
    struct Case {
        int doublescan;
        int target_readable;
    } cases[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    DrawBuffer src(4, 3);
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 4; x++) {
            // Colours start at 1 so that no shown pixel equals the 0x1000 of a blank row, which is
            // colour 0.
            src.at(x, y) = static_cast<uint8_t>(1 + y * 4 + x);
        }
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "doublescan " << c.doublescan << " readable "
                                        << c.target_readable);
        config_->target_readable = c.target_readable;
        Frame out(8, 6);
        render_plain_2x2(config_, src.pixels(), out.bytes(), 8, 6, 0, 0, 0, 0, src.width,
                         out.pitch(), c.doublescan);
        for (int k = 0; k < 6; k++) {
            for (int i = 0; i < 8; i++) {
                uint32_t shown = 0x1000u + src.at(i / 2, k / 2);
                // Even rows carry the source line. Odd rows repeat it with double scan and are
                // otherwise filled with colour 0, not left unwritten.
                uint32_t want = (k % 2 == 0 || c.doublescan) ? shown : 0x1000u;
                EXPECT_EQ(out.at(i, k), want) << i << "," << k;
            }
        }
    }
}

TEST_F(Render, Scale2xKeepsIsolatedPixelsAndSmoothsDiagonals)
{
    DrawBuffer dot(8, 8);
    dot.at(3, 3) = 1;
    Frame out(16, 16);
    // The rectangle starts at source (2, 2) and target (4, 4), so the dot at source (3, 3) lands
    // at 4 + 2 x (3 - 2) = 6, covering columns and rows 6 and 7.
    render_scale2x(config_, dot.pixels(), out.bytes(), 8, 8, 2, 2, 4, 4, dot.width,
                   out.pitch());
    for (int k = 4; k < 12; k++) {
        for (int i = 4; i < 12; i++) {
            bool block = i >= 6 && i < 8 && k >= 6 && k < 8;
            EXPECT_EQ(out.at(i, k), 0x1000u + (block ? 1 : 0)) << i << "," << k;
        }
    }

    // Colour 1 where x + y < 6: a staircase edge running down to the left.
    DrawBuffer stairs(8, 8);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
            stairs.at(x, y) = x + y < 6 ? 1 : 0;
        }
    }
    Frame s(16, 16);
    // Source (x, y) becomes the 2 x 2 block at (2(x - 2), 2(y - 2)): source (3, 3) is the block at
    // (2, 2) and source (2, 3) the one at (0, 2).
    render_scale2x(config_, stairs.pixels(), s.bytes(), 8, 8, 2, 2, 0, 0, stairs.width,
                   s.pitch());
    // Source (3, 3) is background with colour above and to the left: its top
    // left quarter fills in; its other quarters stay background.
    EXPECT_EQ(s.at(2, 2), 0x1001u);
    EXPECT_EQ(s.at(3, 2), 0x1000u);
    EXPECT_EQ(s.at(2, 3), 0x1000u);
    EXPECT_EQ(s.at(3, 3), 0x1000u);
    // Source (2, 3) is colour with background right and below: its bottom right
    // quarter is cut away.
    EXPECT_EQ(s.at(0, 2), 0x1001u);
    EXPECT_EQ(s.at(1, 3), 0x1000u);
}

TEST_F(Render, CrtOfAGreyAreaIsItsLuma)
{
    // Luma 128 without chroma in both models gives component 127.
    pal_colour(1, 128, 0, 0);
    DrawBuffer src(16, 6, 1);
    struct Case {
        const char *name;
        bool pal;
        bool doubled;
    } cases[] = {{"pal 1x1", true, false}, {"ntsc 1x1", false, false},
                 {"pal 2x2", true, true},  {"ntsc 2x2", false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.pal) {
            // Both helpers write the same table entries at different scales, and the cases
            // alternate between the models, so the colour has to be set again for each case.
            pal_colour(1, 128, 0, 0);
        } else {
            ntsc_colour(1, 128, 0, 0, 0);
        }
        Frame out(16, 8);
        if (c.doubled) {
            // Viewport lines 0-5: all scan lines of the rectangle are inside.
            if (c.pal) {
                render_pal_crt_2x2(config_, src.pixels(), out.bytes(), 8, 8, 4, 1, 0, 0,
                                   src.width, out.pitch(), 0, 5);
            } else {
                render_ntsc_crt_2x2(config_, src.pixels(), out.bytes(), 8, 8, 4, 1, 0, 0,
                                    src.width, out.pitch(), 0, 5);
            }
        } else if (c.pal) {
            render_pal_crt_1x1(config_, src.pixels(), out.bytes(), 8, 4, 4, 1, 0, 0, src.width,
                               out.pitch());
        } else {
            render_ntsc_crt_1x1(config_, src.pixels(), out.bytes(), 8, 4, 4, 1, 0, 0, src.width,
                                out.pitch());
        }
        int rows = c.doubled ? 8 : 4;
        for (int y = 0; y < rows; y++) {
            for (int x = 0; x < 8; x++) {
                EXPECT_EQ(out.at(x, y), rgb(127, 127, 127)) << x << "," << y;
            }
            // Column 8 is the first one past the rectangle, so this catches a renderer that writes
            // beyond its width.
            EXPECT_EQ(out.at(8, y), untouched);
        }
    }
}

// At an edge between columns e - 1 and e, chroma mixes over pixels e - 1 to
// e + 1 (the four-pixel window), luma over e - 1 and e (the blur).
TEST_F(Render, CrtEdgeMixesChromaOverFourPixelsAndLumaOverTwo)
{
    const int e = 8;
    DrawBuffer src(24, 3, 1);
    for (int y = 0; y < 3; y++) {
        for (int x = e; x < 24; x++) {
            src.at(x, y) = 2;
        }
    }
    // Each case changes one quantity across the edge and keeps the other equal, so the width of
    // the mixed zone belongs to that quantity alone: columns 7 to 9 for chroma, 7 and 8 for luma.
    struct Case {
        const char *name;
        int luma2;
        int cr2;
        int first_mixed;
        int last_mixed;
    } cases[] = {{"chroma edge", 100, 9000, e - 1, e + 1}, {"luma edge", 180, 0, e - 1, e}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The weight 16 is what makes the luma edge soft. From 100 to 180, column 7 gets (100 x
        // 239 + 180 x 16) / 256 = 104.6 and column 8 gets 174.3, between the flat values 99.6 and
        // 179.3.
        ntsc_colour(1, 100, 16, 0, 0);
        ntsc_colour(2, c.luma2, 16, 0, c.cr2);
        Frame out(24, 1);
        // Source and target both start at column 2, so the edge stays at column 8 and the frame
        // columns can be compared with e directly.
        render_ntsc_crt_1x1(config_, src.pixels(), out.bytes(), 20, 1, 2, 1, 2, 0, src.width,
                            out.pitch());
        // Columns 4 and 18 lie well outside the mixed zone and serve as references for the two
        // flat areas.
        const uint32_t left = out.at(4, 0);
        const uint32_t right = out.at(18, 0);
        // With equal references the comparisons below could not tell the sides apart, so the test
        // stops here.
        ASSERT_NE(left, right);
        for (int x = 2; x < 22; x++) {
            if (x < c.first_mixed) {
                EXPECT_EQ(out.at(x, 0), left) << x;
            } else if (x > c.last_mixed) {
                EXPECT_EQ(out.at(x, 0), right) << x;
            } else {
                EXPECT_NE(out.at(x, 0), left) << x;
                EXPECT_NE(out.at(x, 0), right) << x;
            }
        }
    }
}

TEST_F(Render, PalOddLinesWeighTheirChromaByTheOffset)
{
    // Luma 127.5 and a V sum of 8 x 2560: weight 32 adds 10 to red, 26 adds 8.
    pal_colour(1, 128, 0, 2560);
    DrawBuffer src(8, 4, 1);
    // Red is not proportional to the offset: going from 1000 to 2000 adds 8 where the first 1000
    // gave 10. At 750 the weight 26 gives 127.5 + 8.1 = 135.6, read as 135.
    struct Case {
        int offset;
        int odd_red;
    } cases[] = {{1000, 137}, {750, 135}, {2000, 145}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        // Unlike the scan-line shade, the offset is changed here without rebuilding the gamma
        // tables, so the renderer has to take it up at the call.
        config_->oddline_offset = c.offset;
        Frame out(4, 2);
        render_pal_crt_1x1(config_, src.pixels(), out.bytes(), 4, 2, 2, 2, 0, 0, src.width,
                           out.pitch());
        EXPECT_EQ(red_of(out.at(1, 0)), 137);  // line 2, even
        EXPECT_EQ(red_of(out.at(1, 1)), c.odd_red);
    }
}

TEST_F(Render, PalFirstLineZeroTakesTheLineMemoryFromItself)
{
    pal_colour(0, 0, 0, 0);  // the spare rows above the frame hold colour 0
    pal_colour(1, 128, 1500, 2560);
    DrawBuffer src(8, 4, 1);
    std::fill(src.block.begin(), src.block.begin() + 2 * src.width, 0);
    Frame top(4, 1);
    Frame inner(4, 1);
    render_pal_crt_1x1(config_, src.pixels(), top.bytes(), 4, 1, 2, 0, 0, 0, src.width,
                       top.pitch());
    render_pal_crt_1x1(config_, src.pixels(), inner.bytes(), 4, 1, 2, 2, 0, 0, src.width,
                       inner.pitch());
    EXPECT_EQ(top.pixels, inner.pixels);
}

TEST_F(Render, CrtDoubleSizeScanLines)
{
    pal_colour(1, 128, 0, 0);
    DrawBuffer src(16, 10, 1);
    struct Case {
        const char *name;
        int shade;
        unsigned int first_line;
        unsigned int last_line;
        std::vector<uint32_t> rows;  // per target row
    };
    const uint32_t grey = rgb(127, 127, 127);
    const uint32_t black = rgb(0, 0, 0);
    // 127 x 0.75 is 95.25, and the fraction is dropped.
    const uint32_t half = rgb(95, 95, 95);  // 127 at shade 750
    Case cases[] = {
        // Source lines 2-5: the scan line above line 2 is outside the
        // rectangle, the one above line 6 is its last row.
        {"shade 0", 0, 0, 9, {grey, black, grey, black, grey, black, grey, black}},
        {"shade 750", 750, 0, 9, {grey, half, grey, half, grey, half, grey, half}},
        // First visible line 3: the scan line above it is never written.
        {"first line 3", 0, 3, 9, {grey, untouched, grey, black, grey, black, grey, black}},
        // Last visible line 4: the scan lines above line 5 and below it are
        // not shown.
        {"last line 4", 0, 0, 4, {grey, black, grey, black, grey, untouched, grey, untouched}},
        // Last visible line 5: the last row repeats line 5.
        {"last line 5", 0, 0, 5, {grey, black, grey, black, grey, black, grey, black}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        config_->scanline_shade = c.shade;
        // The shade is worked into the lookup tables, so without this rebuild the case would run
        // with the shade of the one before.
        video_render_rebuild_gamma(config_);
        // The colour is grey, so the delay line type makes no difference and all three renderers
        // must give the same rows.
        for (int model = 0; model < 3; model++) {
            SCOPED_TRACE(model);
            Frame out(8, 8);
            if (model == 0) {
                render_pal_crt_2x2(config_, src.pixels(), out.bytes(), 8, 8, 4, 2, 0, 0,
                                   src.width, out.pitch(), c.first_line, c.last_line);
            } else if (model == 1) {
                render_pal_crt_2x2_u_only(config_, src.pixels(), out.bytes(), 8, 8, 4, 2, 0, 0,
                                          src.width, out.pitch(), c.first_line, c.last_line);
            } else {
                ntsc_colour(1, 128, 0, 0, 0);
                render_ntsc_crt_2x2(config_, src.pixels(), out.bytes(), 8, 8, 4, 2, 0, 0,
                                    src.width, out.pitch(), c.first_line, c.last_line);
                // Puts the PAL scale back, since the NTSC helper overwrote the same entries and
                // the next case starts with a PAL renderer.
                pal_colour(1, 128, 0, 0);
            }
            for (int y = 0; y < 8; y++) {
                for (int x = 0; x < 8; x++) {
                    EXPECT_EQ(out.at(x, y), c.rows[y]) << x << "," << y;
                }
            }
        }
    }
}

// The PAL delay line averages the chroma with the line above; the U-only
// type leaves V to the current line.
TEST_F(Render, PalDelayLineTypes)
{
    pal_colour(1, 128, 0, 0);
    pal_colour(2, 128, 0, 2560);
    DrawBuffer src(12, 6, 1);
    for (int x = 0; x < 12; x++) {
        src.at(x, 3) = 2;
    }
    struct Case {
        const char *name;
        bool u_only;
        int red;
    } cases[] = {{"normal", false, 132}, {"U only", true, 137}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Frame out(8, 2);
        if (c.u_only) {
            render_pal_crt_2x2_u_only(config_, src.pixels(), out.bytes(), 8, 2, 4, 3, 0, 0,
                                      src.width, out.pitch(), 0, 5);
        } else {
            render_pal_crt_2x2(config_, src.pixels(), out.bytes(), 8, 2, 4, 3, 0, 0, src.width,
                               out.pitch(), 0, 5);
        }
        EXPECT_EQ(red_of(out.at(0, 0)), c.red);
        EXPECT_EQ(red_of(out.at(1, 0)), c.red);  // the average with an equal neighbour
    }
}

TEST_F(Render, FamilyChoosesTheRendererBySettings)
{
    pal_colour(1, 128, 0, 0);
    DrawBuffer src(8, 4, 1);
    const uint32_t plain = 0x1001;
    const uint32_t crt = rgb(127, 127, 127);
    // In the 1x1 modes row1 is the next source line, in the 2x2 modes the second row of the same
    // line. A flat area looks alike in scale2x and plain double scan, so the scale2x case keeps
    // double_scan at 0, where the plain renderer would leave 0x1000 in row1.
    struct Case {
        const char *name;
        int mode;
        int filter;
        int double_scan;
        int shade;
        uint32_t row0;
        uint32_t row1;
    } cases[] = {
        {"1x1 none", 1, 0, 0, 750, plain, plain},
        {"1x1 crt", 1, 1, 0, 750, crt, crt},
        {"1x1 scale2x is plain", 1, 2, 0, 750, plain, plain},
        {"2x2 none, double scan", 2, 0, 1, 750, plain, plain},
        {"2x2 none, double scan off without shade", 2, 0, 1, 0, plain, 0x1000},
        {"2x2 scale2x", 2, 2, 0, 750, plain, plain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        config_->render_mode = c.mode;
        config_->filter = c.filter;
        config_->double_scan = c.double_scan;
        // The gamma tables are not rebuilt: here the shade matters for the choice of renderer, as
        // shade 0 turns double scan off.
        config_->scanline_shade = c.shade;
        Frame out(4, 2);
        video_render_pal_ntsc_main(config_, src.pixels(), out.bytes(), 4, 2, 2, 1, 0, 0,
                                   src.width, out.pitch(), 1, 0, 3);
        EXPECT_EQ(out.at(0, 0), c.row0);
        EXPECT_EQ(out.at(0, 1), c.row1);
    }
}

}  // namespace
