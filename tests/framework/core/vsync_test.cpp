// Frame pacing, with the host clock, the sleeps and the sound flush replaced
// by a scripted host: the sleep that real speed asks for, warp mode, sound
// devices that pace themselves, stalls, frame skipping in warp, the speed
// measurement and the end-of-frame queue.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "framework/core/vsync_internal.h"
#include "settings_test_log.h"

namespace {

struct FakeHost {
    tick_t now = 5000000;
    uint64_t clock = 1000;
    int flush_result = 1;
    int yields = 0;
    std::vector<unsigned long> sleeps;
};
FakeHost *fake = nullptr;

tick_t fake_now(void) { return fake->now; }
void fake_yield(void) { ++fake->yields; }
void fake_sleep(unsigned long ticks)
{
    fake->sleeps.push_back(ticks);
    fake->now += (tick_t)ticks;
}
int fake_flush(void) { return fake->flush_result; }
uint64_t fake_clock(void) { return fake->clock; }

const vsync_host_t fake_host = {fake_now, fake_yield, fake_sleep, fake_flush, fake_clock};

// PAL: 312 lines of 63 cycles at 985248 Hz.
const long pal_cycles_per_second = 985248;
const uint64_t pal_frame_cycles = 312 * 63;

class VsyncTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings_test::fresh_registry();
        ASSERT_EQ(vsync_resources_init(), 0);
        fake = &host_;
        vsync_set_host(&fake_host);
        vsync_init(nullptr);
        vsync_set_machine_parameter((double)pal_cycles_per_second / pal_frame_cycles,
                                    pal_cycles_per_second);
    }
    void TearDown() override
    {
        vsync_set_warp_mode(0);
        vsync_set_host(nullptr);
        fake = nullptr;
        vsync_shutdown();
        // The module keeps its variables past the registry: factory values
        // for the tests after this one.
        resources_set_defaults();
        settings_test::end_registry();
    }
    // Runs a pacing step after `ticks` of real time and `cycles` of emulation.
    void step(tick_t ticks, uint64_t cycles)
    {
        host_.now += ticks;
        host_.clock += cycles;
        vsync_do_vsync();
    }
    void start()
    {
        settings_test::log_lines().clear();
        step(0, 0);
        ASSERT_TRUE(settings_test::logged("Sync reset"));
        ASSERT_TRUE(host_.sleeps.empty());
        settings_test::log_lines().clear();
    }
    FakeHost host_;
};

TEST_F(VsyncTest, SleepsUntilTheFrameIsDue)
{
    struct Case {
        int speed;
        double frame_us;    // real time one PAL frame should take
    };
    const double pal_frame_us = 1e6 * pal_frame_cycles / pal_cycles_per_second;  // 19950.3
    const Case cases[] = {
        {100, pal_frame_us},
        {200, pal_frame_us / 2},
        {50, pal_frame_us * 2},
        {-100, 10000.0},    // 100 frames per second
    };
    for (const Case &c : cases) {
        ASSERT_EQ(resources_set_int("Speed", c.speed), 0);
        host_.sleeps.clear();
        start();
        step(2000, pal_frame_cycles);
        ASSERT_EQ(host_.sleeps.size(), 1u) << c.speed;
        EXPECT_NEAR((double)host_.sleeps[0], c.frame_us - 2000, 1.0) << c.speed;
        // the fraction of a tick is carried from step to step: no drift
        tick_t begin = host_.now - 2000 - (tick_t)host_.sleeps[0];
        for (int i = 1; i < 100; ++i) {
            step(2000, pal_frame_cycles);
        }
        EXPECT_NEAR((double)(host_.now - begin), c.frame_us * 100, 1.0) << c.speed;
    }
}

TEST_F(VsyncTest, SpeedZeroMeansRealSpeed)
{
    ASSERT_EQ(resources_set_int("Speed", 0), 0);
    EXPECT_TRUE(settings_test::logged(
        "VSync: Warning - Setting speed to 0 is no longer supported - use warp instead."));
    int speed = 0;
    resources_get_int("Speed", &speed);
    EXPECT_EQ(speed, 100);
}

TEST_F(VsyncTest, PacingActsAtMostEveryTwoMilliseconds)
{
    start();
    step(1999, 1900);  // less than 2 ms of real and of emulated time
    EXPECT_EQ(host_.yields, 0);
    EXPECT_TRUE(host_.sleeps.empty());
    step(1, pal_frame_cycles - 1900);
    EXPECT_EQ(host_.sleeps.size(), 1u);
}

