/*
 * Checks the alarm context, which holds pending alarms in a table and calls them back once the CPU
 * clock has reached theirs. The fixture creates a new context for each test, makes alarms through
 * its slots and notes each callback with its lateness. Most tests set alarms, dispatch up to a
 * clock and compare the callbacks with the cached earliest entry. That cache has to stay right
 * while entries move within the table. A closing random test compares it with a simple model.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/alarm.h"
#include "support/test_support.h"

namespace {

// Every callback records (name, lateness) and runs an optional action.
struct Fired {
    std::string name;
    uint64_t offset;
};

// Shared state of the tests: the context, the alarms made in it and the log of callbacks in the
// order they ran.
class AlarmTest : public ::testing::Test {
protected:
    struct Slot {
        AlarmTest *test;
        std::string name;
        alarm_t *alarm = nullptr;
        // What the callback does; by default it unsets its alarm.
        std::function<void(Slot &, uint64_t)> action;
    };

    alarm_context_t *ctx = nullptr;
    // Each slot is allocated on its own because its alarm keeps a pointer to it and tests hold
    // references. Growing a vector of plain slots would move them.
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<Fired> fired;

    void SetUp() override { ctx = alarm_context_new("Test"); }
    void TearDown() override { alarm_context_destroy(ctx); }

    static void callback(uint64_t offset, void *data)
    {
        auto *slot = static_cast<Slot *>(data);
        // The record is made before the action runs, so the log keeps the dispatch order whatever
        // the action does to other alarms.
        slot->test->fired.push_back({ slot->name, offset });
        if (slot->action) {
            slot->action(*slot, offset);
        } else {
            // A callback has to unset its alarm or move it past the current clock. One that stays
            // due is called again within the same dispatch.
            alarm_unset(slot->alarm);
        }
    }

    Slot &add(const std::string &name)
    {
        slots.push_back(std::make_unique<Slot>());
        Slot &s = *slots.back();
        s.test = this;
        s.name = name;
        // The slot's address goes in as the callback data, so the slot must already be at its
        // final place.
        s.alarm = alarm_new(ctx, name.c_str(), callback, &s);
        return s;
    }

    std::vector<std::string> fired_names() const
    {
        std::vector<std::string> names;
        for (const Fired &f : fired) {
            names.push_back(f.name);
        }
        return names;
    }
};

TEST_F(AlarmTest, FreshContextHasNothingPending)
{
    EXPECT_EQ(ctx->pending_count, 0u);
    // With nothing pending, the clock holds a "never" value and the index -1, so even a late
    // dispatch finds nothing due.
    EXPECT_EQ(ctx->earliest_clk, ALARM_CLOCK_NEVER);
    EXPECT_EQ(ctx->earliest_index, -1);
    alarm_context_dispatch(ctx, 1000000);
    EXPECT_TRUE(fired.empty());
}

TEST_F(AlarmTest, DispatchRunsDueAlarmsInClockOrderWithLateness)
{
    // The alarms are set out of order on purpose: table order is c, a, b, while clock order is a,
    // b, c.
    alarm_set(add("c").alarm, 300);
    alarm_set(add("a").alarm, 100);
    alarm_set(add("b").alarm, 200);
    alarm_set(add("late").alarm, 1000);

    // One clock before the first alarm nothing may run.
    alarm_context_dispatch(ctx, 99);
    EXPECT_TRUE(fired.empty());

    alarm_context_dispatch(ctx, 310);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired_names(), (std::vector<std::string>{ "a", "b", "c" }));
    // Lateness is the dispatch clock minus the alarm's own: 310 - 100 = 210, then 110 and 10.
    EXPECT_EQ(fired[0].offset, 210u);
    EXPECT_EQ(fired[1].offset, 110u);
    EXPECT_EQ(fired[2].offset, 10u);
    EXPECT_EQ(ctx->pending_count, 1u);
    EXPECT_EQ(ctx->earliest_clk, 1000u);
}

TEST_F(AlarmTest, NewAlarmAtTheSameClockDoesNotBecomeTheEarliest)
{
    Slot &b = add("b");
    Slot &c = add("c");
    alarm_set(b.alarm, 100);
    alarm_set(c.alarm, 100);
    // A new alarm takes over as the earliest only if its clock is strictly lower, so on a tie the
    // one set first stays.
    EXPECT_EQ(ctx->earliest_index, b.alarm->table_index);
    alarm_context_dispatch(ctx, 100);
    EXPECT_EQ(fired_names(), (std::vector<std::string>{ "b", "c" }));
}

TEST_F(AlarmTest, RescanAmongEqualClocksPicksTheHigherIndex)
{
    Slot &a = add("a");
    Slot &b = add("b");
    Slot &c = add("c");
    alarm_set(a.alarm, 50);
    alarm_set(b.alarm, 100);
    alarm_set(c.alarm, 100);
    EXPECT_EQ(ctx->earliest_index, a.alarm->table_index);

    // Unsetting the earliest (index 0) moves the last entry (c) into its
    // slot and rescans: among equal clocks the higher index (b) wins.
    alarm_unset(a.alarm);
    EXPECT_EQ(c.alarm->table_index, 0);
    EXPECT_EQ(ctx->earliest_clk, 100u);
    EXPECT_EQ(ctx->earliest_index, b.alarm->table_index);

    alarm_context_dispatch(ctx, 100);
    EXPECT_EQ(fired_names(), (std::vector<std::string>{ "b", "c" }));
}

TEST_F(AlarmTest, UnsetMovesLastEntryAndEarliestFollowsIt)
{
    Slot &a = add("a");
    Slot &b = add("b");
    Slot &c = add("c");
    alarm_set(a.alarm, 10);
    alarm_set(b.alarm, 20);
    alarm_set(c.alarm, 5);
    // c was set third, so it has index 2, and clock 5 makes it the earliest.
    ASSERT_EQ(ctx->earliest_index, 2);

    // b leaves index 1 and the last entry, c, fills the gap. The cached index has to change from 2
    // to 1 with it, though the earliest clock stays 5.
    alarm_unset(b.alarm);
    EXPECT_EQ(b.alarm->table_index, -1);
    EXPECT_EQ(c.alarm->table_index, 1);
    EXPECT_EQ(ctx->pending[1].alarm, c.alarm);
    EXPECT_EQ(ctx->earliest_index, 1);
    EXPECT_EQ(ctx->earliest_clk, 5u);

    alarm_unset(b.alarm);  // not pending: no effect
    EXPECT_EQ(ctx->pending_count, 2u);

    alarm_unset(c.alarm);
    alarm_unset(a.alarm);
    EXPECT_EQ(ctx->pending_count, 0u);
    EXPECT_EQ(ctx->earliest_clk, ALARM_CLOCK_NEVER);
    EXPECT_EQ(ctx->earliest_index, -1);
}

TEST_F(AlarmTest, MovingPendingAlarmsKeepsEarliestRight)
{
    Slot &a = add("a");
    Slot &b = add("b");
    alarm_set(a.alarm, 100);
    alarm_set(b.alarm, 200);

    alarm_set(b.alarm, 300);  // not the earliest, later: earliest unchanged
    EXPECT_EQ(ctx->earliest_clk, 100u);
    alarm_set(b.alarm, 50);   // earlier than the earliest
    EXPECT_EQ(ctx->earliest_clk, 50u);
    EXPECT_EQ(ctx->earliest_index, b.alarm->table_index);
    alarm_set(b.alarm, 400);  // the earliest moves later: rescan
    EXPECT_EQ(ctx->earliest_clk, 100u);
    EXPECT_EQ(ctx->earliest_index, a.alarm->table_index);
    // Setting an alarm that is already pending moves its entry; it must not add a second one.
    EXPECT_EQ(ctx->pending_count, 2u);
}

TEST_F(AlarmTest, CallbackThatStaysDueRunsAgainWithNewLateness)
{
    Slot &a = add("a");
    int calls = 0;
    a.action = [&calls](Slot &s, uint64_t) {
        // First re-set is still not later than the CPU clock (110).
        alarm_set(s.alarm, ++calls == 1 ? 105 : 200);
    };
    alarm_set(a.alarm, 100);
    alarm_context_dispatch(ctx, 110);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].offset, 10u);
    EXPECT_EQ(fired[1].offset, 5u);
    EXPECT_EQ(ctx->earliest_clk, 200u);
}

TEST_F(AlarmTest, CallbacksMaySetAndUnsetOtherAlarmsDuringDispatch)
{
    Slot &a = add("a");
    Slot &b = add("b");
    Slot &c = add("c");
    a.action = [&](Slot &s, uint64_t) {
        // A custom action replaces the default one, so it must unset its own alarm.
        alarm_unset(s.alarm);
        alarm_unset(b.alarm);     // due too, but cancelled
        alarm_set(c.alarm, 105);  // newly due within this dispatch
    };
    alarm_set(a.alarm, 100);
    alarm_set(b.alarm, 101);
    // b at 101 is due as well but gets cancelled by a before its turn. c, set to 105 by the same
    // callback, still runs with lateness 110 - 105 = 5.
    alarm_context_dispatch(ctx, 110);
    EXPECT_EQ(fired_names(), (std::vector<std::string>{ "a", "c" }));
    EXPECT_EQ(fired[1].offset, 5u);
    EXPECT_EQ(ctx->pending_count, 0u);
}

TEST_F(AlarmTest, AtMost256PendingAlarms)
{
    for (int i = 0; i < ALARM_CONTEXT_MAX_PENDING_ALARMS; i++) {
        // The clocks run from 1000 to 1255, which fills the table.
        alarm_set(add("x" + std::to_string(i)).alarm, 1000 + (uint64_t)i);
    }
    EXPECT_EQ(ctx->pending_count, 256u);

    Slot &extra = add("extra");
    // Clock 1 would make this alarm the earliest. As it is refused, neither the count nor the
    // earliest clock may change, and the alarm keeps index -1.
    std::string out = okra_test::captured_stdout([&] { alarm_set(extra.alarm, 1); });
    EXPECT_NE(out.find("alarm_set(): Too many alarms set!"), std::string::npos);
    EXPECT_EQ(extra.alarm->table_index, -1);
    EXPECT_EQ(ctx->pending_count, 256u);
    EXPECT_EQ(ctx->earliest_clk, 1000u);

    // Once one goes away the next one fits.
    alarm_unset(slots[0]->alarm);
    alarm_set(extra.alarm, 1);
    EXPECT_EQ(ctx->earliest_clk, 1u);
    alarm_context_dispatch(ctx, 1);
    EXPECT_EQ(fired_names(), (std::vector<std::string>{ "extra" }));
}

TEST_F(AlarmTest, TimeWarpMovesPendingClocks)
{
    Slot &a = add("a");
    alarm_set(a.alarm, 1000);
    // The last argument gives the direction: 1000 - 300 = 700, then 700 + 50 = 750, and 0 leaves
    // the clocks alone.
    alarm_context_time_warp(ctx, 300, -1);
    EXPECT_EQ(ctx->pending[0].clk, 700u);
    EXPECT_EQ(ctx->earliest_clk, 700u);
    alarm_context_time_warp(ctx, 50, 1);
    EXPECT_EQ(ctx->earliest_clk, 750u);
    alarm_context_time_warp(ctx, 50, 0);
    EXPECT_EQ(ctx->earliest_clk, 750u);

    // With nothing pending the context stays idle.
    alarm_unset(a.alarm);
    // The "never" value is no real clock and must not be shifted.
    alarm_context_time_warp(ctx, 50, 1);
    EXPECT_EQ(ctx->earliest_clk, ALARM_CLOCK_NEVER);
}

TEST_F(AlarmTest, DestroyUnlinksAndUnsets)
{
    Slot &a = add("a");
    Slot &b = add("b");
    Slot &c = add("c");
    alarm_set(b.alarm, 10);
    alarm_set(c.alarm, 20);
    EXPECT_EQ(ctx->all_alarms, c.alarm);  // newest first

    // b sits in the middle of the list and is pending too, so both its neighbours must be joined
    // and its table entry dropped.
    alarm_destroy(b.alarm);
    b.alarm = nullptr;
    EXPECT_EQ(ctx->pending_count, 1u);
    EXPECT_EQ(ctx->earliest_clk, 20u);
    EXPECT_EQ(c.alarm->next, a.alarm);
    EXPECT_EQ(a.alarm->prev, c.alarm);

    // Removing the head has to move the list start to a and clear a's back link.
    alarm_destroy(c.alarm);  // the head
    c.alarm = nullptr;
    EXPECT_EQ(ctx->all_alarms, a.alarm);
    EXPECT_EQ(a.alarm->prev, nullptr);
    EXPECT_EQ(ctx->pending_count, 0u);
    alarm_destroy(nullptr);
}

}  // namespace

// Periodic alarms that re-arm themselves (as the video chip's line alarms do)
// mixed with random moves and unsets: the earliest pending clock must always be
// the minimum of the pending clocks, and alarms must fire in clock order.
TEST_F(AlarmTest, EarliestStaysTheMinimumUnderMovesAndUnsets)
{
    // The number of alarms is also the modulus that keeps their clocks apart.
    constexpr int N = 12;
    // A model of what should be pending, kept next to the real context and updated by the
    // callbacks as well.
    std::vector<uint64_t> due(N, 0);  // 0: not pending
    for (int i = 0; i < N; ++i) {
        Slot &s = add("A" + std::to_string(i));
        // The index is captured by value, since the loop variable is gone by the time the callback
        // runs.
        s.action = [&due, i](Slot &slot, uint64_t) {
            due[i] = 0;
            alarm_unset(slot.alarm);
        };
    }
    uint32_t seed = 12345;
    auto rnd = [&seed](uint32_t n) {
        // The fixed seed makes a failing step repeatable. The shift drops the low bits, which
        // repeat quickly in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    uint64_t now = 0;
    for (int step = 0; step < 5000; ++step) {
        int i = (int)rnd(N);
        if (rnd(4) == 0) {
            // The alarm may not be pending here, so unsets without effect are part of the mix.
            alarm_unset(slots[i]->alarm);
            due[i] = 0;
        } else {
            // Distinct clocks: each alarm owns the residue i modulo N.
            uint64_t clk = (now / N + 1 + rnd(50)) * N + (uint64_t)i;
            // The clock is always later than now: with now at 25 the least is (2 + 1) * 12 + i =
            // 36 + i. It is therefore never 0 either, which the model uses for "not pending".
            alarm_set(slots[i]->alarm, clk);
            due[i] = clk;
        }
        uint64_t expected = UINT64_MAX;
        for (uint64_t d : due) {
            if (d != 0 && d < expected) {
                expected = d;
            }
        }
        ASSERT_EQ(alarm_context_next_pending_clk(ctx), expected) << "step " << step;
        if (rnd(3) == 0 && expected != UINT64_MAX) {
            size_t before = fired.size();
            now = expected;
            // Dispatching exactly at the minimum must run one alarm with lateness 0, because no
            // two alarms share a clock.
            alarm_context_dispatch(ctx, now);
            ASSERT_EQ(fired.size(), before + 1) << "step " << step;
            ASSERT_EQ(fired.back().offset, 0u);
        }
    }
}
