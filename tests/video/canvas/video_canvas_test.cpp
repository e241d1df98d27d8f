// Video canvases: tracking for the monitor, the viewport fitted to the canvas
// size, palette installation, and frame rendering through the canvas.
#include <gtest/gtest.h>

#include "video/canvas/video_internal.h"
#include "video_test_support.h"

namespace {

using video_test::DrawBuffer;
using video_test::Frame;

// Gives every test a fresh registry. The fixture owns no canvas, so a test that creates one must
// delete it in its body, or it stays tracked for the tests that follow.
class Canvas : public ::testing::Test {
protected:
    void SetUp() override { video_test::fresh_registry(); }
    void TearDown() override { video_test::end_registry(); }
};

TEST_F(Canvas, AThirdCanvasIsNotTracked)
{
    // Tracking outlives a single test, and the counts below hold only if both slots start empty,
    // so the test is skipped when one is taken.
    if (video_canvas_tracked(0) != nullptr || video_canvas_tracked(1) != nullptr) {
        GTEST_SKIP() << "another test left a canvas tracked";
    }
    const char *error = "Creating more than expected video_canvas_t, monitor will not refresh "
                        "this canvas after each command";
    video_canvas_t *a = video_canvas_new();
    video_canvas_t *b = video_canvas_new();
    EXPECT_EQ(video_test::count_logged(error), 0u);
    video_canvas_t *c = video_canvas_new();
    // The first two canvases fill the slots silently. The third is still created and usable, but
    // has no slot and is reported once.
    EXPECT_EQ(video_test::count_logged(error), 1u);
    EXPECT_EQ(video_canvas_tracked(0), a);
    EXPECT_EQ(video_canvas_tracked(1), b);

    video_canvas_delete(a);
    EXPECT_EQ(video_canvas_tracked(0), nullptr);
    video_canvas_t *d = video_canvas_new();
    // Deleting a frees slot 0 without moving b, and the next canvas takes the free slot. Having
    // found one, d adds no message.
    EXPECT_EQ(video_canvas_tracked(0), d);
    EXPECT_EQ(video_test::count_logged(error), 1u);

    // A null canvas is accepted, and c, which has no slot, can be deleted like the others.
    video_canvas_delete(nullptr);
    video_canvas_delete(c);
    video_canvas_delete(b);
    video_canvas_delete(d);
    EXPECT_EQ(video_canvas_tracked(0), nullptr);
    EXPECT_EQ(video_canvas_tracked(1), nullptr);
}

TEST_F(Canvas, ViewportFitsTheScreenIntoTheCanvas)
{
    // The graphics area is 320 x 200. A larger canvas splits the excess: (400 - 384) / 2 = 8. A
    // canvas smaller than the graphics starts at their edge, 32, or, if the area moves, at their
    // middle part: 32 + (320 - 300) / 2 = 42. In the last case centring would give 40 - 25 = 15,
    // but the screen has only 380 - 370 = 10 columns to spare, so first_x stops at 10.
    struct Case {
        const char *name;
        unsigned int screen_width, gfx_x, first, last, gfx_y;
        int moves;
        unsigned int canvas_w, canvas_h;
        unsigned int x_offset, first_x, y_offset, first_line, last_line;
    } cases[] = {
        // The VIC-II's PAL screen: 384 x 272 shown lines, graphics at (32, 51).
        {"same size", 384, 32, 16, 287, 51, 0, 384, 272, 0, 0, 0, 16, 287},
        {"smaller: graphics centred", 384, 32, 16, 287, 51, 0, 320, 200, 0, 32, 0, 51, 250},
        {"smaller than the graphics", 384, 32, 16, 287, 51, 0, 300, 180, 0, 32, 0, 51, 230},
        {"graphics area moves", 384, 32, 16, 287, 51, 1, 300, 180, 0, 42, 0, 61, 240},
        {"larger: screen centred", 384, 32, 16, 287, 51, 0, 400, 300, 8, 0, 14, 16, 287},
        // A narrow right border (20) and a narrow bottom border (10) keep
        // the canvas at the right and bottom edges.
        {"keeps right and bottom", 380, 40, 0, 259, 50, 0, 370, 240, 0, 10, 0, 20, 259},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        video_canvas_t *canvas = video_canvas_new();
        raster_geometry_t *g = canvas->geometry;
        // Fills in the whole geometry, so it must run before the fields of the case are set over
        // it.
        video_test::set_pal_geometry(g);
        g->screen_width = c.screen_width;
        g->gfx_position_x = c.gfx_x;
        g->first_displayed_line = c.first;
        g->last_displayed_line = c.last;
        g->gfx_position_y = c.gfx_y;
        g->gfx_area_moves = c.moves;
        canvas->draw_buffer->visible_width = c.canvas_w;
        canvas->draw_buffer->visible_height = c.canvas_h;
        canvas->render_config->scale_x = 2;
        canvas->render_config->scale_y = 2;

        // With 1 the canvas takes the visible size, and the host size follows by the scale: 384 x
        // 272 at scale 2 becomes 768 x 544.
        video_viewport_resize(canvas, 1);
        const video_viewport_t *vp = canvas->viewport;
        EXPECT_EQ(canvas->draw_buffer->canvas_width, c.canvas_w);
        EXPECT_EQ(canvas->draw_buffer->host_width, 2 * c.canvas_w);
        EXPECT_EQ(canvas->draw_buffer->host_height, 2 * c.canvas_h);
        EXPECT_EQ(vp->x_offset, c.x_offset);
        EXPECT_EQ(vp->first_x, c.first_x);
        EXPECT_EQ(vp->y_offset, c.y_offset);
        EXPECT_EQ(vp->first_line, c.first_line);
        // Where the canvas is lower than the screen, the range has exactly its height: 51 + 200 -
        // 1 = 250.
        EXPECT_EQ(vp->last_line, c.last_line);

        // Without resizing, the emulated size follows the host size.
        canvas->render_config->scale_x = 1;
        canvas->render_config->scale_y = 1;
        // With 0 the host size stays and is divided by the new scale. The host width 768 from the
        // first call gives a canvas 768 wide at scale 1.
        video_viewport_resize(canvas, 0);
        EXPECT_EQ(canvas->draw_buffer->canvas_width, 2 * c.canvas_w);
        EXPECT_EQ(canvas->draw_buffer->canvas_height, 2 * c.canvas_h);
        video_canvas_delete(canvas);
    }
}

TEST_F(Canvas, PaletteReachesTheHostOnlyOnceTheCanvasExists)
{
    video_canvas_t *canvas = video_canvas_new();
    palette_t *first = palette_create(2, nullptr);
    first->entries[1].red = 0x40;
    EXPECT_EQ(video_canvas_install_palette(canvas, first), 0);
    EXPECT_EQ(canvas->palette, first);
    // The palette is stored, but the pixel values stay 0 until the canvas is marked as created.
    EXPECT_EQ(canvas->render_config->tables.pixel_values[1], 0u);  // not converted

    // A null palette counts as success and leaves the installed one in place.
    EXPECT_EQ(video_canvas_install_palette(canvas, nullptr), 0);
    EXPECT_EQ(canvas->palette, first);

    video_canvas_mark_created(canvas);
    palette_t *second = palette_create(2, nullptr);
    second->entries[1].blue = 0x80;
    EXPECT_EQ(video_canvas_install_palette(canvas, second), 0);
    EXPECT_EQ(canvas->palette, second);
    // Blue 0x80 goes to bits 16 to 23 and the alpha byte is full, hence 0xff800000.
    EXPECT_EQ(canvas->render_config->tables.pixel_values[1], 0xff800000u);

    video_palette_release(canvas->palette);
    video_canvas_delete(canvas);
}

class CanvasFrame : public Canvas {
protected:
    void SetUp() override
    {
        // The registry has to be there before the canvas is created; TearDown runs in the reverse
        // order.
        Canvas::SetUp();
        canvas_ = video_canvas_new();
        video_render_config_t *c = canvas_->render_config;
        c->saturation = c->contrast = c->brightness = c->gamma = c->tint = 1000;
        c->scale_x = c->scale_y = 1;
        c->render_mode = VIDEO_RENDER_PAL_NTSC_1X1;
        c->filter = VIDEO_FILTER_NONE;
        // Without this mark a palette would be kept but not converted to pixel values, and the
        // frames would not show the colours.
        video_canvas_mark_created(canvas_);
        video_canvas_set_color_defs(canvas_, &defs_);
        // The canvas draws straight from buffer_, so the buffer must live as long as the canvas.
        // It does, being a member that outlasts TearDown.
        canvas_->draw_buffer->pixels = buffer_.pixels();
        canvas_->draw_buffer->width = canvas_->draw_buffer->pitch = buffer_.width;
        canvas_->viewport->first_line = 0;
        canvas_->viewport->last_line = 3;
        buffer_.at(1, 0) = 1;
    }
    void TearDown() override
    {
        video_palette_release(canvas_->palette);
        video_canvas_delete(canvas_);
        Canvas::TearDown();
    }
    void draw(Frame &out, unsigned int width)
    {
        video_canvas_draw_frame(canvas_, out.bytes(), width, 1, 0, 0, 0, 0, out.pitch());
    }

