// Raster engine driven by a small synthetic chip: a 48-pixel line with an
// 8-pixel border each side, four 8-pixel character columns, and drawing modes
// that paint recognisable colours and record how they were called.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/vsync.h"
#include "framework/core/vsync_internal.h"
#include "framework/snapshot/snapshot.h"
#include "framework/settings/cmdline.h"
#include "support/test_support.h"
#include "video/video_test_support.h"
#include "video/raster/raster.h"
#include "video/output/screenshot.h"

namespace {

constexpr unsigned int kWidth = 48;
constexpr unsigned int kHeight = 8;
constexpr unsigned int kGfxX = 8;
constexpr unsigned int kGfxWidth = 32;
constexpr unsigned int kExtra = 8;

raster_t *chip;     // the raster the synthetic modes draw into

// Synthetic chip state the changes write to.
int fg_color;
int sprite_value;

struct ForegroundCall {
    unsigned int first, last;
    int shift_right;
    int fg;
};
std::vector<ForegroundCall> fg_calls;

struct SpriteCall {
    int first, last;
    bool zero_mask;
    int value;
};
std::vector<SpriteCall> sprite_calls;

struct SpriteDraw {
    uint8_t *line;
    uint8_t *mask;
};
std::vector<SpriteDraw> sprite_draws;

void fill(unsigned int first, unsigned int last, unsigned int color)
{
    for (unsigned int x = first; x <= last; x++) {
        chip->draw_buffer_ptr[x] = (uint8_t)color;
    }
}

// Mode 0: the gfx area in colour 9; backgrounds in the background colour;
// the foreground puts fg_color on the first pixel of each column.
void test_draw_line(void)
{
    fill(kGfxX + chip->xsmooth, kGfxX + chip->xsmooth + kGfxWidth - 1, 9);
}

void test_draw_background(unsigned int first, unsigned int last)
{
    fill(first, last, chip->background_color);
}

void test_draw_foreground(unsigned int first, unsigned int last)
{
    fg_calls.push_back({first, last, chip->xsmooth_shift_right, fg_color});
    for (unsigned int c = first; c <= last; c++) {
        chip->draw_buffer_ptr[kGfxX + 8 * c] = (uint8_t)fg_color;
    }
}

// Mode 1 (idle): everything in colour 14; its foreground calls are marked -1.
void idle_draw_line(void)
{
    fill(kGfxX, kGfxX + kGfxWidth - 1, 14);
}

void idle_draw_foreground(unsigned int first, unsigned int last)
{
    fg_calls.push_back({first, last, chip->xsmooth_shift_right, -1});
}

void sprite_partial(uint8_t *line, uint8_t *mask, int first, int last)
{
    (void)line;
    sprite_calls.push_back({first, last, mask == chip->zero_gfx_msk, sprite_value});
}

void sprite_whole(uint8_t *line, uint8_t *mask)
{
    sprite_draws.push_back({line, mask});
}

class RasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config = std::make_unique<video_render_config_t>();
        canvas.render_config = config.get();
        canvas.draw_buffer = &draw_buffer;
        canvas.viewport = &viewport;
        canvas.geometry = &geometry;
        raster.canvas = &canvas;
        status = raster_sprite_status_new(2, 0);
        raster.sprite_status = status;
        ASSERT_EQ(raster_init(&raster, 2), 0);
        raster_modes_set(raster.modes, 0, nullptr, nullptr, test_draw_line,
                         test_draw_background, test_draw_foreground);
        raster_modes_set(raster.modes, 1, nullptr, nullptr, idle_draw_line,
                         test_draw_background, idle_draw_foreground);
        ASSERT_EQ(raster_modes_set_idle_mode(raster.modes, 1), 0);
        set_geometry(1, 6);
        viewport.update_enabled = 0;    // no host to hand frames to
        raster.display_ystart = 2;
        raster.display_ystop = 6;
        raster.display_xstart = kGfxX;
        raster.display_xstop = kGfxX + kGfxWidth;
        raster.border_color = 1;
        raster.background_color = 5;
        raster.xsmooth_color = 5;
        chip = &raster;
        fg_color = 2;
        sprite_value = 0;
        fg_calls.clear();
        sprite_calls.clear();
        sprite_draws.clear();
    }

    void TearDown() override
    {
        lib_free(draw_buffer.allocation[0]);
        lib_free(raster.scratch_line);
        lib_free(raster.changes);
        lib_free(raster.modes->modes);
        lib_free(raster.modes);
        raster_sprite_status_destroy(status);
    }

    void set_geometry(unsigned int first, unsigned int last)
    {
        raster_set_geometry(&raster, kWidth, last - first + 1, kWidth, kHeight, kGfxWidth, 4, 4,
                            1, kGfxX, 2, 0, first, last, kExtra, kExtra);
    }

    // Emulates lines until `line` is the current one, then that line (of
    // frame number `frame`, as the chip counts lines from its clock 0).
    void emulate_line(unsigned int line)
    {
        raster.current_line = line;
        raster.line_number = frame * kHeight + line;
        raster_line_emulate(&raster);
    }

    uint64_t frame = 0;

    const uint8_t *row(unsigned int r) const
    {
        return draw_buffer.pixels + kExtra + (size_t)r * (kExtra + kWidth + kExtra);
    }

    std::string pixels(unsigned int r) const
    {
        static const char digits[] = "0123456789abcdef";
        std::string s;
        for (unsigned int x = 0; x < kWidth; x++) {
            s += digits[row(r)[x] & 15];
        }
        return s;
    }

    std::unique_ptr<video_render_config_t> config;
    video_canvas_t canvas;
    video_draw_buffer_t draw_buffer{};
    video_viewport_t viewport{};
    raster_geometry_t geometry{};
    raster_t raster{};
    raster_sprite_status_t *status = nullptr;
};

