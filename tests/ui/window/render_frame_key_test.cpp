// The frame key: a frame is converted again only when something it is made
// from changed since the last frame handed to the render thread.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ui/window/renderthread.h"
#include "video/canvas/video.h"

namespace {

// The canvas points into this same object, to its config, db and viewport, so a copied KeyCanvas
// would still refer to the members of the one it was copied from. Each test therefore builds its
// own in place.
struct KeyCanvas {
    video_render_config_t config{};
    video_draw_buffer_t db{};
    video_viewport_t viewport{};
    video_canvas_t canvas;
    // 64 * 16 is the width times the height given to db below. Every pixel starts as 6, so writing
    // 1 or 2 is a change and writing 6 undoes it.
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 16, 6);

    KeyCanvas()
    {
        config.tables.updated = 1;
        db.pixels = pixels.data();
        db.width = 64;
        db.height = 16;
        canvas.render_config = &config;
        canvas.draw_buffer = &db;
        canvas.viewport = &viewport;
    }
};

const unsigned int rect[6] = {0, 0, 0, 0, 64, 16};

TEST(RenderFrameKey, OnlyAChangedInputConvertsTheFrameAgain)
{
    struct Case {
        const char *what;
        std::function<void(KeyCanvas &)> change;
    };
    // Each change must differ from the fixture's starting value, or the case would prove nothing:
    // the pixel at index 5 * 64 + 7 = 327 goes from 6 to 1, and tables.updated from 1 to 0.
    const Case cases[] = {
        {"a pixel of the draw buffer", [](KeyCanvas &k) { k.pixels[5 * 64 + 7] = 1; }},
        {"a CRT setting", [](KeyCanvas &k) { k.config.saturation = 900; }},
        {"the interlace field", [](KeyCanvas &k) { k.config.interlace_field = 1; }},
        {"stale colour tables", [](KeyCanvas &k) { k.config.tables.updated = 0; }},
        {"a palette entry", [](KeyCanvas &k) { k.config.tables.pixel_values[3] = 0xff00ff00; }},
        {"a shading table", [](KeyCanvas &k) { k.config.tables.shaded_b[100] = 7; }},
        {"the viewport", [](KeyCanvas &k) { k.viewport.first_line = 2; }},
    };
    for (const Case &c : cases) {
        KeyCanvas k;
        render_frame_key_t *key = render_frame_key_new();
        EXPECT_FALSE(render_frame_key_same(key, &k.canvas, rect)) << "first frame";
        // The store call gets no canvas: it keeps what the comparison just before it took in, so a
        // comparison has to come first.
        render_frame_key_store(key);
        EXPECT_TRUE(render_frame_key_same(key, &k.canvas, rect)) << c.what;
        // The renderers' working rows are not part of the picture's inputs.
        k.config.tables.prev_rgb[4] = 99;
        k.config.tables.line_chroma[4] = 99;
        EXPECT_TRUE(render_frame_key_same(key, &k.canvas, rect)) << c.what;
        c.change(k);
        // Nothing was stored since the first frame, so this still compares with that one.
        EXPECT_FALSE(render_frame_key_same(key, &k.canvas, rect)) << c.what;
        render_frame_key_free(key);
    }
}

TEST(RenderFrameKey, UnstoredForgottenOrLeakingFramesAreConverted)
{
    KeyCanvas k;
    render_frame_key_t *key = render_frame_key_new();
    render_frame_key_same(key, &k.canvas, rect);
    render_frame_key_store(key);

    // A changed frame that was dropped (not stored) leaves the shown one.
    k.pixels[0] = 2;
    EXPECT_FALSE(render_frame_key_same(key, &k.canvas, rect));
    k.pixels[0] = 6;
    // Matches only because the frame with pixel 2 was never stored.
    EXPECT_TRUE(render_frame_key_same(key, &k.canvas, rect));

    const unsigned int moved[6] = {0, 1, 0, 0, 64, 15};
    EXPECT_FALSE(render_frame_key_same(key, &k.canvas, moved)) << "another rectangle";

    render_frame_key_forget(key);
    EXPECT_FALSE(render_frame_key_same(key, &k.canvas, rect)) << "forgotten";
    render_frame_key_store(key);
    EXPECT_TRUE(render_frame_key_same(key, &k.canvas, rect));

    k.config.audio_leak = 1;  // measured from every converted frame
    EXPECT_FALSE(render_frame_key_same(key, &k.canvas, rect));
    render_frame_key_store(key);
    // While audio_leak is set, even storing the identical frame does not make the next one count
    // as the same.
    EXPECT_FALSE(render_frame_key_same(key, &k.canvas, rect));
    render_frame_key_free(key);
}

}  // namespace
