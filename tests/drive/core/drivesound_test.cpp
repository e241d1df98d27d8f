// Drive noises: the samples' lengths, the saturating mix, the voices' order
// (start, loop, stop, silence; step and bump), the gains and the 44100 Hz
// stepping at other output rates.
#include <gtest/gtest.h>

#include <vector>

#include "drive/core/drivesound.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"

namespace {

// Fixture for tests that render through the drive sound module, whose settings and voices outlive
// a single test. SetUp therefore turns the sound on and the volume back to 1000 each time, since
// some tests switch one of them off, and leaves the voices reset.
class DriveSoundTest : public ::testing::Test {
protected:
    // Runs once for the suite: the settings have to be registered before SetUp can give them
    // values.
    static void SetUpTestSuite()
    {
        resources_init("C64");
        ASSERT_EQ(log_resources_init(), 0);
        ASSERT_EQ(drive_sound_resources_init(), 0);
    }

    void SetUp() override
    {
        ASSERT_EQ(resources_set_int("DriveSoundEmulation", 1), 0);
        ASSERT_EQ(resources_set_int("DriveSoundEmulationVolume", 1000), 0);
        drive_sound_reset();
        // Let the resampling accumulator settle at 0 with every voice silent.
        std::vector<int16_t> buf(1);
        drive_sound_calculate(buf.data(), 1, 1, 44100);
        drive_sound_reset();
    }

    // Renders the next frames into a buffer that already holds fill, as the drive noise is mixed
    // onto what is there. Channels are interleaved, so two channels give 2 * frames values. Voices
    // keep their place between calls: a second run goes on where the first ended.
    static std::vector<int16_t> run(int frames, int channels = 1, int rate = 44100,
                                    int16_t fill = 0)
    {
        std::vector<int16_t> buf(size_t(frames) * size_t(channels), fill);
        drive_sound_calculate(buf.data(), frames, channels, rate);
        return buf;
    }