TEST_F(RasterTest, InitAndGeometry)
{
    EXPECT_EQ(raster.last_video_mode, -1);
    EXPECT_EQ(canvas.initialized, 1);
    EXPECT_EQ(raster_modes_set_idle_mode(raster.modes, 2), -1);
    raster_modes_set(raster.modes, 2, nullptr, nullptr, idle_draw_line, nullptr, nullptr);
    EXPECT_EQ(raster.modes->num_modes, 2u);     // outside the table: ignored
    EXPECT_EQ(draw_buffer.width, kExtra + kWidth + kExtra);
    EXPECT_EQ(draw_buffer.pitch, draw_buffer.width);
    EXPECT_EQ(draw_buffer.height, kHeight);
    EXPECT_EQ(draw_buffer.pixels, draw_buffer.allocation[0] + 2 * draw_buffer.width);
    EXPECT_EQ(draw_buffer.visible_width, kWidth);
    EXPECT_EQ(draw_buffer.visible_height, 6u);
}

TEST_F(RasterTest, PlainLineHasBorderAndGraphics)
{
    emulate_line(3);
    EXPECT_EQ(pixels(3), "11111111" + std::string(32, '9') + "11111111");
    EXPECT_EQ(raster.current_line, 4u);
    EXPECT_TRUE(sprite_draws.empty());  // the chip has no whole-line sprite drawing
}

TEST_F(RasterTest, PlainLineFillsXScrollAndOpenBorders)
{
    raster.xsmooth = 3;
    raster.xsmooth_color = 7;
    raster.open_left_border = 1;
    raster.open_right_border = 1;
    emulate_line(3);
    // open sides in the x-scroll colour, the mode's graphics 3 pixels later
    EXPECT_EQ(pixels(3), std::string(11, '7') + std::string(32, '9') + std::string(5, '7'));
    // the right border stays open on the left of the next line only
    EXPECT_EQ(raster.open_left_border, 1);
    EXPECT_EQ(raster.open_right_border, 0);
}

TEST_F(RasterTest, BackgroundChangeTakesEffectAtItsPixel)
{
    raster_changes_background_add_int(&raster, 20, &raster.background_color, 7u);
    emulate_line(3);
    // columns start at 8, 16, 24, 32 with the foreground colour 2
    EXPECT_EQ(pixels(3), "11111111" "25555555" "2555" "7777" "27777777" "27777777" "11111111");
    EXPECT_EQ(raster.changes->has_changes, 0);
    EXPECT_EQ(raster.changes->background.count, 0u);
}

