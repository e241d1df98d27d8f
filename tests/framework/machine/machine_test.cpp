/*
 * Checks what the machine does when the CPU jams and when a reset is asked for. The fixture swaps
 * in a fresh interrupt status for the main CPU, so the tests can read the reset flag from it
 * without touching the real one. A jam stays in force until a reset event clears it, which is why
 * the tests and the fixture call that between jams. Settings, console mode and the CPU clock are
 * global too and are put back afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/core/interrupt.h"
#include "framework/machine/machine.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "log_capture.h"

#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"

namespace {

class MachineJamTest : public ::testing::Test {
protected:
    interrupt_status_t *status = nullptr;
    interrupt_status_t *saved_status = nullptr;
    bool saved_console = false;

    void SetUp() override
    {
        // Settings are registered once per process; the checks let this fixture run after others
        // that have already done so.
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        if (!resources_exists("JAMAction")) {
            ASSERT_EQ(machine_common_resources_init(), 0);
        }
        saved_status = maincpu_int_status;
        saved_console = console_mode;
        status = interrupt_status_new();
        maincpu_int_status = status;
        machine_reset_event(-1);  // no reset, but clears a JAM
    }

    void TearDown() override
    {
        // Clears the jam while the test's own status is still installed; the global pointer is
        // restored before that status is destroyed, so it never points at freed memory.
        machine_reset_event(-1);
        resources_set_int("JAMAction", 1);
        maincpu_int_status = saved_status;
        console_mode = saved_console;
        interrupt_status_destroy(status);
    }
};

// Values outside 0 to 5 are refused, not clamped, and the last good value stays: after 6 and -1 it
// still reads 5.
TEST_F(MachineJamTest, JamActionRange)
{
    for (int v = 0; v <= 5; v++) {
        EXPECT_EQ(resources_set_int("JAMAction", v), 0);
    }
    EXPECT_LT(resources_set_int("JAMAction", 6), 0);
    EXPECT_LT(resources_set_int("JAMAction", -1), 0);
    int v = -1;
    resources_get_int("JAMAction", &v);
    EXPECT_EQ(v, 5);
}

TEST_F(MachineJamTest, ActionDecidesTheResult)
{
    struct Case {
        int action;
        int result;
    };
    const Case cases[] = {
        { 1, JAM_NONE }, { 2, JAM_MONITOR }, { 3, JAM_RESET }, { 4, JAM_HARD_RESET },
    };
    for (const Case &c : cases) {
        ASSERT_EQ(resources_set_int("JAMAction", c.action), 0);
        EXPECT_EQ(machine_jam("JAM at $%04X", 0x1234), c.result) << "action " << c.action;
        // Without this the jam of one row would still be in force and the next row would get
        // JAM_NONE whatever its action.
        machine_reset_event(-1);
    }
}

TEST_F(MachineJamTest, SecondJamBeforeResetContinuesAndKeepsTheReason)
{
    ASSERT_EQ(resources_set_int("JAMAction", 3), 0);
    okra_test::LogCapture capture;
    EXPECT_EQ(machine_jam("JAM at $%04X", 0xc000), JAM_RESET);
    EXPECT_TRUE(machine_is_jammed());
    EXPECT_STREQ(machine_jam_reason(), "JAM at $C000");
    EXPECT_NE(capture.text().find("*** JAM at $C000"), std::string::npos);

    // Action 3 is still set, so only the jam already in force explains JAM_NONE. The first address
    // is kept as the reason.
    EXPECT_EQ(machine_jam("JAM at $%04X", 0xd000), JAM_NONE);
    EXPECT_STREQ(machine_jam_reason(), "JAM at $C000");

    // Unlike -1, mode 0 clears the jam and raises the reset flag too.
    machine_reset_event(0);
    EXPECT_FALSE(machine_is_jammed());
    EXPECT_EQ(machine_jam_reason(), nullptr);
    EXPECT_TRUE(status->pending_flags & INTERRUPT_FLAG_RESET);
}

// Action 0 means asking; in this setup the answer is a reset.
TEST_F(MachineJamTest, AskInConsoleModeWithoutRemoteMonitorResets)
{
    ASSERT_EQ(resources_set_int("JAMAction", 0), 0);
    console_mode = true;
    EXPECT_EQ(machine_jam("JAM"), JAM_RESET);
}

TEST_F(MachineJamTest, ResetRequestsRaiseTheResetLine)
{
    machine_trigger_reset(MACHINE_RESET_MODE_SOFT);
    EXPECT_TRUE(status->pending_flags & INTERRUPT_FLAG_RESET);
    // Takes the flag down again, so the next check cannot pass on the flag raised here.
    interrupt_ack_reset(status);

    // Playback takes the mode through a pointer to its data, here a 32-bit integer.
    int32_t mode = MACHINE_RESET_MODE_SOFT;
    machine_reset_event_playback(0, &mode);
    EXPECT_TRUE(status->pending_flags & INTERRUPT_FLAG_RESET);
    interrupt_ack_reset(status);

    machine_reset_event(7);  // unknown mode: nothing raised
    EXPECT_FALSE(status->pending_flags & INTERRUPT_FLAG_RESET);
}

TEST_F(MachineJamTest, HardResetAtTheClockOfTheLastPowerUpKeepsTheRam)
{
    uint64_t saved_clock = maincpu_clock;
    // An arbitrary clock value, meant to differ from that of the last power-up so that the first
    // hard reset fills the RAM.
    maincpu_clock = 123456;
    mem_ram[0x1000] = 0x77;
    machine_reset_event(MACHINE_RESET_MODE_HARD);
    EXPECT_TRUE(status->pending_flags & INTERRUPT_FLAG_RESET);
    // The fill value is read back rather than assumed; it only has to differ from the 0x77 marker
    // for the later checks to tell the two cases apart.
    const uint8_t filled = mem_ram[0x1000];
    EXPECT_NE(filled, 0x77);

    // Same clock: the power-on pattern does not run again.
    mem_ram[0x1000] = 0x77;
    machine_reset_event(MACHINE_RESET_MODE_HARD);
    EXPECT_EQ(mem_ram[0x1000], 0x77);

    // One cycle later is enough for the pattern to run again and overwrite the marker.
    maincpu_clock = 123457;
    machine_reset_event(MACHINE_RESET_MODE_HARD);
    EXPECT_EQ(mem_ram[0x1000], filled);
    maincpu_clock = saved_clock;
}

}  // namespace