    // The fourth value is the direction of the colour angle; 0 means no chroma, which makes the
    // first entry pure black.
    static constexpr video_color_def_t colours_[2] = {{0, 0, 0, 0, "Black"},
                                                      {128, 60, 50, 1, "Colour"}};
    static constexpr video_palette_def_t defs_ = {2, colours_, nullptr, nullptr, 0, 0};
    DrawBuffer buffer_{8, 4};
    video_canvas_t *canvas_ = nullptr;
};

TEST_F(CanvasFrame, VideoStandardChangeRebuildsColoursAtTheNextFrame)
{
    canvas_->viewport->is_pal = 1;
    Frame pal(4, 1);
    draw(pal, 4);
    // Nothing rebuilt the colours beforehand: the first draw finds them out of date, builds them
    // and records the standard it used.
    EXPECT_EQ(canvas_->render_config->tables.updated, 1);
    EXPECT_EQ(canvas_->last_is_pal, 1);

    canvas_->viewport->is_pal = 0;  // no setting changed
    Frame ntsc(4, 1);
    draw(ntsc, 4);
    EXPECT_EQ(canvas_->last_is_pal, 0);
    EXPECT_EQ(pal.at(0, 0), ntsc.at(0, 0));  // black stays black
    // The same angle and amplitude are turned into chroma differently for PAL and NTSC, so colour
    // 1 changes while black, with neither luma nor chroma, cannot.
    EXPECT_NE(pal.at(1, 0), ntsc.at(1, 0));
}

TEST_F(CanvasFrame, NothingIsDrawnWithoutARenderModeOrWidth)
{
    Frame out(4, 1);
    draw(out, 0);
    EXPECT_EQ(out.at(0, 0), 0xdeadbeefu);

    canvas_->render_config->render_mode = VIDEO_RENDER_NULL;
    draw(out, 4);
    EXPECT_EQ(out.at(0, 0), 0xdeadbeefu);

    const char *message = "video_render_main: unsupported rendermode (7)";
    canvas_->render_config->render_mode = 7;
    draw(out, 4);
    // The second draw with the same unsupported mode must stay silent, otherwise the log would
    // gain a message with every frame.
    draw(out, 4);
    EXPECT_EQ(out.at(0, 0), 0xdeadbeefu);
    EXPECT_EQ(video_test::count_logged(message), 1u);
    canvas_->render_config->render_mode = 9;
    draw(out, 4);
    // Only the last reported mode is remembered. After mode 9 has taken its place, mode 7 is
    // reported again, which makes two messages for 7.
    canvas_->render_config->render_mode = 7;
    draw(out, 4);
    EXPECT_EQ(video_test::count_logged(message), 2u);
}

}  // namespace