TEST_F(RasterTest, BackgroundChangeAtOrBeforePixelZeroAppliesFirst)
{
    raster_changes_background_add_int(&raster, -3, &raster.background_color, 7u);
    emulate_line(3);
    EXPECT_EQ(pixels(3).substr(8, 8), "27777777");
}

TEST_F(RasterTest, ChangeAtLineEndBelongsToNextLine)
{
    raster_changes_background_add_int(&raster, (int)kWidth, &raster.background_color, 7u);
    EXPECT_EQ(raster.changes->has_changes, 0);
    EXPECT_EQ(raster.changes->next_line.count, 1u);
    emulate_line(3);
    EXPECT_EQ(pixels(3).substr(8, 32), std::string(32, '9'));   // drawn as before
    EXPECT_EQ(raster.background_color, 7u);                     // applied after the line
    EXPECT_EQ(raster.changes->next_line.count, 0u);
}

TEST_F(RasterTest, ForegroundChangeByColumn)
{
    raster_changes_foreground_add_int(&raster, 2, &fg_color, 4);
    emulate_line(3);
    ASSERT_EQ(fg_calls.size(), 2u);
    EXPECT_EQ(fg_calls[0].first, 0u);
    EXPECT_EQ(fg_calls[0].last, 1u);
    EXPECT_EQ(fg_calls[1].first, 2u);
    EXPECT_EQ(fg_calls[1].last, 3u);
    std::string line = pixels(3);
    EXPECT_EQ(line[8], '2');
    EXPECT_EQ(line[16], '2');
    EXPECT_EQ(line[24], '4');
    EXPECT_EQ(line[32], '4');
}

TEST_F(RasterTest, ShiftRightAffectsOnlyTheNextSegment)
{
    raster_changes_foreground_add_int(&raster, 1, &raster.xsmooth_shift_right, 3);
    raster_changes_foreground_add_int(&raster, 1, &fg_color, 6);
    raster_changes_foreground_add_int(&raster, 3, &fg_color, 4);
    emulate_line(3);
    ASSERT_EQ(fg_calls.size(), 3u);
    EXPECT_EQ(fg_calls[0].shift_right, 0);
    EXPECT_EQ(fg_calls[1].first, 1u);
    EXPECT_EQ(fg_calls[1].last, 2u);
    EXPECT_EQ(fg_calls[1].shift_right, 3);
    EXPECT_EQ(fg_calls[1].fg, 6);
    EXPECT_EQ(fg_calls[2].shift_right, 0);
    EXPECT_EQ(raster.xsmooth_shift_right, 0);
}

TEST_F(RasterTest, BackgroundAndForegroundPassesReplayTheModeFromLineStart)
{
    // The mode switches to idle at pixel 24 (background) and column 2
    // (foreground): both passes start from the mode the line began with.
    raster_changes_background_add_int(&raster, 24, &raster.draw_idle_state, 1);
    raster_changes_foreground_add_int(&raster, 2, &raster.draw_idle_state, 1);
    raster.idle_background_color = 12;
    emulate_line(3);
    ASSERT_EQ(fg_calls.size(), 2u);
    EXPECT_EQ(fg_calls[0].fg, 2);
    EXPECT_EQ(fg_calls[0].last, 1u);
    EXPECT_EQ(fg_calls[1].fg, -1);
    EXPECT_EQ(fg_calls[1].first, 2u);
    EXPECT_EQ(raster.draw_idle_state, 1);
    EXPECT_EQ(raster.xsmooth_color, 12u);  // the idle state's side colour carries on
}

TEST_F(RasterTest, SpriteChangesSortedAndStableAtTheSamePosition)
{
    status->draw_partial_function = sprite_partial;
    raster_changes_sprites_add_int(&raster, 30, &sprite_value, 1);
    raster_changes_sprites_add_int(&raster, 10, &sprite_value, 2);
    raster_changes_sprites_add_int(&raster, 30, &sprite_value, 3);
    raster_changes_sprites_add_int(&raster, 10, &raster.sprite_mask_suppress, 1);
    emulate_line(3);
    ASSERT_EQ(sprite_calls.size(), 3u);
    EXPECT_EQ(sprite_calls[0].first, 0);
    EXPECT_EQ(sprite_calls[0].last, 9);
    EXPECT_EQ(sprite_calls[0].value, 0);
    EXPECT_FALSE(sprite_calls[0].zero_mask);
    EXPECT_EQ(sprite_calls[1].first, 10);
    EXPECT_EQ(sprite_calls[1].last, 29);
    EXPECT_EQ(sprite_calls[1].value, 2);
    EXPECT_TRUE(sprite_calls[1].zero_mask);     // suppressed for this segment only
    EXPECT_EQ(sprite_calls[2].first, 30);
    EXPECT_EQ(sprite_calls[2].last, 47);
    EXPECT_EQ(sprite_calls[2].value, 3);        // queued after the other change at 30
    EXPECT_FALSE(sprite_calls[2].zero_mask);
}

