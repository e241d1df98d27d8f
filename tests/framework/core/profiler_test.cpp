// The CPU profiler's call tree: contexts per call chain, counters, totals,
// the bounded call stack and the returns that never pop the lowest entries.
#include <gtest/gtest.h>

#include "framework/core/profiler.h"

namespace {

class Profiler : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empty the call stack left by earlier tests: every entry above 1 goes.
        profiler_pop(0xff);
        profiler_start();
    }
    void TearDown() override { profiler_shutdown(); }

    // Stands for one executed instruction. The update selects the address first, then the cycles
    // are added, so swapping the two calls would charge them to the previous address.
    static void run(uint16_t pc, uint16_t cycles)
    {
        profiler_update_context(pc);
        profiler_add_cycles(cycles, 0);
    }
};

}  // namespace

TEST_F(Profiler, CallsBuildContextsAndTotalsAddUp)
{
    run(0x1000, 6);                        // JSR $2000 at $1000
    profiler_push_call(0x2000, 0x1003, 0xfd);
    run(0x2000, 2);
    run(0x2001, 6);                        // RTS
    // Popping at the stack pointer the call was pushed with ends the subroutine, so the cycles of
    // the next run at $1003 go to the root again.
    profiler_pop(0xfd);
    run(0x1003, 2);
    profiler_push_call(0x2000, 0x1003, 0xfd);  // the same call again
    run(0x2000, 2);
    profiler_pop(0xfd);
    run(0x1003, 2);

    profiler_context_compute_totals(profile_root);
    profiler_context_t *child = profile_root->child;
    ASSERT_NE(child, nullptr);
    // Siblings form a ring, so a lone child points to itself.
    EXPECT_EQ(child->next, child) << "one context for the one call chain";
    EXPECT_EQ(child->address, 0x2000);
    EXPECT_EQ(child->from, 0x1003);
    EXPECT_EQ(child->num_enter, 2u);
    EXPECT_EQ(child->num_exit, 2u);
    // 2 + 6 cycles in the first call plus 2 in the second. The root's own 10 are 6 + 2 + 2, and
    // its total adds the child's.
    EXPECT_EQ(child->self_cycles, 10u);
    EXPECT_EQ(profile_root->self_cycles, 10u);
    EXPECT_EQ(profile_root->total_cycles, 20u);
    // The mark sits at $1001, two below the return address $1003 given to the push, not at the
    // JSR's opcode at $1000.
    const profiler_data_t &site = profiler_context_get_page(profile_root, 0x10)->data[0x01];
    EXPECT_EQ(site.cycles, PROFILER_CALL_SITE) << "the JSR's site is marked";
    EXPECT_EQ(profiler_context_get_page(child, 0x20)->data[0x00].count, 2u);
    EXPECT_EQ(profiler_context_get_id(child), 1u);
    EXPECT_EQ(profiler_context_by_id(1), child);
    EXPECT_EQ(profiler_context_by_id(2), nullptr);
}

TEST_F(Profiler, InterruptsOpenTreesUnderTheRoot)
{
    profiler_push_call(0x2000, 0x1003, 0xfd);
    run(0x2000, 2);
    profiler_push_interrupt(0xff48, 0xfffe, 0xfa, 7);
    run(0xff48, 3);
    profiler_context_t *irq = profile_current;
    EXPECT_EQ(irq->parent, profile_root) << "the interrupt is not a child of the subroutine";
    EXPECT_EQ(irq->from, 0xfffe);
    // The 7 cycles given to the push are booked at $FFFE, the source address, inside the
    // interrupt's own context.
    EXPECT_EQ(profiler_context_get_page(irq, 0xff)->data[0xfe].cycles, 7u);
}

TEST_F(Profiler, CallStackIsBoundedAndKeepsItsLowestEntries)
{
    const profiler_call_t *calls = nullptr;
    for (int i = 0; i < 140; ++i) {
        profiler_push_call(0x3000, 0x1003, 0xf0);
    }
    // The last 11 of the 140 pushes do not deepen the stack.
    EXPECT_EQ(profiler_call_stack(&calls), 129u);
    profiler_pop(0xff);
    EXPECT_EQ(profiler_call_stack(&calls), 0u);
    profiler_push_call(0x3000, 0x1003, 0x01);
    profiler_push_call(0x3100, 0x1006, 0x40);
    profiler_pop(0xff);
    ASSERT_EQ(profiler_call_stack(&calls), 1u) << "an entry at stack pointer 0 or 1 is never removed";
    EXPECT_EQ(calls[0].sp, 0x01);
}