// A core that emulates a frame in a fraction of a millisecond is held back
// after each 2 ms of emulated time: it never runs frames ahead and then
// sleeps them off, the UI thread waiting for the lock all that time.
TEST_F(VsyncTest, FastCoreSleepsAfterEveryTwoMillisecondsOfEmulation)
{
    start();
    tick_t begin = host_.now;
    for (uint64_t done = 0; done < 10 * pal_frame_cycles; done += 1000) {
        step(10, 1000);  // 1000 cycles in 10 microseconds
    }
    ASSERT_FALSE(host_.sleeps.empty());
    for (unsigned long sleep : host_.sleeps) {
        EXPECT_LE(sleep, 2100u);
    }
    double frame_us = 1e6 * pal_frame_cycles / pal_cycles_per_second;
    EXPECT_NEAR((double)(host_.now - begin), 10 * frame_us, 2100.0);
}

TEST_F(VsyncTest, WarpYieldsButNeverSleeps)
{
    vsync_set_warp_mode(1);
    start();
    for (int i = 0; i < 10; ++i) {
        step(1000, pal_frame_cycles);
    }
    EXPECT_TRUE(host_.sleeps.empty());
    EXPECT_EQ(host_.yields, 5);
}

TEST_F(VsyncTest, SoundDeviceThatPacesSuppressesTheSleep)
{
    host_.flush_result = 0;
    start();
    step(2000, pal_frame_cycles);
    EXPECT_TRUE(host_.sleeps.empty());
    EXPECT_EQ(host_.yields, 0);
}

TEST_F(VsyncTest, StallOfMoreThanOneSecondStartsOver)
{
    start();
    const double frame_us = 1e6 * pal_frame_cycles / pal_cycles_per_second;
    step(1500000, pal_frame_cycles);
    EXPECT_EQ(host_.yields, 1);
    EXPECT_TRUE(host_.sleeps.empty());
    char expected[64];
    snprintf(expected, sizeof expected, "Sync is %.3f ms behind",
             (1500000 - std::floor(frame_us)) / 1000.0);
    EXPECT_TRUE(settings_test::logged(expected)) << settings_test::log_lines();
    settings_test::log_lines().clear();
    step(2000, 100);
    EXPECT_TRUE(settings_test::logged("Sync reset"));
}

TEST_F(VsyncTest, ExactlyOneSecondBehindOnlyYields)
{
    start();
    // 985248 cycles are exactly one second of emulation
    step(2000000, pal_cycles_per_second);
    EXPECT_EQ(host_.yields, 1);
    EXPECT_FALSE(settings_test::logged("behind"));
    step(2000, 100);
    EXPECT_FALSE(settings_test::logged("Sync reset"));
}

TEST_F(VsyncTest, ClockThatWentBackStartsOver)
{
    start();
    step(2000, pal_frame_cycles);
    host_.sleeps.clear();
    host_.clock = 6;
    step(2000, 0);
    EXPECT_TRUE(settings_test::logged("Sync reset"));
    EXPECT_TRUE(host_.sleeps.empty());
}

TEST_F(VsyncTest, WarpOptionWinsOverTheSetting)
{
    cmdline_init();
    ASSERT_EQ(vsync_cmdline_options_init(), 0);
    ASSERT_EQ(resources_set_int("InitialWarpMode", 5), 0);
    int value = 0;
    resources_get_int("InitialWarpMode", &value);
    EXPECT_EQ(value, 1);
    vsync_init(nullptr);
    EXPECT_EQ(vsync_get_warp_mode(), 1);

    char arg0[] = "okra", arg1[] = "+warp";
    char *argv[] = {arg0, arg1, nullptr};
    int argc = 2;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    vsync_init(nullptr);
    EXPECT_EQ(vsync_get_warp_mode(), 0);
    cmdline_shutdown();
}

TEST_F(VsyncTest, WarpShowsAtMostOneFrameInATenthOfASecond)
{
    video_canvas_s *canvas = reinterpret_cast<video_canvas_s *>(&host_);
    EXPECT_FALSE(vsync_should_skip_frame(canvas)) << "outside warp every frame is drawn";
    vsync_set_warp_mode(1);
    struct Case {
        tick_t now;
        bool skip;
    };
    const tick_t t = 20000000;
    const Case cases[] = {
        {t, false},             // far behind: draw, next draw due at t + 0.1 s
        {t + 20000, true},
        {t + 99999, true},
        {t + 100000, false},
        {t + 150000, true},
        {t + 210000, false},
        {t + 5000000, false},   // long gap
        {t + 4000000, true},    // the clock went back
        {t + 4100000, false},
    };
    for (const Case &c : cases) {
        host_.now = c.now;
        EXPECT_EQ(vsync_should_skip_frame(canvas), c.skip) << c.now - t;
    }
}