TEST_F(RasterTest, SpriteChangeOutsideTheDrawnRange)
{
    raster_changes_sprites_add_int(&raster, -(int)kExtra - 1, &sprite_value, 5);
    EXPECT_EQ(sprite_value, 5);     // before anything is drawn: stored at once
    raster_changes_sprites_add_int(&raster, (int)(kWidth + kExtra), &sprite_value, 6);
    EXPECT_EQ(raster.changes->next_line.count, 1u);
    raster_changes_sprites_add_int(&raster, -(int)kExtra, &sprite_value, 7);
    EXPECT_EQ(raster.changes->sprites.count, 1u);
}

TEST_F(RasterTest, BlankLineShowsEachBorderColourFromItsChange)
{
    raster_changes_border_add_int(&raster, 12, &raster.border_color, 3u);
    raster_changes_border_add_int(&raster, 30, &raster.border_color, 4u);
    raster.blank_enabled = 1;   // vertical blank, set at display_ystop
    emulate_line(1);
    EXPECT_EQ(pixels(1), std::string(12, '1') + std::string(18, '3') + std::string(18, '4'));
}

TEST_F(RasterTest, BlankLineWithoutChangesIsBorderAndStillDrawsSprites)
{
    status->draw_function = sprite_whole;
    raster.blank_enabled = 1;
    emulate_line(1);
    EXPECT_EQ(pixels(1), std::string(kWidth, '1'));
    ASSERT_EQ(sprite_draws.size(), 1u);
    EXPECT_EQ(sprite_draws[0].line, raster.scratch_line + kExtra);
    EXPECT_EQ(sprite_draws[0].mask, raster.zero_gfx_msk);
}

TEST_F(RasterTest, BorderChangesInsideTheSideBorders)
{
    raster_changes_border_add_int(&raster, 4, &raster.border_color, 3u);
    raster_changes_border_add_int(&raster, 44, &raster.border_color, 4u);
    emulate_line(3);
    EXPECT_EQ(pixels(3).substr(0, 8), "11113333");
    EXPECT_EQ(pixels(3).substr(40, 8), "33334444");
}

TEST_F(RasterTest, OpenRightBorderAppliesBorderChangesWithoutDrawing)
{
    raster.open_right_border = 1;
    raster.xsmooth_color = 6;
    raster_changes_border_add_int(&raster, 44, &raster.border_color, 4u);
    emulate_line(3);
    EXPECT_EQ(pixels(3).substr(40, 8), "55555555");    // background continues
    EXPECT_EQ(raster.border_color, 4u);
}

TEST_F(RasterTest, DisplayEnableAndBlankAtTheDisplayLines)
{
    raster.blank_enabled = 1;
    raster.blank = 1;   // display disabled: stays blank at display_ystart
    emulate_line(2);
    EXPECT_EQ(raster.blank_enabled, 1);
    raster.blank_off = 1;   // enabled on the start line
    emulate_line(2);
    EXPECT_EQ(raster.blank_enabled, 0);
    EXPECT_EQ(pixels(2).substr(8, 32), std::string(32, '9'));
    emulate_line(6);
    EXPECT_EQ(raster.blank_enabled, 1);
    EXPECT_EQ(pixels(6), std::string(kWidth, '1'));
}

