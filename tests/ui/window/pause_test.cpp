// The pause from the UI thread: the emulation thread stays inside its end of
// frame while paused, and each frame advance runs exactly one frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "c64/cpu/maincpu.h"
#include "framework/core/interrupt.h"
#include "framework/core/mainlock.h"
#include "framework/core/vsync_internal.h"
#include "ui/core/ui.h"
#include "ui/core/uithread.h"

namespace {

std::atomic<int> frames{0};
std::atomic<bool> stop{false};

// A stand-in for the machine: one frame per turn, then the end-of-frame work.
void emulation_thread()
{
    mainlock_emu_thread_init();
    while (!stop) {
        frames++;
        usleep(500);
        ui_pause_frame_advance_finish();
        vsync_run_queue();
        mainlock_yield();
    }
    mainlock_yield_begin();  // hand the lock back for good
}

// The frame count once it has stopped moving.
int settled(void)
{
    int last = frames;
    for (int still = 0; still < 20;) {
        usleep(20000);
        int now = frames;
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return last;
}

// Runs the stand-in machine on its own thread for one test.
class Pause : public ::testing::Test {
protected:
    void SetUp() override
    {
        frames = 0;
        stop = false;
        mainlock_init();
        emu = std::thread(emulation_thread);
    }
    void TearDown() override
    {
        stop = true;
        emu.join();
        mainlock_init();  // the stand-in thread has ended: no thread holds the lock
    }
    std::thread emu;
};

TEST_F(Pause, FiveFrameAdvancesRunFiveFrames)
{
    while (frames < 10) {
        usleep(1000);
    }
    mainlock_obtain();
    ui_pause_enable();
    mainlock_release();
    int paused_at = settled();
    EXPECT_TRUE(ui_pause_active());
    for (int i = 0; i < 5; i++) {
        mainlock_obtain();
        ui_pause_frame_advance();
        mainlock_release();
        EXPECT_EQ(settled(), paused_at + i + 1) << "advance " << i + 1;
        EXPECT_TRUE(ui_pause_active());
    }
    mainlock_obtain();
    ui_pause_disable();
    mainlock_release();
    while (frames < paused_at + 20) {
        usleep(1000);
    }
    EXPECT_FALSE(ui_pause_active());
}

// The monitor asked for while paused: the pause loop leaves the end of frame
// and hands the stop to the monitor through a trap of the main CPU.
TEST_F(Pause, MonitorRequestEntersTheMonitorFromThePauseLoop)
{
    interrupt_status_t *saved = maincpu_int_status;
    interrupt_status_t *status = interrupt_status_new();
    maincpu_int_status = status;
    while (frames < 10) {
        usleep(1000);
    }
    mainlock_obtain();
    ui_pause_enable();
    mainlock_release();
    int paused_at = settled();
    EXPECT_EQ(status->trap_pending, 0);
    mainlock_obtain();
    ui_pause_request_monitor();
    mainlock_release();
    while (frames < paused_at + 5) {  // the loop has ended: frames run again
        usleep(1000);
    }
    mainlock_obtain();
    EXPECT_EQ(status->trap_pending, 1);
    ui_pause_disable();
    mainlock_release();
    maincpu_int_status = saved;  // the stand-in machine never reads it
    interrupt_status_destroy(status);
}

}  // namespace
