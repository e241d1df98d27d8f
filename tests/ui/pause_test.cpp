// The pause from the UI thread: the emulation thread stays inside its end of
// frame while paused, and each frame advance runs exactly one frame.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "framework/mainlock.h"
#include "framework/vsync_internal.h"
#include "ui/ui.h"
#include "ui/ui_internal.h"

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

TEST(Pause, FiveFrameAdvancesRunFiveFrames)
{
    mainlock_init();
    std::thread emu(emulation_thread);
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
    stop = true;
    emu.join();
}

}  // namespace