TEST_F(RasterTest, LineNotShownDrawsSpritesOnScratchAndAppliesChanges)
{
    status->draw_function = sprite_whole;
    status->new_dma_msk = 3;
    raster_changes_background_add_int(&raster, 20, &raster.background_color, 7u);
    raster_changes_foreground_add_int(&raster, 1, &fg_color, 4);
    raster_changes_border_add_int(&raster, 12, &raster.border_color, 3u);
    std::string before = pixels(7);
    emulate_line(7);    // after last_displayed_line
    EXPECT_EQ(pixels(7), before);
    ASSERT_EQ(sprite_draws.size(), 1u);
    EXPECT_EQ(sprite_draws[0].line, raster.scratch_line + kExtra);
    EXPECT_EQ(sprite_draws[0].mask, raster.zero_gfx_msk);
    EXPECT_EQ(raster.background_color, 7u);
    EXPECT_EQ(fg_color, 4);
    EXPECT_EQ(raster.border_color, 3u);
    EXPECT_EQ(raster.changes->has_changes, 0);
    EXPECT_EQ(status->visible_msk, 3);
    EXPECT_EQ(raster.current_line, 0u);     // wrapped at the frame end
}

TEST_F(RasterTest, FullListAppliesTheChangeAtOnce)
{
    for (int i = 0; i < RASTER_CHANGES_MAX; i++) {
        raster_changes_background_add_int(&raster, 20, &raster.background_color, 7u);
        raster_changes_sprites_add_int(&raster, 20, &sprite_value, 1);
        raster_changes_next_line_add_int(&raster, &fg_color, 4);
    }
    EXPECT_EQ(raster.background_color, 5u);
    EXPECT_EQ(sprite_value, 0);
    EXPECT_EQ(fg_color, 2);
    raster_changes_background_add_int(&raster, 20, &raster.background_color, 8u);
    raster_changes_sprites_add_int(&raster, 10, &sprite_value, 9);
    raster_changes_next_line_add_int(&raster, &fg_color, 3);
    EXPECT_EQ(raster.background_color, 8u);
    EXPECT_EQ(sprite_value, 9);
    EXPECT_EQ(fg_color, 3);
    EXPECT_EQ(raster.changes->background.count, (uint32_t)RASTER_CHANGES_MAX);
    EXPECT_EQ(raster.changes->sprites.count, (uint32_t)RASTER_CHANGES_MAX);
    EXPECT_EQ(raster.changes->next_line.count, (uint32_t)RASTER_CHANGES_MAX);
    emulate_line(3);    // the full lists are drawn and emptied
    EXPECT_EQ(raster.changes->background.count, 0u);
    EXPECT_EQ(raster.changes->next_line.count, 0u);
}

TEST_F(RasterTest, PointerChangesStoreThePointer)
{
    uint8_t a = 0, b = 0;
    uint8_t *target = &a;
    raster_changes_foreground_add_ptr(&raster, 2, &target, &b);
    EXPECT_EQ(target, &a);
    emulate_line(3);
    EXPECT_EQ(target, &b);
    raster_changes_next_line_add_ptr(&raster, &target, &a);
    emulate_line(3);
    EXPECT_EQ(target, &a);
}

TEST_F(RasterTest, WrappedDisplayRangeStoresLinesAfterTheFrame)
{
    set_geometry(4, 9);     // lines 4-7 of this frame, 0-1 of the next
    EXPECT_EQ(draw_buffer.height, 10u);
    raster.display_ystart = 0;
    raster.display_ystop = 100;
    emulate_line(1);
    EXPECT_EQ(pixels(9).substr(8, 32), std::string(32, '9'));  // row of line 1
    EXPECT_EQ(pixels(1), std::string(kWidth, '0'));             // row 1 untouched
    emulate_line(2);    // not shown
    EXPECT_EQ(pixels(2), std::string(kWidth, '0'));
}

TEST_F(RasterTest, ResetClearsLineStateButKeepsColours)
{
    raster_changes_background_add_int(&raster, 20, &raster.background_color, 7u);
    raster.xsmooth = 4;
    raster.current_line = 5;
    raster.video_mode = 1;
    raster.last_video_mode = 3;
    raster_reset(&raster);
    EXPECT_EQ(raster.changes->background.count, 0u);
    EXPECT_EQ(raster.changes->has_changes, 0);
    EXPECT_EQ(raster.xsmooth, 0);
    EXPECT_EQ(raster.current_line, 0u);
    EXPECT_EQ(raster.video_mode, 0u);
    EXPECT_EQ(raster.last_video_mode, -1);
    EXPECT_EQ(raster.background_color, 5u);
    EXPECT_EQ(raster.display_xstop, kGfxX + kGfxWidth);
}