bool watched_answer = false;
bool picture_watched(void) { return watched_answer; }

// A frame may go undrawn only in warp, only when the machine's watch is
// installed and sees nobody looking at the picture, and never one whose
// number is a multiple of VSYNC_WARP_DRAW_EVERY: which frames are drawn
// follows from their numbers alone, however the host's clock runs.
TEST_F(VsyncTest, FramesGoUndrawnOnlyInWarpWithNobodyWatching)
{
    struct Case {
        bool warp;
        bool watch_installed;
        bool watched;
        bool undrawn;
    };
    const Case cases[] = {
        {false, true, false, false},
        {true, false, false, false},    // no watch: never
        {true, true, true, false},
        {true, true, false, true},
    };
    for (const Case &c : cases) {
        vsync_set_warp_mode(c.warp ? 1 : 0);
        vsync_set_picture_watch(c.watch_installed ? picture_watched : nullptr);
        watched_answer = c.watched;
        EXPECT_EQ(vsync_frame_may_go_undrawn(7), c.undrawn)
            << c.warp << c.watch_installed << c.watched;
    }
    vsync_shutdown();
    EXPECT_FALSE(vsync_frame_may_go_undrawn(7)) << "the shutdown drops the watch";
}

TEST_F(VsyncTest, WarpDrawsEveryFifthFrameWhateverTheHostClock)
{
    vsync_set_warp_mode(1);
    vsync_set_picture_watch(picture_watched);
    watched_answer = false;
    ASSERT_EQ(VSYNC_WARP_DRAW_EVERY, 5u);
    for (tick_t now : {tick_t(5000000), tick_t(5000001), tick_t(900000000)}) {
        host_.now = now;    // a host far behind or far ahead changes nothing
        std::string drawn;
        for (uint64_t frame = 0; frame < 12; frame++) {
            drawn += vsync_frame_may_go_undrawn(frame) ? '.' : 'D';
        }
        EXPECT_EQ(drawn, "D....D....D.") << now;
    }
    EXPECT_FALSE(vsync_frame_may_go_undrawn((uint64_t)5 << 40)) << "a 64-bit count";
    EXPECT_TRUE(vsync_frame_may_go_undrawn(((uint64_t)5 << 40) + 1));
    vsync_set_picture_watch(nullptr);
}

TEST_F(VsyncTest, SpeedIsMeasuredOverTheLast250Frames)
{
    // a machine of 1 MHz and 50 frames per second: 20000 cycles and 20 ms per frame
    vsync_set_machine_parameter(50.0, 1000000);
    start();
    vsync_do_end_of_frame();    // takes the reference
    double percent = 0, fps = 0;
    int warp = 1;
    vsync_get_metrics(&percent, &fps, &warp);
    EXPECT_DOUBLE_EQ(percent, 100.0);
    EXPECT_DOUBLE_EQ(fps, 50.0);
    EXPECT_EQ(warp, 0);

    // the inner average of a frame from two consecutive smoothed values
    auto frame = [&](tick_t ticks) {
        double before = 0;
        vsync_get_metrics(&before, nullptr, nullptr);
        host_.now += ticks;
        host_.clock += 20000;
        vsync_do_end_of_frame();
        double after = 0;
        vsync_get_metrics(&after, nullptr, nullptr);
        return (after - 0.99 * before) / 0.01;
    };
    EXPECT_NEAR(frame(10000), 200.0, 1e-6);     // one entry
    for (int i = 2; i <= 250; ++i) {
        frame(10000);
    }
    for (int i = 251; i < 400; ++i) {
        frame(20000);
    }
    // frames 151 to 400: 100 at double speed, 150 at real speed
    EXPECT_NEAR(frame(20000), 100.0 * 250 * 0.02 / (100 * 0.01 + 150 * 0.02), 1e-6);
    for (int i = 401; i < 500; ++i) {
        frame(20000);
    }
    EXPECT_NEAR(frame(20000), 100.0, 1e-6);
}

std::vector<int> calls;

void second_call(void *param)
{
    calls.push_back((int)(intptr_t)param);
}

void first_call(void *param)
{
    calls.push_back((int)(intptr_t)param);
    vsync_on_vsync_do(second_call, (void *)3);
}

TEST_F(VsyncTest, CallsQueuedByQueuedCallsRunInTheSameFrameEnd)
{
    calls.clear();
    vsync_on_vsync_do(first_call, (void *)1);
    vsync_on_vsync_do(second_call, (void *)2);
    vsync_do_end_of_frame();
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
    vsync_do_end_of_frame();
    EXPECT_EQ(calls.size(), 3u);
}

}  // namespace
