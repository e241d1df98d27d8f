// What the status bar hears of a dual drive: the head and LED of both
// mechanisms of a 4040 (the test DOS of fixtures/dos4040test.a).
#include <gtest/gtest.h>

#include <string>

#include "c64/bus/c64bus.h"
#include "drive/core/drive.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "support/test_support.h"
#include "ui/core/ui.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

void scenario_dual_status(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    machine_available_buses_test_set(2);
    put_value("set", resources_set_int("Drive8Type", 4040));
    run_machine(100000);
    unit->drives[0]->current_half_track = 40;
    unit->drives[1]->current_half_track = 30;
    unit->drives[1]->side = 0;
    run_machine(60000);  // three frames
    const ui_drive_status_t *st = ui_drive_status();
    put_value("mask", st->enabled_mask);
    put_value("track0", st->half_track[0][0]);
    put_value("track1", st->half_track[0][1]);
    put_value("led1_on", unit->drives[1]->led_status & 1);
    put_value("pwm1", st->led_pwm[0][1]);
}

const bool registered = machine_child::add_scenario("dual_status", scenario_dual_status);

TEST(DriveStatus, BothMechanismsOfADualDriveReachTheStatusBar)
{
    ASSERT_TRUE(registered);
    std::string dir = okra_test::make_temp_dir("dualstatus");
    machine_child::Result r = machine_child::run(
        "dual_status", {"-dos4040", okra_test::fixture("drive", "dos4040test")}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const std::string &k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("set"), 0);
    EXPECT_EQ(v("mask") & 1, 1);
    EXPECT_EQ(v("track0"), 40);
    EXPECT_EQ(v("track1"), 30);
    // The second mechanism's LED as its RIOT left it: lit, full brightness.
    EXPECT_EQ(v("pwm1"), v("led1_on") ? 1000 : 0);
}

}  // namespace