TEST_F(RasterTest, SpriteStatusReset)
{
    status->dma_msk = 3;
    status->sprites[1].memptr = 7;
    status->sprite_data[0] = 0x55;
    std::swap(status->sprite_data, status->new_sprite_data);
    raster_sprite_status_reset(status, 8);
    EXPECT_EQ(status->dma_msk, 0);
    EXPECT_EQ(status->sprites[1].memptr, 0);
    EXPECT_EQ(status->sprites[1].x, 8);
    EXPECT_EQ(status->sprite_data, status->sprite_data_1);
    EXPECT_EQ(status->new_sprite_data, status->sprite_data_2);
    EXPECT_EQ(status->sprite_data_1[0], 0);
}

bool nobody_watches(void) { return false; }
bool somebody_watches(void) { return true; }

// In warp, a frame that nobody but the window looks at goes without the
// pixels of its plain lines, unless its number is a multiple of
// VSYNC_WARP_DRAW_EVERY; lines with sprites (their collisions) and lines
// drawn in segments are drawn on the scratch line, and the side colour of
// an idle line still carries over. The draw buffer keeps the last drawn
// frame. With a watcher every frame is drawn.
TEST_F(RasterTest, FrameWarpDoesNotShowGoesWithoutItsPlainLines)
{
    vsync_set_warp_mode(1);
    vsync_set_picture_watch(nobody_watches);
    status->draw_function = sprite_whole;
    const std::string cleared(kWidth, '0');
    auto clear_rows = [&]() {
        std::fill(draw_buffer.pixels, draw_buffer.pixels + draw_buffer.width * kHeight, 0);
    };
    // Frame 0 is drawn; frame 1 is not.
    for (unsigned int line = 0; line < kHeight; line++) {
        emulate_line(line);
    }
    EXPECT_EQ(raster.frame_undrawn, 0);
    clear_rows();
    frame = 1;
    emulate_line(0);
    ASSERT_EQ(raster.frame_undrawn, 1);
    EXPECT_EQ(raster.frame_shown, 0);
    sprite_draws.clear();   // the lines not shown call it on every frame
    fg_calls.clear();

    emulate_line(1);
    raster.draw_idle_state = 1;
    raster.idle_background_color = 11;
    emulate_line(2);
    EXPECT_EQ(pixels(2), cleared);
    EXPECT_EQ(raster.xsmooth_color, 11u) << "the side colour of an idle line";
    raster.draw_idle_state = 0;
    emulate_line(3);
    EXPECT_EQ(pixels(3), cleared);
    EXPECT_TRUE(sprite_draws.empty());

    // Drawn, but on the scratch line: the buffer keeps the last drawn frame.
    status->visible_msk = 1;
    emulate_line(4);
    EXPECT_EQ(pixels(4), cleared);
    ASSERT_EQ(sprite_draws.size(), 1u);
    EXPECT_EQ(sprite_draws[0].line, raster.scratch_line + kExtra);
    EXPECT_EQ(sprite_draws[0].mask, raster.gfx_msk) << "collisions against the graphics";
    EXPECT_EQ(raster.scratch_line[kExtra + kGfxX + 1], 9) << "the graphics under the sprites";

    raster_changes_background_add_int(&raster, 20, &raster.background_color, 7u);
    raster_changes_foreground_add_int(&raster, 1, &fg_color, 4);
    emulate_line(5);
    EXPECT_EQ(pixels(5), cleared);
    EXPECT_EQ(raster.background_color, 7u);
    ASSERT_FALSE(fg_calls.empty()) << "a line in segments is drawn";
    EXPECT_EQ(fg_color, 4);
    for (unsigned int line = 6; line < kHeight; line++) {
        emulate_line(line);
    }

    vsync_set_picture_watch(somebody_watches);
    clear_rows();
    frame = 2;
    emulate_line(0);
    EXPECT_EQ(raster.frame_undrawn, 0);
    emulate_line(1);
    emulate_line(2);
    emulate_line(3);
    EXPECT_NE(pixels(3), cleared);

    vsync_set_picture_watch(nullptr);
    vsync_set_warp_mode(0);
}