    // Level of byte i of a motor sample before mixing, with the motor's fixed gain of 10. A byte
    // of 64 at volume 1000 gives 640000 >> 8 = 2500; the shift rounds negative values down, so -1
    // gives -40.
    static int motor(drive_sound_sample_t s, size_t i, int v = 1000)
    {
        return (drive_sound_sample(s)[i] * 10 * v) >> 8;
    }
};

TEST_F(DriveSoundTest, SamplesHaveTheirLengths)
{
    const struct {
        drive_sound_sample_t sample;
        size_t length;
    } cases[] = {{DRIVE_SOUND_SAMPLE_MOTOR_START, 8101}, {DRIVE_SOUND_SAMPLE_MOTOR_LOOP, 8819},
                 {DRIVE_SOUND_SAMPLE_SILENCE, 1},        {DRIVE_SOUND_SAMPLE_STEP_OUTER, 691},
                 {DRIVE_SOUND_SAMPLE_STEP_INNER, 681},   {DRIVE_SOUND_SAMPLE_BUMP, 2616},
                 {DRIVE_SOUND_SAMPLE_MOTOR_STOP, 7481}};
    for (const auto &c : cases) {
        auto s = drive_sound_sample(c.sample);
        EXPECT_EQ(s.size(), c.length) << c.sample;
        // The silence sample is a single zero byte, so it has no peak to check.
        if (c.sample != DRIVE_SOUND_SAMPLE_SILENCE) {
            int peak = 0;
            for (int8_t b : s) {
                peak = std::max(peak, std::abs(int(b)));
            }
            EXPECT_GT(peak, 20) << "sample " << c.sample << " is audible";
        }
    }
    EXPECT_EQ(drive_sound_sample(DRIVE_SOUND_SAMPLE_SILENCE)[0], 0);
}

TEST(DriveSoundMix, CombinesAndSaturates)
{
    // Values of opposite sign simply add: 1000 and -300 give 700. With equal signs the sum loses x
    // * y / 32768, so 16384 twice gives 32768 - 8192 = 24576. The second input may lie far outside
    // 16 bits, and then the result is clamped to -32768 or 32767.
    const struct {
        int x, y, out;
    } cases[] = {
        {0, 1234, 1234},          {-500, 0, -500},          {1000, -300, 700},
        {16384, 16384, 24576},    {-16384, -16384, -24576}, {30000, 30000, 32535},
        {0, 190000, 32767},       {0, -190000, -32768},     {-30000, -30000, -32535},
        {32767, 194468, 32767},   {-32768, -194468, -32768}, {20000, -194468, -32768},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(drive_sound_mix(c.x, c.y), c.out) << c.x << " + " << c.y;
    }
}

TEST_F(DriveSoundTest, OffLeavesTheBufferAlone)
{
    ASSERT_EQ(resources_set_int("DriveSoundEmulation", 0), 0);
    drive_sound_event(DRIVE_SOUND_MOTOR_ON, 0);
    drive_sound_head(40, 1, 0);
    EXPECT_EQ(drive_sound_chip_enabled(), 0);
    // A fill other than zero shows both a cleared buffer and noise added to it.
    auto out = run(100, 2, 44100, 777);
    for (int16_t v : out) {
        ASSERT_EQ(v, 777);
    }
}

TEST_F(DriveSoundTest, ZeroVolumePassesTheBufferThrough)
{
    ASSERT_EQ(resources_set_int("DriveSoundEmulationVolume", 0), 0);
    drive_sound_event(DRIVE_SOUND_MOTOR_ON, 1);
    drive_sound_head(30, -1, 2);
    // The voices were started, but at volume 0 they add 0 to each frame, so -321 has to come back
    // unchanged.
    auto out = run(500, 1, 44100, -321);
    for (int16_t v : out) {
        ASSERT_EQ(v, -321);
    }
    EXPECT_NE(resources_set_int("DriveSoundEmulationVolume", 4001), 0);
}

TEST_F(DriveSoundTest, MotorStartsLoopsStopsAndFallsSilent)
{
    drive_sound_event(DRIVE_SOUND_MOTOR_ON, 3);
    EXPECT_EQ(drive_sound_chip_enabled(), 1);
    // Covers the start sample and two whole passes of the loop, 25739 frames. Frame 8101 is the
    // loop's byte 0, and so is frame 16920, which checks the wrap.
    auto out = run(8101 + 2 * 8819);
    for (size_t i = 0; i < out.size(); ++i) {
        int expect = i < 8101 ? motor(DRIVE_SOUND_SAMPLE_MOTOR_START, i)
                              : motor(DRIVE_SOUND_SAMPLE_MOTOR_LOOP, (i - 8101) % 8819);
        ASSERT_EQ(out[i], drive_sound_mix(0, expect)) << i;
    }
    drive_sound_event(DRIVE_SOUND_MOTOR_OFF, 3);
    // Ten frames more than the stop sample has, to see the silence behind it.
    out = run(7481 + 10);
    for (size_t i = 0; i < 7481; ++i) {
        ASSERT_EQ(out[i], drive_sound_mix(0, motor(DRIVE_SOUND_SAMPLE_MOTOR_STOP, i))) << i;
    }
    for (size_t i = 7481; i < out.size(); ++i) {
        ASSERT_EQ(out[i], 0);
    }
    EXPECT_EQ(drive_sound_chip_enabled(), 0);
}

TEST_F(DriveSoundTest, OtherRatesStepThroughTheSamples)
{
    drive_sound_event(DRIVE_SOUND_MOTOR_ON, 0);
    // At half the sample rate each frame moves on two bytes, so frame i plays byte 2 * i, the same
    // on both channels.
    auto half = run(1000, 2, 22050);
    for (size_t i = 0; i < 1000; ++i) {
        int expect = drive_sound_mix(0, motor(DRIVE_SOUND_SAMPLE_MOTOR_START, 2 * i));
        ASSERT_EQ(half[2 * i], expect) << i;
        ASSERT_EQ(half[2 * i + 1], expect) << i;
    }
    drive_sound_reset();
    drive_sound_event(DRIVE_SOUND_MOTOR_ON, 0);
    auto fast = run(4800, 1, 48000);
    int repeats = 0;
    // Counts frames equal to the one before. Neighbouring sample bytes may also be equal by
    // themselves, so the count is only a lower bound: 4800 frames play 4410 bytes, which leaves
    // 390 repeats.
    for (size_t i = 1; i < fast.size(); ++i) {
        repeats += fast[i] == fast[i - 1];
    }
    // 48000 frames cover 44100 bytes: about 8 in 100 frames repeat their byte.
    EXPECT_GE(repeats, 390);
    // Frame 4799 stands at 4799 * 44100 / 48000 = 4409.08, hence byte 4409.
    EXPECT_EQ(fast[4799], drive_sound_mix(0, motor(DRIVE_SOUND_SAMPLE_MOTOR_START, 4409)));
}

TEST_F(DriveSoundTest, StepsBumpAndGains)
{
    // The gain in these rows is 100 minus the half track, so the noise gets quieter towards the
    // inner tracks: 30 at 70, 98 at 2. The step sample changes between half tracks 17 and 18, and
    // a step down at 2 is the bump against the stop.
    const struct {
        int half_track, step;
        drive_sound_sample_t sample;
        int gain;
    } cases[] = {{70, 1, DRIVE_SOUND_SAMPLE_STEP_INNER, 30},
                 {17, -1, DRIVE_SOUND_SAMPLE_STEP_OUTER, 83},
                 {18, 1, DRIVE_SOUND_SAMPLE_STEP_INNER, 82},
                 {2, -1, DRIVE_SOUND_SAMPLE_BUMP, 98}};
    for (const auto &c : cases) {
        drive_sound_reset();
        drive_sound_head(c.half_track, c.step, 1);
        auto sample = drive_sound_sample(c.sample);
        auto out = run(int(sample.size()) + 5);
        for (size_t i = 0; i < sample.size(); ++i) {
            // At gain 98 a byte of 127 would give 48617, more than 16 bits hold, so the expected
            // value also goes through the mix and its clamp.
            ASSERT_EQ(out[i], drive_sound_mix(0, (sample[i] * 1000 * c.gain) >> 8))
                << c.half_track << " at " << i;
        }
        EXPECT_EQ(out[sample.size() + 4], 0);
    }
    // A second bump while the first plays is not heard: the bump runs on.
    drive_sound_reset();
    drive_sound_head(2, -1, 0);
    // Moves the bump on by 100 bytes before the second one is asked for.
    auto first = run(100);
    drive_sound_head(2, -1, 0);
    auto next = run(100);
    auto bump = drive_sound_sample(DRIVE_SOUND_SAMPLE_BUMP);
    // Byte 100 shows that the bump went on; a restart would play byte 0 here.
    EXPECT_EQ(next[0], drive_sound_mix(0, (bump[100] * 1000 * 98) >> 8));
}

}  // namespace
