// DAC voices as a sound chip: the step of a changed level, its decay through
// the output filter, and which output channel each voice reaches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "sound/sound_dac_voices.h"

namespace {

sound_dac_voices_t four = {4, 64};
sound_dac_voices_t one = {1, 128};

TEST(DacVoices, ChangedLevelStepsThenDecays)
{
    sound_dac_voices_init(&four, 48000);
    four.level[0] = 0x80;
    std::vector<int16_t> buf(48000, 0);
    sound_dac_voices_calculate(&four, buf.data(), 48000, 1);
    EXPECT_NEAR(buf[0], 0x80 * 64, 0x80 * 64 / 100);
    EXPECT_LT(std::abs(buf[4800]), buf[0] / 2);   // 0.1 s: the 32 ms filter has done most
    EXPECT_LT(std::abs(buf[47999]), 2);           // a held level is silence
    // The same level again adds nothing; a step down swings the other way.
    std::vector<int16_t> more(100, 0);
    sound_dac_voices_calculate(&four, more.data(), 100, 1);
    EXPECT_LT(std::abs(more[0]), 2);
    four.level[0] = 0;
    sound_dac_voices_calculate(&four, more.data(), 100, 1);
    EXPECT_LT(more[0], -0x80 * 60);
}

TEST(DacVoices, VoicesReachTheirChannels)
{
    struct Case {
        sound_dac_voices_t *voices;
        int voice;
        int channels;
        bool left, right;
    };
    const Case cases[] = {
        {&four, 0, 2, true, false}, {&four, 2, 2, true, false}, {&four, 1, 2, false, true},
        {&four, 3, 2, false, true}, {&four, 1, 1, true, false}, {&one, 0, 2, true, true},
        {&one, 0, 1, true, false},
    };
    for (const Case &c : cases) {
        sound_dac_voices_init(c.voices, 48000);
        c.voices->level[c.voice] = 0xff;
        std::vector<int16_t> buf(2 * 10, 0);
        sound_dac_voices_calculate(c.voices, buf.data(), 10, c.channels);
        EXPECT_EQ(buf[0] != 0, c.left) << c.voices->count << " " << c.voice << " " << c.channels;
        if (c.channels == 2) {
            EXPECT_EQ(buf[1] != 0, c.right) << c.voices->count << " " << c.voice;
        }
    }
    // The reset clears the levels and the latches.
    four.latch[2] = 7;
    sound_dac_voices_reset(&four);
    EXPECT_EQ(four.latch[2], 0);
    EXPECT_EQ(four.level[3], 0);
}

}  // namespace
