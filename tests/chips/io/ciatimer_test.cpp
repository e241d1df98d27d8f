// CIA timer unit: pipeline timing and the closed-form catch-up against
// single-cycle stepping.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "chips/io/ciatimer.h"

namespace {

// Tests the timer unit directly, without the chip around it: make_unit builds a timer in a chosen
// state, and ciatimer_update moves it to a given clock and returns the number of underflows on the
// way. Single-cycle runs pin down the pipeline delays, and longer jumps check that the closed-form
// catch-up gives the same result. ciatimer_next_underflow must name the clock of the first
// underflow, or CIA_TIMER_CLOCK_NONE if none is coming.
constexpr uint16_t RUNNING = TS_START | TS_PHI2;

cia_timer_t make_unit(uint16_t latch, uint16_t state, uint64_t clk = 1000)
{
    // The table has to be filled before a unit is updated; doing it here lets each test run on its
    // own.
    ciatimer_init_table();
    cia_timer_t unit{};
    ciatimer_init(&unit, "T", clk, nullptr);
    // Set after ciatimer_init so that the given values win. The counter starts equal to the latch,
    // as if already loaded.
    unit.latch = latch;
    unit.counter = latch;
    unit.state = state;
    return unit;
}

// Counter and underflow count after each single cycle.
struct Sample {
    uint16_t counter;
    unsigned int underflows;
};

std::vector<Sample> step_cycles(cia_timer_t &unit, int cycles)
{
    std::vector<Sample> out;
    for (int i = 0; i < cycles; i++) {
        // Each target is one past the unit's own clock, which the previous update moved forward,
        // so n can only be 0 or 1.
        unsigned int n = ciatimer_update(&unit, unit.clk + 1);
        out.push_back({unit.counter, n});
    }
    return out;
}

TEST(CiaTimer, ContinuousLatch3Timeline)
{
    cia_timer_t unit = make_unit(3, RUNNING);
    std::vector<Sample> got = step_cycles(unit, 13);
    // w+1 .. w+13
    const std::vector<Sample> want = {
        {3, 0}, {3, 0}, {2, 0}, {1, 0}, {3, 1},
        {3, 0}, {2, 0}, {1, 0}, {3, 1},
        {3, 0}, {2, 0}, {1, 0}, {3, 1},
    };
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i].counter, want[i].counter) << "cycle w+" << i + 1;
        EXPECT_EQ(got[i].underflows, want[i].underflows) << "cycle w+" << i + 1;
    }
}

TEST(CiaTimer, OutBitMarksExactlyTheUnderflowStep)
{
    cia_timer_t unit = make_unit(2, RUNNING);
    // Latch 2 underflows at cycles 4, 7 and 10, so the loop sees the bit both set and cleared
    // several times.
    for (int i = 1; i <= 12; i++) {
        unsigned int n = ciatimer_update(&unit, unit.clk + 1);
        EXPECT_EQ((unit.state & TS_OUT) != 0, n == 1) << "cycle " << i;
    }
}

TEST(CiaTimer, Latch0UnderflowsEveryCycleAfterTheFirst)
{
    cia_timer_t unit = make_unit(0, RUNNING);
    std::vector<Sample> got = step_cycles(unit, 10);
    // The counter already holds 0: the first step that counts (to w+2)
    // underflows, and so does every step after it.
    EXPECT_EQ(got[0].underflows, 0u);
    for (size_t i = 1; i < got.size(); i++) {
        EXPECT_EQ(got[i].underflows, 1u) << i;
    }
}

TEST(CiaTimer, Latch1CountsHalfTheCyclesInOneUpdate)
{
    cia_timer_t unit = make_unit(1, RUNNING);
    // Run to the first underflow.
    while (ciatimer_update(&unit, unit.clk + 1) == 0) {
    }
    // Starting right after an underflow with a period of 2, the 1001 cycles hold 500 whole periods
    // and one odd cycle that must not be counted.
    EXPECT_EQ(ciatimer_update(&unit, unit.clk + 1001), 500u);
}

TEST(CiaTimer, OneShotStopsAtItsUnderflowWithTheLatchLoaded)
{
    cia_timer_t unit = make_unit(5, RUNNING | TS_ONESHOT);
    // The underflow comes after 5 + 2 = 7 cycles; the other 93 in the same update must add
    // nothing.
    unsigned int n = ciatimer_update(&unit, unit.clk + 100);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(unit.state & TS_START, 0);
    EXPECT_EQ(unit.counter, 5);
    EXPECT_EQ(ciatimer_next_underflow(&unit), CIA_TIMER_CLOCK_NONE);
}