// Host clocks for the pacing: one that never moves (no frame is ever due to
// be shown) and one a second ahead at every look (every drawn frame is).
tick_t host_tick = 0;
tick_t frozen_now(void) { return 5000000; }
tick_t racing_now(void) { return host_tick += 1000000; }
void host_nothing(void) {}
void host_sleep(unsigned long) {}
int host_flush(void) { return 1; }
uint64_t host_clock(void) { return 0; }

// Which frames warp draws into the buffer (and so which pixels a snapshot
// holds) follows from the frames' numbers alone: the same frames, 0, 5 and
// 10, with a host that never has time to show one and with one that shows
// every frame it may.
TEST_F(RasterTest, TheFramesWarpDrawsDoNotDependOnTheHostClock)
{
    const vsync_host_t frozen = {frozen_now, host_nothing, host_sleep, host_flush, host_clock};
    const vsync_host_t racing = {racing_now, host_nothing, host_sleep, host_flush, host_clock};
    vsync_set_warp_mode(1);
    vsync_set_picture_watch(nobody_watches);
    for (const vsync_host_t *host : {&frozen, &racing}) {
        vsync_set_host(host);
        std::string seen;
        for (frame = 0; frame < 12; frame++) {
            raster.border_color = (unsigned int)frame + 1;
            for (unsigned int line = 0; line < kHeight; line++) {
                emulate_line(line);
            }
            seen += pixels(1)[0];   // a border pixel of a shown line
        }
        EXPECT_EQ(seen, "1111166666bb") << (host == &frozen ? "frozen" : "racing");
    }
    vsync_set_host(nullptr);
    vsync_set_picture_watch(nullptr);
    vsync_set_warp_mode(0);
}

// A snapshot read mid-frame decides that frame afresh from its number, not
// from what this machine decided for the frame it was in.
TEST_F(RasterTest, AFrameReadFromASnapshotIsDecidedByItsNumber)
{
    vsync_set_warp_mode(1);
    vsync_set_picture_watch(nobody_watches);
    frame = 1;
    emulate_line(0);
    ASSERT_EQ(raster.frame_undrawn, 1);
    std::string path = okra_test::make_temp_dir() + "/raster.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "RASTER", 1, 0);
    ASSERT_NE(m, nullptr);
    raster.current_line = 3;
    ASSERT_EQ(raster_snapshot_write(m, &raster), 0);
    snapshot_module_close(m);
    snapshot_close(s);

    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "RASTER", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(raster_snapshot_read(m, &raster), 0);
    snapshot_module_close(m);
    snapshot_close(s);
    frame = 5;  // the restored clock lies in frame 5, one that warp draws
    emulate_line(3);
    EXPECT_EQ(raster.frame_undrawn, 0);
    for (unsigned int line = 4; line < kHeight; line++) {
        emulate_line(line);
    }
    frame = 6;
    emulate_line(0);
    EXPECT_EQ(raster.frame_undrawn, 1);
    vsync_set_picture_watch(nullptr);
    vsync_set_warp_mode(0);
}

TEST_F(RasterTest, ScreenshotGeometry)
{
    viewport.first_x = 3;
    screenshot_t shot{};
    raster_screenshot(&raster, &shot);
    EXPECT_EQ(shot.draw_buffer, draw_buffer.pixels);
    EXPECT_EQ(shot.line_size, kExtra + kWidth + kExtra);
    EXPECT_EQ(shot.max_width, kWidth);
    EXPECT_EQ(shot.max_height, kHeight);
    EXPECT_EQ(shot.width, kWidth);
    EXPECT_EQ(shot.height, 6u);
    EXPECT_EQ(shot.first_line, 1u);
    EXPECT_EQ(shot.last_line, 6u);
    EXPECT_EQ(shot.gfx_x, kGfxX);
    EXPECT_EQ(shot.gfx_y, 2u);
    EXPECT_EQ(shot.x_offset, kExtra);
    EXPECT_EQ(shot.first_displayed_col, kExtra + 3);
    EXPECT_EQ(shot.scale_x, 1u);
    EXPECT_EQ(shot.dpi_y, 100u);
}

