// A drive reset switches off the chips its type does not use: a timer that
// the last type (an FD or a CMD HD) left running with its interrupt on must
// not interrupt the 1541's processor after the reset.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "chips/io/via.h"
#include "drive/cmd/cmdhd.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "framework/core/interrupt.h"
#include "machine_child.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

// Timer 1 free-running with its interrupt on, as a DOS leaves it.
void start_timer_interrupt(via_context_t *via)
{
    viacore_store(via, VIA_ACR, 0x40);
    viacore_store(via, VIA_T1LL, 0x00);
    viacore_store(via, VIA_T1CH, 0x10);
    viacore_store(via, VIA_IER, 0x80 | VIA_IM_T1);
}

bool irq_of(const drive_unit_context_t *unit, const via_context_t *via)
{
    return interrupt_get_irq(unit->cpu->int_status, (int)via->int_num) != 0;
}

void scenario_foreign_chips(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_machine(200000);
    const std::pair<const char *, via_context_t *> chips[] = {
        {"fd_via", unit->via_fd}, {"hd_via9", unit->cmdhd->via9}, {"hd_via10", unit->cmdhd->via10}};
    for (const auto &c : chips) {
        start_timer_interrupt(c.second);
    }
    run_machine(20000);
    for (const auto &c : chips) {
        put_value(std::string(c.first) + "_before", irq_of(unit, c.second));
    }
    // The DOS took its interrupt (reading timer 1 clears the flag), then the
    // unit is reset as a type change does.
    for (const auto &c : chips) {
        viacore_read(c.second, VIA_T1CL);
    }
    drive_cpu_trigger_reset(0);
    // The reset starts the unit's clock again: a timer left running comes
    // due once the clock is back where it was.
    run_machine(600000);
    for (const auto &c : chips) {
        put_value(std::string(c.first) + "_after", irq_of(unit, c.second));
    }
}

const bool registered = machine_child::add_scenario("foreign_chips", scenario_foreign_chips);

TEST(DriveReset, ChipsOfOtherTypesRaiseNoInterruptAfterIt)
{
    ASSERT_TRUE(registered);
    std::string dir = okra_test::make_temp_dir("foreignchips");
    machine_child::Result r = machine_child::run("foreign_chips", {"-drive8type", "1542"}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    machine_child::expect_values(r, {{"fd_via_before", "1"},
                                     {"hd_via9_before", "1"},
                                     {"hd_via10_before", "1"},
                                     {"fd_via_after", "0"},
                                     {"hd_via9_after", "0"},
                                     {"hd_via10_after", "0"}});
}

}  // namespace
