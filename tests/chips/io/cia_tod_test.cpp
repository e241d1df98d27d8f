// CIA core: the time-of-day clock (the rig's owner has 100 cycles per mains tick).
#include <gtest/gtest.h>

#include "cia_rig.h"
#include "chips/io/cia.h"

using cia_test::Rig;

namespace {

// Checks the time-of-day clock by writing and reading its registers and running the rig until the
// tenths change. Times are BCD, with bit 7 of the hours meaning PM. Register order matters
// throughout: an hours write stops the clock until the tenths are written, and an hours read
// freezes what is read until the tenths are read. With CRB bit 7 set the same writes go to the
// alarm instead.
struct Tod {
    uint8_t h, m, s, t;
};

void set_tod(Rig &rig, Tod v)
{
    // Stopping first keeps a tick from carrying into a half-written time. An hour of 0x12 has its
    // PM bit flipped by the core on the way in, except when the alarm is written.
    rig.store(CIA_TOD_HR, v.h);     // stops the clock
    rig.store(CIA_TOD_MIN, v.m);
    rig.store(CIA_TOD_SEC, v.s);
    rig.store(CIA_TOD_TEN, v.t);    // starts it again
}

Tod read_tod(Rig &rig)
{
    Tod v;
    v.h = rig.read(CIA_TOD_HR);     // latches
    v.m = rig.read(CIA_TOD_MIN);
    v.s = rig.read(CIA_TOD_SEC);
    // Must come last; without it later reads would keep returning the frozen time.
    v.t = rig.read(CIA_TOD_TEN);    // releases
    return v;
}

// Runs until the tenths register changes; returns the clock.
uint64_t run_to_next_tenth(Rig &rig)
{
    // Uses peek, not read, so that watching the tenths neither releases a latched time nor has any
    // other read effect.
    uint8_t t = rig.peek(CIA_TOD_TEN);
    for (int i = 0; i < 100000; i++) {
        rig.run(1);
        if (rig.peek(CIA_TOD_TEN) != t) {
            return rig.clk;
        }
    }
    // 0 means no change within 100000 cycles, far more than the 600 that a tenth takes at 60 Hz,
    // so callers treat it as a stopped clock.
    return 0;
}

TEST(CiaTod, ResetLeavesTheClockStoppedAtOneAm)
{
    Rig rig(CIA_MODEL_6526);
    rig.run(5000);
    EXPECT_EQ(rig.peek(CIA_TOD_HR), 0x01);
    EXPECT_EQ(rig.peek(CIA_TOD_MIN), 0x00);
    EXPECT_EQ(rig.peek(CIA_TOD_SEC), 0x00);
    EXPECT_EQ(rig.peek(CIA_TOD_TEN), 0x00);
    const uint8_t zero[4] = {0, 0, 0, 0};
    EXPECT_EQ(0, memcmp(rig.cia->tod_alarm_time, zero, 4));
    rig.store(CIA_TOD_TEN, 0);       // starts it
    EXPECT_NE(run_to_next_tenth(rig), 0u);
}

struct RolloverCase {
    Tod from;
    Tod to;
};

TEST(CiaTod, Rollover)
{
    const RolloverCase cases[] = {
        {{0x11, 0x59, 0x59, 0x09}, {0x92, 0x00, 0x00, 0x00}},  // 11:59:59.9 AM -> 12 PM
        {{0x12, 0x59, 0x59, 0x09}, {0x81, 0x00, 0x00, 0x00}},  // writing 12 gives 12 PM; -> 1 PM
        {{0x09, 0x59, 0x59, 0x09}, {0x10, 0x00, 0x00, 0x00}},
        {{0x01, 0x00, 0x09, 0x09}, {0x01, 0x00, 0x10, 0x00}},
        {{0x01, 0x09, 0x59, 0x09}, {0x01, 0x10, 0x00, 0x00}},
    };
    // Each start time has tenths 9, so a single step carries through every field that is at its
    // limit.
    for (const RolloverCase &c : cases) {
        Rig rig(CIA_MODEL_6526);
        set_tod(rig, c.from);
        ASSERT_NE(run_to_next_tenth(rig), 0u);
        Tod got = read_tod(rig);
        EXPECT_EQ(got.h, c.to.h) << std::hex << int(c.from.h);
        EXPECT_EQ(got.m, c.to.m);
        EXPECT_EQ(got.s, c.to.s);
        EXPECT_EQ(got.t, c.to.t);
    }
}

TEST(CiaTod, HoursWrite12FlipsPmButNotForTheAlarm)
{
    Rig rig(CIA_MODEL_6526);
    rig.store(CIA_TOD_HR, 0x12);
    EXPECT_EQ(rig.peek(CIA_TOD_HR), 0x92);
    rig.store(CIA_TOD_HR, 0x92);
    EXPECT_EQ(rig.peek(CIA_TOD_HR), 0x12);
    rig.store(CIA_CRB, 0x80);
    rig.store(CIA_TOD_HR, 0x92);
    EXPECT_EQ(rig.cia->tod_alarm_time[3], 0x92);
    EXPECT_EQ(rig.peek(CIA_TOD_HR), 0x12);
}

TEST(CiaTod, HoursWriteStopsAndTenthsWriteRestarts)
{
    Rig rig(CIA_MODEL_6526);
    set_tod(rig, {0x03, 0x00, 0x00, 0x00});
    ASSERT_NE(run_to_next_tenth(rig), 0u);
    rig.store(CIA_TOD_HR, 0x04);
    uint8_t t = rig.peek(CIA_TOD_TEN);
    // 3000 cycles would be five tenths if the clock were running.
    rig.run(3000);
    EXPECT_EQ(rig.peek(CIA_TOD_TEN), t);
    rig.store(CIA_TOD_TEN, 0x05);
    ASSERT_NE(run_to_next_tenth(rig), 0u);
    EXPECT_EQ(rig.peek(CIA_TOD_TEN), 0x06);
}

TEST(CiaTod, HoursReadFreezesTheLatchUntilTenthsAreRead)
{
    Rig rig(CIA_MODEL_6526);
    set_tod(rig, {0x05, 0x10, 0x20, 0x03});
    EXPECT_EQ(rig.read(CIA_TOD_HR), 0x05);
    rig.run(2500);   // several tenths go by
    EXPECT_EQ(rig.read(CIA_TOD_SEC), 0x20);
    EXPECT_EQ(rig.read(CIA_TOD_TEN), 0x03);   // still latched, releases
    // About four tenths have passed in 2500 cycles, too few for the digit to wrap back round to 3.
    EXPECT_NE(rig.read(CIA_TOD_TEN), 0x03);   // now live
}

TEST(CiaTod, TicksPerTenthFollowCraBit7)
{
    struct { uint8_t cra; uint64_t cycles; } cases[] = {{0x00, 600}, {0x80, 500}};
    for (const auto &c : cases) {
        Rig rig(CIA_MODEL_6526);
        rig.store(CIA_CRA, c.cra);
        rig.store(CIA_TOD_TEN, 0);
        // The first change only gives a starting point, as it may follow a partial tick; the two
        // full tenths after it are measured: 6 or 5 ticks of 100 cycles.
        uint64_t a = run_to_next_tenth(rig);
        uint64_t b = run_to_next_tenth(rig);
        uint64_t d = run_to_next_tenth(rig);
        EXPECT_EQ(b - a, c.cycles);
        EXPECT_EQ(d - b, c.cycles);
    }
}

TEST(CiaTod, EverySecondHasExactlyTheOwnersCycles)
{
    Rig rig(CIA_MODEL_6526);
    // 50 ticks of 100.06 cycles: the tick lengths jitter.
    rig.cia->tod_cycles_per_sec = 5003;
    std::vector<uint64_t> starts;
    int last_index = rig.cia->tod_tick_index;
    for (int i = 0; i < 5003 * 4; i++) {
        rig.run(1);
        int index = rig.cia->tod_tick_index;
        // The tick index falling back to 0 marks a new second. Measuring between these points
        // leaves out the second that was in progress when the rate was changed.
        if (index == 0 && last_index != 0) {
            starts.push_back(rig.cia->tod_clk);
        }
        last_index = index;
    }
    ASSERT_GE(starts.size(), 3u);
    for (size_t i = 1; i < starts.size(); i++) {
        // Single ticks may be 100 or 101 cycles long, but the differences must cancel out over the
        // second.
        EXPECT_EQ(starts[i] - starts[i - 1], 5003u);
    }
}

TEST(CiaTod, AlarmMatchRaisesIcrBit2)
{
    Rig rig(CIA_MODEL_6526A);
    rig.store(CIA_CRB, 0x80);
    set_tod(rig, {0x01, 0x00, 0x00, 0x02});    // alarm 01:00:00.2
    rig.store(CIA_CRB, 0x00);
    rig.run(2);
    // Writing the alarm hours made the alarm 01:00:00.0 for a moment, which equals the stopped
    // clock. That flag is read away before the interrupt is enabled, or the line would rise too
    // early for the check at the end.
    rig.read(CIA_ICR);    // setting the alarm to the stopped time matched at once
    rig.run(4);
    EXPECT_EQ(rig.read(CIA_ICR), 0x00);
    rig.store(CIA_ICR, 0x84);
    rig.store(CIA_TOD_TEN, 0x00);              // clock from 01:00:00.0
    run_to_next_tenth(rig);
    EXPECT_EQ(rig.peek(CIA_ICR) & 0x04, 0);
    // The first step reached .1, which must not match; this one reaches .2. The 6526A raises the
    // line in that same cycle.
    uint64_t at = run_to_next_tenth(rig);
    EXPECT_EQ(rig.peek(CIA_ICR), 0x84);
    EXPECT_EQ(rig.first_irq_clk(), at);
}

}  // namespace