TEST(CiaTimer, ForceLoadWhileStoppedLoadsTwoStepsLater)
{
    cia_timer_t unit = make_unit(0x1234, TS_FORCE_LOAD);
    // A counter unlike the latch makes the step at which the load lands visible.
    unit.counter = 7;
    EXPECT_EQ(ciatimer_next_underflow(&unit), CIA_TIMER_CLOCK_NONE);
    std::vector<Sample> got = step_cycles(unit, 4);
    EXPECT_EQ(got[0].counter, 7);
    EXPECT_EQ(got[1].counter, 0x1234);
    for (const Sample &s : got) {
        EXPECT_EQ(s.underflows, 0u);
    }
}

TEST(CiaTimer, StoppedTimerHasNoAlarm)
{
    cia_timer_t unit = make_unit(10, 0);
    EXPECT_EQ(ciatimer_next_underflow(&unit), CIA_TIMER_CLOCK_NONE);
    unit.state = RUNNING;
    // From clock 1000 with latch 10 this is 1012.
    EXPECT_EQ(ciatimer_next_underflow(&unit), unit.clk + 10 + 2);
}

TEST(CiaTimer, UpdateToAnEarlierClockChangesNothing)
{
    cia_timer_t unit = make_unit(10, RUNNING, 500);
    ciatimer_update(&unit, 505);
    cia_timer_t before = unit;
    EXPECT_EQ(ciatimer_update(&unit, 505), 0u);
    // An update must never run the timer backwards, so a target at or before the unit's clock
    // returns 0 and leaves clock, counter and state alone.
    EXPECT_EQ(ciatimer_update(&unit, 400), 0u);
    EXPECT_EQ(unit.clk, before.clk);
    EXPECT_EQ(unit.counter, before.counter);
    EXPECT_EQ(unit.state, before.state);
}

TEST(CiaTimer, StepPulsesUnderflowEveryLatchPlusOnePulses)
{
    // Without TS_PHI2 the timer does not count cycles, only the TS_STEP pulses added below.
    cia_timer_t unit = make_unit(2, TS_START);
    unsigned int total = 0;
    for (int pulse = 0; pulse < 12; pulse++) {
        unit.state |= TS_STEP;
        // Five cycles let each pulse pass through the pipeline before the next; 12 pulses at latch
        // + 1 = 3 per underflow give 4.
        total += ciatimer_update(&unit, unit.clk + 5);
    }
    EXPECT_EQ(total, 4u);
}

// The closed-form catch-up must match stepping one cycle at a time from any
// state, for any distance, and the predicted underflow must be the first one.
TEST(CiaTimer, BulkUpdateMatchesSingleSteps)
{
    // A fixed seed gives the same cases on every run, so a failing round can be repeated.
    std::mt19937 rng(1234);
    const uint16_t latches[] = {0, 1, 2, 3, 7, 100, 0xffff};
    for (int round = 0; round < 3000; round++) {
        uint16_t latch = latches[rng() % 7];
        // TS_OUT is masked off because it marks an underflow in the step just made, and no step
        // has been made yet.
        uint16_t state = (uint16_t)(rng() & 0x1fff & ~TS_OUT);
        cia_timer_t a = make_unit(latch, state);
        // Small counters make underflows likely within the distance of 1 to 300 cycles, even with
        // latch 0xffff.
        a.counter = (uint16_t)(rng() % 2 ? latch : rng() % 20);
        cia_timer_t b = a;
        uint64_t distance = 1 + rng() % 300;

        // Must be asked before the update, which moves the unit past the underflow being
        // predicted.
        uint64_t predicted = ciatimer_next_underflow(&a);
        unsigned int bulk = ciatimer_update(&a, a.clk + distance);
        unsigned int single = 0;
        uint64_t first = CIA_TIMER_CLOCK_NONE;
        for (uint64_t i = 0; i < distance; i++) {
            unsigned int n = ciatimer_update(&b, b.clk + 1);
            if (n && first == CIA_TIMER_CLOCK_NONE) {
                first = b.clk;
            }
            single += n;
        }
        ASSERT_EQ(bulk, single) << "state " << std::hex << state << " latch " << latch;
        ASSERT_EQ(a.counter, b.counter) << "state " << std::hex << state;
        // TS_STEP is left out of the comparison, so the two ways of updating may differ in that
        // bit alone.
        ASSERT_EQ(a.state & ~TS_STEP, b.state & ~TS_STEP) << "state " << std::hex << state;
        // a.clk is now the end of the run. A prediction beyond it cannot be checked by these
        // steps, but one before it with no underflow seen is a false prediction and must fail.
        if (first != CIA_TIMER_CLOCK_NONE || predicted < a.clk) {
            ASSERT_EQ(predicted, first) << "state " << std::hex << state;
        }
    }
}

}  // namespace
