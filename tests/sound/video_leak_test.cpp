// The video audio leak: frame measurements and the buzz they make.
#include <gtest/gtest.h>

#include <vector>

#include "video/canvas/video.h"
#include "video/canvas/video_internal.h"

float video_leak_line_luma(int line);
int video_leak_enabled(void);
int video_leak_test_samples(int16_t *buf, int nr, int channels, int rate);

namespace {

struct Frame {
    video_render_config_t config{};
    video_viewport_t viewport{};
    std::vector<uint8_t> pixels;
    Frame(uint8_t colour, int first, int last)
    {
        config.audio_leak = 1;
        config.scale_x = 1;
        // Index 1 measures as a white PAL line with the factory blur, index 0
        // as a black one.
        config.tables.y_centre[1] = 5 * 4194304 - 65536;
        config.tables.y_neighbour[1] = 0;
        viewport.first_line = uint32_t(first);
        viewport.last_line = uint32_t(last);
        pixels.assign(40 * 300, colour);
    }
    void measure() { video_leak_measure_frame(&config, pixels.data(), 32, 4, 40, &viewport); }
};

}  // namespace

TEST(VideoLeak, WhiteBuzzesAtThePatternLevels)
{
    video_leak_sound_register();
    Frame white(1, 16, 280);
    white.measure();
    EXPECT_TRUE(video_leak_enabled());
    EXPECT_FLOAT_EQ(video_leak_line_luma(100), 4194304.0f);
    // At 44100 Hz the pattern moves one step per sample: 2, 1, 1, 1, 3, ...
    // (the measurement has moved the play position onto the visible lines).
    std::vector<int16_t> buf(16, 0);
    video_leak_test_samples(buf.data(), 8, 1, 44100);
    std::fill(buf.begin(), buf.end(), 0);
    video_leak_test_samples(buf.data(), 16, 1, 44100);
    const int16_t expected[16] = {124, 110, 110, 110, 139, 124, 110, 110,
                                  124, 110, 110, 110, 139, 124, 110, 110};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(buf[i], expected[i]) << i;
    }
    // Stereo frames get the value on both sides.
    std::vector<int16_t> st(8, 0);
    video_leak_test_samples(st.data(), 4, 2, 44100);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(st[2 * i], st[2 * i + 1]);
    }
}

TEST(VideoLeak, BlackAndOffLeakNothing)
{
    video_leak_sound_register();
    Frame black(0, 16, 280);
    black.measure();
    EXPECT_FLOAT_EQ(video_leak_line_luma(20), 13107.2f);
    std::vector<int16_t> buf(64, 0);
    video_leak_test_samples(buf.data(), 64, 1, 48000);
    for (int16_t v : buf) {
        EXPECT_EQ(v, 0);
    }
    black.config.audio_leak = 0;
    black.measure();
    EXPECT_FALSE(video_leak_enabled());
}

TEST(VideoLeak, LinePositionStaysInsideAShrunkViewport)
{
    video_leak_sound_register();
    Frame big(1, 16, 280);
    big.measure();
    std::vector<int16_t> buf(4000, 0);
    video_leak_test_samples(buf.data(), 4000, 1, 8000);  // walks far down the lines
    Frame one(1, 50, 50);
    one.pixels.assign(one.pixels.size(), 0);
    one.pixels[50 * 40 + 4] = 1;  // a single bright pixel on the only line
    one.measure();
    std::fill(buf.begin(), buf.end(), 0);
    video_leak_test_samples(buf.data(), 4000, 1, 8000);
    // Only line 50 plays, from the first sample on: the line part is
    // constant and small (the big frame's bright lines gave 96 and more), so
    // every value is one of the pattern's few levels.
    for (size_t i = 0; i < buf.size(); ++i) {
        ASSERT_LE(buf[i], 4) << i;
    }
    std::vector<int16_t> levels(buf.begin(), buf.end());
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    EXPECT_LE(levels.size(), 3u);
}
