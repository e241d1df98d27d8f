// The computer's ATN on a 1581: the test ROM of fixtures/atn1581.a collects
// the CIA's interrupt flags and port B while the computer moves ATN through
// CIA2 port A, as its KERNAL does.
#include <gtest/gtest.h>

#include <string>

#include "c64/bus/c64cia.h"
#include "chips/io/cia.h"
#include "drive/core/drive.h"
#include "machine_child.h"
#include "support/test_support.h"

namespace {

using machine_child::put_value;
using machine_child::run_machine;

void set_atn(bool pulled)
{
    uint8_t pra = cia2->regs[CIA_PRA];
    ciacore_store(cia2, CIA_PRA, pulled ? (uint8_t)(pra | 0x08) : (uint8_t)(pra & ~0x08));
    run_machine(2000);
}

// What the ROM saw since the last look; it starts collecting afresh.
void look(drive_unit_context_t *unit, const std::string &when)
{
    put_value(when + "_flag", (unit->ram[0x300] >> 4) & 1);
    put_value(when + "_pb7_high", (unit->ram[0x301] >> 7) & 1);
    put_value(when + "_pb7_low", !((unit->ram[0x302] >> 7) & 1));
    unit->ram[0x300] = 0;
    unit->ram[0x301] = 0;
    unit->ram[0x302] = 0xff;
}

void scenario_atn1581(void)
{
    drive_unit_context_t *unit = drive_unit_context[0];
    run_machine(200000);
    // CIA2 port A as the KERNAL sets it up: ATN, CLK and DATA released.
    ciacore_store(cia2, CIA_PRA, 0x07);
    ciacore_store(cia2, CIA_DDRA, 0x3f);
    run_machine(2000);
    look(unit, "idle");
    run_machine(2000);
    look(unit, "quiet");
    set_atn(true);
    look(unit, "pulled");
    set_atn(false);
    look(unit, "released");
    set_atn(true);
    look(unit, "again");
}

const bool registered = machine_child::add_scenario("atn1581", scenario_atn1581);

TEST(Atn1581, TheFallingEdgeOfAtnReachesTheCiaFlagInput)
{
    ASSERT_TRUE(registered);
    std::string dir = okra_test::make_temp_dir("atn1581");
    machine_child::Result r = machine_child::run(
        "atn1581", {"-drive8type", "1581", "-dos1581", okra_test::fixture("drive", "atn1581")}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const std::string &k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    // Nothing moved: no flag, ATN in (port B bit 7, 1 while ATN is low) stays 0.
    EXPECT_EQ(v("quiet_flag"), 0);
    EXPECT_EQ(v("quiet_pb7_high"), 0);
    // ATN pulled: the input follows and the CIA latches the edge on FLAG.
    EXPECT_EQ(v("pulled_pb7_high"), 1);
    EXPECT_EQ(v("pulled_flag"), 1);
    // Released: the input drops; the rising edge sets no flag.
    EXPECT_EQ(v("released_pb7_low"), 1);
    EXPECT_EQ(v("released_flag"), 0);
    EXPECT_EQ(v("again_flag"), 1);
}

}  // namespace
