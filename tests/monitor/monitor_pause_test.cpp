// The UI's pause handed to the monitor and back: the monitor lifts the pause
// while it is open; x, goto without an address and the end of input take it
// up again and keep the emulation thread paused, a step does not.
#include <unistd.h>

#include <atomic>
#include <thread>

#include "framework/core/lib.h"
#include "framework/core/mainlock.h"
#include "framework/core/vsync_internal.h"
#include "monitor_fixture.h"
#include "ui/core/ui.h"
#include "ui/monitor/uimon.h"

namespace {

std::atomic<const char *> next_line{nullptr};
std::atomic<bool> reading{false};
std::atomic<bool> returned{false};

const char *const end_of_input = "<end of input>";

// The console's reader, waiting with the main lock given up as the real one.
char *wait_for_line(const char *)
{
    reading = true;
    const char *line;
    while ((line = next_line.exchange(nullptr)) == nullptr) {
        mainlock_yield_and_sleep(1000);
    }
    reading = false;
    return line == end_of_input ? nullptr : lib_strdup(line);
}

void emulation_thread()
{
    mainlock_emu_thread_init();
    monitor_open(MEMSPACE_COMPUTER);
    returned = true;
    mainlock_yield_begin();  // hand the lock back for good
}

template <class F>
bool eventually(F holds)
{
    for (int i = 0; i < 5000 && !holds(); ++i) {
        usleep(1000);
    }
    return holds();
}

class MonitorPause : public FlatMonitor {
protected:
    void SetUp() override
    {
        FlatMonitor::SetUp();
        exit_mon = 0;  // a command of another test may have asked to leave
        mainlock_init();
        uimon_set_line_reader(wait_for_line);
        next_line = nullptr;
        reading = false;
        returned = false;
    }
    void TearDown() override
    {
        if (emu.joinable()) {
            next_line = end_of_input;
            while (!returned) {
                mainlock_obtain();
                ui_pause_disable();
                mainlock_release();
                usleep(1000);
            }
            emu.join();
        }
        ui_pause_disable();
        vsync_run_queue();  // the queued pause loops see no pause and end
        monitor_mode_word_set(MEMSPACE_COMPUTER, 4, false);
        monitor_stepping_reset();
        uimon_set_line_reader(nullptr);
        FlatMonitor::TearDown();
        mainlock_init();
    }
    std::thread emu;
};

struct LeaveCase {
    const char *line;   // how the monitor is left
    bool paused_after;  // the pause is taken up again
};

const LeaveCase leave_cases[] = {
    {"x", true},
    {"g", true},
    {end_of_input, true},
    {"z", false},
};

}  // namespace

TEST_F(MonitorPause, MonitorLiftsThePauseAndLeavingTakesItUpAgain)
{
    for (const LeaveCase &c : leave_cases) {
        returned = false;
        ui_pause_enable();
        emu = std::thread(emulation_thread);
        ASSERT_TRUE(eventually([] { return reading.load(); })) << c.line;
        mainlock_obtain();
        EXPECT_FALSE(ui_pause_active()) << c.line << ": the pause is lifted while the monitor is open";
        mainlock_release();
        next_line = c.line;
        if (c.paused_after) {
            EXPECT_TRUE(eventually([] { return ui_pause_active(); })) << c.line;
            usleep(50000);
            EXPECT_FALSE(returned) << c.line << ": the emulation thread stays paused";
            mainlock_obtain();
            ui_pause_disable();
            mainlock_release();
        }
        emu.join();
        EXPECT_TRUE(returned) << c.line;
        EXPECT_FALSE(ui_pause_active()) << c.line;
        EXPECT_FALSE(monitor_is_open()) << c.line;
        vsync_run_queue();
        monitor_mode_word_set(MEMSPACE_COMPUTER, 4, false);
        monitor_stepping_reset();
    }
}