TEST_F(RasterTest, SnapshotRoundTripAndSizeMismatch)
{
    std::string dir = okra_test::make_temp_dir();
    std::string path = dir + "/raster.vsf";
    emulate_line(3);
    raster.current_line = 5;
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "RASTER", 1, 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(raster_snapshot_write(m, &raster), 0);
    snapshot_module_close(m);
    snapshot_close(s);

    std::string frame = pixels(3);
    std::fill(draw_buffer.allocation[0],
              draw_buffer.allocation[0] + draw_buffer.width * (draw_buffer.height + 4), 0);
    raster.current_line = 0;

    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "RASTER", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(raster_snapshot_read(m, &raster), 0);
    snapshot_module_close(m);
    snapshot_close(s);
    EXPECT_EQ(pixels(3), frame);
    EXPECT_EQ(raster.current_line, 5u);

    // A geometry with other rows cannot take the stored block.
    set_geometry(1, 8);
    ASSERT_EQ(draw_buffer.height, 9u);
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "RASTER", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(raster_snapshot_read(m, &raster), -1);
    snapshot_module_close(m);
    snapshot_close(s);
    EXPECT_EQ(pixels(3), std::string(kWidth, '0'));
}

// The whole life of a chip's raster: settings (which create the canvas),
// init, geometry, realising the canvas, a frame of lines, shutdown.
TEST(RasterLifecycle, SettingsCanvasFrameAndShutdown)
{
    video_test::fresh_registry();
    cmdline_init();
    video_chip_cap_t cap = video_test::vicii_cap();
    raster_t raster{};
    ASSERT_EQ(raster_resources_chip_init("RASTERCHIP", &raster, &cap), 0);
    ASSERT_NE(raster.canvas, nullptr);
    ASSERT_EQ(raster_cmdline_options_chip_init("RASTERCHIP", &cap), 0);
    EXPECT_EQ(cmdline_option_exists("-RASTERCHIPvcache"), 1);
    EXPECT_EQ(cmdline_option_exists("+RASTERCHIPvcache"), 1);

    // The line cache never switches on.
    int cache = -1;
    EXPECT_EQ(resources_set_int("RASTERCHIPVideoCache", 1), 0);
    EXPECT_EQ(resources_get_int("RASTERCHIPVideoCache", &cache), 0);
    EXPECT_EQ(cache, 0);

    ASSERT_EQ(raster_init(&raster, 2), 0);
    EXPECT_EQ(raster.viewport->update_enabled, 1);
    raster_modes_set(raster.modes, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    raster_set_geometry(&raster, 384, 272, 384, 312, 320, 200, 40, 25, 32, 51, 0, 16, 287, 104,
                        0);
    ASSERT_EQ(raster_realize(&raster), 0);
    video_draw_buffer_t *db = raster.canvas->draw_buffer;
    EXPECT_EQ(db->width, 104u + 384u);
    EXPECT_EQ(db->height, 312u);
    EXPECT_EQ(db->canvas_width, 384u);
    EXPECT_EQ(raster.canvas->created, 1);
    raster_force_repaint_all();

    raster.border_color = 6;
    raster.display_ystart = 51;
    raster.display_ystop = 251;
    raster.blank_enabled = 1;
    for (unsigned int line = 0; line < 312; line++) {
        raster_line_emulate(&raster);
    }
    EXPECT_EQ(raster.current_line, 0u);
    EXPECT_EQ(db->pixels[104 + 20 * db->width], 6);    // a blank line, shown in border colour
    EXPECT_EQ(db->pixels[104 + 300 * db->width], 0);   // not shown

    raster_canvas_position_t position{};
    raster_canvas_position(&raster, &position);
    EXPECT_EQ(position.draw_buffer, db->pixels);
    EXPECT_EQ(position.draw_buffer_line_size, db->width);
    EXPECT_EQ(position.y_offset, 16u * (unsigned int)raster.canvas->render_config->scale_y);

    raster_shutdown(&raster);
    EXPECT_EQ(raster.canvas, nullptr);
    EXPECT_EQ(raster.modes, nullptr);
    raster_force_repaint_all();     // the raster has left the list
    cmdline_shutdown();
    video_test::end_registry();
}

}  // namespace
