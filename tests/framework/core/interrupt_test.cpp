/*
 * Drives the interrupt record through its C interface and checks the flags, counts and clocks it
 * leaves behind. The fixture gives each test a fresh record with two sources and installs it as
 * the main CPU's record, because the trap queue and the cycle steals reach the record through that
 * global. The tests go from raising and releasing lines, over queued traps, to steals that shift
 * the clock at which an interrupt counts, and end with a snapshot round trip. Clock values are
 * small and chosen by hand, so each expected number can be worked out from the calls above it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/interrupt.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

#include "c64/cpu/maincpu.h"

namespace {

// Owns one record per test. SetUp swaps it into the main CPU globals and TearDown swaps the old
// values back, so a test may move maincpu_clock freely without touching the next one.
class InterruptTest : public ::testing::Test {
protected:
    interrupt_status_t *st = nullptr;
    // The record keeps the address of this field, not its value, so a test changes the current
    // opcode just by assigning here. The field must outlive st.
    uint32_t opcode_info = 0xea;
    int cia1 = -1;
    int cia2 = -1;
    interrupt_status_t *saved_main = nullptr;
    uint64_t saved_clock = 0;

    void SetUp() override
    {
        st = interrupt_status_new();
        interrupt_status_init(st, &opcode_info);
        // The order of these two calls matters: sources are numbered from 0 as they are made, and
        // the tests rely on cia1 being 0 and cia2 being 1.
        cia1 = interrupt_source_new(st, "CIA1");
        cia2 = interrupt_source_new(st, "CIA2");
        // The trap queue and the DMA steals always work on the main CPU.
        saved_main = maincpu_int_status;
        saved_clock = maincpu_clock;
        maincpu_int_status = st;
    }

    void TearDown() override
    {
        // The globals go back before the record is destroyed, so maincpu_int_status does not point
        // at freed memory.
        maincpu_int_status = saved_main;
        maincpu_clock = saved_clock;
        interrupt_status_destroy(st);
    }
};

TEST_F(InterruptTest, SourcesAreNumberedInOrder)
{
    EXPECT_EQ(cia1, 0);
    EXPECT_EQ(cia2, 1);
    EXPECT_EQ(st->source_count, 2u);
    EXPECT_STREQ(st->source_names[1], "CIA2");
}

TEST_F(InterruptTest, IrqFromTwoSourcesKeepsFirstClockAndHoldsAfterLastRelease)
{
    interrupt_set_irq(st, cia1, 1, 100);
    interrupt_set_irq(st, cia2, 1, 105);
    // The line was already held from 100, so the second source raises the count but leaves the
    // start clock alone.
    EXPECT_EQ(st->irq_start_clk, 100u);
    EXPECT_EQ(st->irq_count, 2);
    EXPECT_EQ(st->pending_flags & (INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING),
              INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING);
    EXPECT_EQ(st->irq_hold_clk, INTERRUPT_CLOCK_NONE);
    // The per-source state is a flag value, not a boolean: a source that holds IRQ reads as 2, a
    // released one as 0.
    EXPECT_EQ(interrupt_get_irq(st, cia1), 2);

    // Asserting again from a source that holds the line changes nothing.
    interrupt_set_irq(st, cia1, 1, 110);
    EXPECT_EQ(st->irq_count, 2);

    // cia2 still holds the line here, so the IRQ flag has to survive this release.
    interrupt_set_irq(st, cia1, 0, 200);
    EXPECT_TRUE(st->pending_flags & INTERRUPT_FLAG_IRQ);
    interrupt_set_irq(st, cia2, 0, 210);
    EXPECT_EQ(st->irq_count, 0);
    EXPECT_FALSE(st->pending_flags & INTERRUPT_FLAG_IRQ);
    EXPECT_TRUE(st->pending_flags & INTERRUPT_FLAG_IRQ_PENDING);
    // The last release came at 210 and the pending flag is held for 3 more cycles, which gives
    // 213. The release at 200 set no hold clock that counts, as the line was still held then.
    EXPECT_EQ(st->irq_hold_clk, 213u);
}

TEST_F(InterruptTest, ReleasingOrBadSourcesChangeNothingSilently)
{
    interrupt_set_irq(st, cia1, 1, 100);
    // Releasing a line that is not held is an ordinary call and must not print the "wrong nirq"
    // message; numbers outside the source table are ignored just as quietly.
    std::string out = okra_test::captured_stdout([&] {
        interrupt_set_irq(st, cia2, 0, 120);   // does not hold IRQ
        interrupt_set_nmi(st, cia2, 0, 120);   // does not hold NMI
        interrupt_set_irq(st, 7, 1, 130);      // no such source
        interrupt_set_irq(st, -1, 1, 130);
        interrupt_set_nmi(st, 99, 1, 130);
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(st->irq_count, 1);
    EXPECT_EQ(st->irq_start_clk, 100u);
    EXPECT_FALSE(st->pending_flags & INTERRUPT_FLAG_NMI);
    EXPECT_EQ(interrupt_get_irq(st, 7), 0);
}

TEST_F(InterruptTest, InconsistentCountIsReportedAndLeftAlone)
{
    // A chip restored its line from a snapshot but the count was not.
    interrupt_restore_irq(st, cia1, 1);
    // The source is marked as holding IRQ while irq_count is 0, so a release would take the count
    // to -1. The call prints a message instead and leaves both the source state and the count as
    // they were.
    std::string out = okra_test::captured_stdout([&] { interrupt_set_irq(st, cia1, 0, 50); });
    EXPECT_NE(out.find("interrupt_set_irq(): wrong nirq!"), std::string::npos);
    EXPECT_EQ(interrupt_get_irq(st, cia1), 2);
    EXPECT_EQ(st->irq_count, 0);
}

TEST_F(InterruptTest, NmiIsAnEdge)
{
    interrupt_set_nmi(st, cia1, 1, 100);
    EXPECT_TRUE(st->pending_flags & INTERRUPT_FLAG_NMI);
    EXPECT_EQ(st->nmi_edge_clk, 100u);

    // A second source while the line is low: no new edge.
    interrupt_set_nmi(st, cia2, 1, 150);
    EXPECT_EQ(st->nmi_edge_clk, 100u);
    EXPECT_EQ(st->nmi_count, 2);

    // The CPU takes the NMI; the line stays low, so nothing new.
    st->pending_flags &= ~INTERRUPT_FLAG_NMI;
    // cia2 keeps the line low, so the count goes 2, 1, 2 and does not pass through 0. Only a step
    // from 0 to 1 makes an edge, which is why the flag stays clear after cia1 asserts again.
    interrupt_set_nmi(st, cia1, 0, 200);
    EXPECT_FALSE(st->pending_flags & INTERRUPT_FLAG_NMI);
    interrupt_set_nmi(st, cia1, 1, 210);
    EXPECT_FALSE(st->pending_flags & INTERRUPT_FLAG_NMI);

    // Line high again, then a new falling edge.
    interrupt_set_nmi(st, cia1, 0, 220);
    interrupt_set_nmi(st, cia2, 0, 230);
    EXPECT_EQ(st->nmi_count, 0);
    interrupt_set_nmi(st, cia2, 1, 300);
    EXPECT_TRUE(st->pending_flags & INTERRUPT_FLAG_NMI);
    EXPECT_EQ(st->nmi_edge_clk, 300u);
}

TEST_F(InterruptTest, RequestsAndAcknowledges)
{
    // The callback is a plain function pointer, so the lambda cannot capture anything; a static
    // local can be used without a capture. It is cleared by hand because it keeps its value if the
    // test is repeated in one process.
    static interrupt_status_t *acked = nullptr;
    acked = nullptr;
    interrupt_set_reset_ack_callback(st, [](interrupt_status_t *s) { acked = s; });

    interrupt_trigger_reset(st, 5);
    // A null record is accepted, and the flags of st checked below are not affected by it.
    interrupt_trigger_reset(nullptr, 5);
    interrupt_trigger_dma(st);
    interrupt_monitor_trap_on(st);
    // The whole word is compared, so a stray IRQ, NMI or TRAP bit would fail too.
    EXPECT_EQ(st->pending_flags,
              INTERRUPT_FLAG_RESET | INTERRUPT_FLAG_DMA | INTERRUPT_FLAG_MONITOR);
    interrupt_ack_reset(st);
    EXPECT_EQ(acked, st);
    interrupt_ack_dma(st);
    interrupt_monitor_trap_off(st);
    EXPECT_EQ(st->pending_flags, 0u);
}

TEST_F(InterruptTest, ResetClearsStateButKeepsSources)
{
    interrupt_set_irq(st, cia1, 1, 100);
    interrupt_set_nmi(st, cia2, 1, 100);
    // The reset drops what the sources hold but not the sources themselves, so numbers that chips
    // got from interrupt_source_new stay valid. The opcode pointer survives as well.
    interrupt_status_reset(st);
    EXPECT_EQ(st->source_count, 2u);
    EXPECT_EQ(interrupt_get_irq(st, cia1), 0);
    EXPECT_EQ(interrupt_get_nmi(st, cia2), 0);
    EXPECT_EQ(st->irq_count, 0);
    EXPECT_EQ(st->nmi_count, 0);
    EXPECT_EQ(st->pending_flags, 0u);
    EXPECT_EQ(st->irq_hold_clk, INTERRUPT_CLOCK_NONE);
    EXPECT_EQ(st->opcode_info, &opcode_info);
}

TEST_F(InterruptTest, TimeWarpMovesClocksAndStopsAtZero)
{
    st->irq_start_clk = 1000;
    st->nmi_edge_clk = 50;
    st->stolen_until_clk = 500;
    st->irq_hold_clk = INTERRUPT_CLOCK_NONE;
    // Direction -1 subtracts: 1000 becomes 900 and 500 becomes 400. 50 - 100 would wrap around in
    // an unsigned clock, so it stops at 0. INTERRUPT_CLOCK_NONE is a marker, not a time, and must
    // not be shifted.
    interrupt_status_time_warp(st, 100, -1);
    EXPECT_EQ(st->irq_start_clk, 900u);
    EXPECT_EQ(st->nmi_edge_clk, 0u);
    EXPECT_EQ(st->stolen_until_clk, 400u);
    EXPECT_EQ(st->irq_hold_clk, INTERRUPT_CLOCK_NONE);
    st->irq_hold_clk = 10;
    // Direction 1 adds, and a hold clock that is a real time does move: 10 + 5 = 15.
    interrupt_status_time_warp(st, 5, 1);
    EXPECT_EQ(st->irq_hold_clk, 15u);
}

// ---------------------------------------------------------------------------
// Trap queue.

std::vector<std::string> trap_log;

// data must point to a C string. The program counter is logged in decimal, so 0x1234 shows up as
// "@4660".
void trap_record(uint16_t pc, void *data)
{
    trap_log.push_back(std::string(static_cast<const char *>(data)) + "@" + std::to_string(pc));
}

// Queues another trap while interrupt_run_traps is in the middle of a pass.
void trap_queue_more(uint16_t pc, void *data)
{
    trap_record(pc, data);
    interrupt_maincpu_trigger_trap(trap_record, (void *)"late");
}

TEST_F(InterruptTest, TrapsRunInOrderAndLateOnesWaitForTheNextPass)
{
    trap_log.clear();
    interrupt_maincpu_trigger_trap(trap_record, (void *)"one");
    interrupt_maincpu_trigger_trap(trap_queue_more, (void *)"two");
    interrupt_maincpu_trigger_trap(trap_record, (void *)"three");
    EXPECT_TRUE(st->pending_flags & INTERRUPT_FLAG_TRAP);

    // The pass covers the three traps that were waiting when it began. Running until the queue is
    // empty would let a trap that queues itself again keep the CPU here for good.
    interrupt_run_traps(st, 0x1234);
    EXPECT_EQ(trap_log, (std::vector<std::string>{ "one@4660", "two@4660", "three@4660" }));
    // The trap queued by "two" is still waiting, with TRAP set.
    EXPECT_TRUE(st->pending_flags & INTERRUPT_FLAG_TRAP);
    EXPECT_EQ(st->trap_pending, 1);

    interrupt_run_traps(st, 0x10);
    EXPECT_EQ(trap_log.back(), "late@16");
    EXPECT_EQ(trap_log.size(), 4u);
    EXPECT_FALSE(st->pending_flags & INTERRUPT_FLAG_TRAP);
    // With the queue drained, its start index is back at 0 and the next trap uses the first slot
    // again.
    EXPECT_EQ(st->trap_first, 0);
    EXPECT_EQ(st->trap_pending, 0);
}

TEST_F(InterruptTest, TrapArraysGrowAsNeeded)
{
    trap_log.clear();
    // Nothing runs the queue inside the loop, so all 20 entries must fit at the same time.
    for (int i = 0; i < 20; i++) {
        interrupt_maincpu_trigger_trap(trap_record, (void *)"t");
    }
    EXPECT_GE(st->trap_capacity, 20);
    interrupt_run_traps(st, 0);
    EXPECT_EQ(trap_log.size(), 20u);
    // If the start index kept moving on after each pass, the arrays would grow over time even with
    // one trap waiting at a time.
    int capacity = st->trap_capacity;
    interrupt_maincpu_trigger_trap(trap_record, (void *)"t");
    EXPECT_EQ(st->trap_capacity, capacity);  // the queue starts over at 0
}

TEST_F(InterruptTest, TrapThatResetsTheRecordEndsThePass)
{
    trap_log.clear();
    // This trap wipes the queue it is being run from. The pass has to notice that nothing is
    // pending any more instead of counting on to the entry it saw at the start. The lambda finds
    // the record through the global, since a trap is not handed one.
    interrupt_maincpu_trigger_trap([](uint16_t, void *) { interrupt_status_reset(maincpu_int_status); },
                                   nullptr);
    interrupt_maincpu_trigger_trap(trap_record, (void *)"dropped");
    interrupt_run_traps(st, 0);
    EXPECT_TRUE(trap_log.empty());
    EXPECT_EQ(st->trap_pending, 0);
    EXPECT_FALSE(st->pending_flags & INTERRUPT_FLAG_TRAP);
}

// ---------------------------------------------------------------------------
// DMA steals and the interrupt clocks they move.

TEST_F(InterruptTest, StealAdvancesTheClockAndRecordsIt)
{
    maincpu_clock = 1000;
    // The steal begins at 990 and lasts 40 cycles, so it ends at 1030, while the CPU clock moves
    // from 1000 to 1040. The 10 recorded as left is the distance from the steal's start to the old
    // clock, 1000 - 990.
    maincpu_steal_cycles(990, 40, 0);
    EXPECT_EQ(maincpu_clock, 1040u);
    EXPECT_EQ(st->steal_count, 1u);
    EXPECT_EQ(st->steal_start_clk[0], 990u);
    EXPECT_EQ(st->steal_cycles_left[0], 10u);
    EXPECT_EQ(st->stolen_until_clk, 1030u);
    EXPECT_EQ(st->stolen_cycles, 40u);

    // Back to back: the run of stolen cycles grows.
    maincpu_steal_cycles(1030, 3, 0);
    EXPECT_EQ(st->stolen_cycles, 43u);
    // A steal of zero cycles leaves no entry: the count stays at the 2 from the calls before.
    maincpu_steal_cycles(1000, 0, 0);
    EXPECT_EQ(st->steal_count, 2u);
}

TEST_F(InterruptTest, IrqInsideStolenCyclesCountsFromTheirEnd)
{
    maincpu_clock = 1000;
    maincpu_steal_cycles(990, 40, 0);  // stolen until 1030
    // 995 lies between 990 and 1030, so the IRQ is not stamped 995 but 2 cycles before the end of
    // the steal, at 1028.
    interrupt_set_irq(st, cia1, 1, 995);
    EXPECT_EQ(st->irq_start_clk, 1028u);

    // Outside the stolen cycles the clock is taken as it is.
    interrupt_set_irq(st, cia1, 0, 1035);
    interrupt_set_nmi(st, cia2, 1, 1036);
    EXPECT_EQ(st->nmi_edge_clk, 1036u);
}

TEST_F(InterruptTest, TakenBranchDelayBitChangesTheCorrection)
{
    // One cycle of the instruction ran after the steal started.
    maincpu_clock = 1000;
    maincpu_steal_cycles(999, 10, 0);  // left 1, stolen until 1009
    opcode_info = 0xd0;
    interrupt_set_irq(st, cia1, 1, 1000);
    EXPECT_EQ(st->irq_start_clk, 1009u - 2);

    // The line has to be released first, because asserting it again from the same source would
    // change nothing and leave the old start clock in place.
    interrupt_set_irq(st, cia1, 0, 1001);
    opcode_info = 0xd0 | OPCODE_INFO_DELAY;  // interrupts need one cycle more
    // Same steal and same IRQ clock as before; the delay bit alone moves the result from 1007 to
    // 1009.
    interrupt_set_irq(st, cia1, 1, 1000);
    EXPECT_EQ(st->irq_start_clk, 1009u);
}

TEST_F(InterruptTest, StealsBeyondTheTableMergeIntoTheLastEntry)
{
    maincpu_clock = 100;
    // Each steal starts at the current clock and advances it by 1, so they join without gaps.
    // Steal number i, counted from 0, starts at 100 + i, and the last 50 find the table full.
    for (int i = 0; i < INTERRUPT_STEAL_MAX + 50; i++) {
        maincpu_steal_cycles(maincpu_clock, 1, 0);
    }
    EXPECT_EQ(st->steal_count, (uint32_t)INTERRUPT_STEAL_MAX);
    EXPECT_EQ(maincpu_clock, 100u + INTERRUPT_STEAL_MAX + 50);
    EXPECT_EQ(st->stolen_until_clk, maincpu_clock);
    // The last entry still starts where the last recorded steal started.
    EXPECT_EQ(st->steal_start_clk[INTERRUPT_STEAL_MAX - 1], 100u + INTERRUPT_STEAL_MAX - 1);
    // The clock falls in the merged tail, where the entry no longer describes a single steal. Only
    // the upper bound is checked: the start clock must not lie after the current clock.
    interrupt_set_irq(st, cia1, 1, maincpu_clock - 2);
    EXPECT_LE(st->irq_start_clk, maincpu_clock);
}

// ---------------------------------------------------------------------------
// Snapshot helpers.

TEST_F(InterruptTest, SnapshotRoundTripLeavesSourcesForTheChips)
{
    interrupt_set_irq(st, cia1, 1, 1234);
    interrupt_set_nmi(st, cia2, 1, 777);
    // No steal has run in this test, so these two fields get distinct values by hand to show that
    // they travel through the file.
    st->stolen_cycles = 9;
    st->stolen_until_clk = 1300;

    std::string path = okra_test::make_temp_dir("int") + "/s.osf";
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_create(s, "MAINCPU", 1, 0);
    ASSERT_NE(m, nullptr);
    // Clocks go first, then counts. The module is read back in sequence, so the reading side below
    // has to keep the same order.
    EXPECT_EQ(interrupt_snapshot_write_clocks(st, m), 0);
    EXPECT_EQ(interrupt_snapshot_write_counts(st, m), 0);
    EXPECT_EQ(snapshot_module_close(m), 0);
    EXPECT_EQ(snapshot_close(s), 0);

    interrupt_status_t *back = interrupt_status_new();
    interrupt_status_init(back, &opcode_info);
    int src = interrupt_source_new(back, "CIA1");
    // Puts the source into the asserted state so that interrupt_snapshot_read_clocks can be seen
    // to clear it.
    interrupt_restore_irq(back, src, 1);

    uint8_t major;
    uint8_t minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    m = snapshot_module_open(s, "MAINCPU", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(interrupt_snapshot_read_clocks(back, m), 0);
    EXPECT_EQ(interrupt_get_irq(back, src), 0);  // until the chip restores it
    EXPECT_EQ(interrupt_snapshot_read_counts(back, m), 0);
    EXPECT_EQ(back->irq_start_clk, 1234u);
    EXPECT_EQ(back->nmi_edge_clk, 777u);
    EXPECT_EQ(back->irq_hold_clk, INTERRUPT_CLOCK_NONE);
    EXPECT_EQ(back->stolen_cycles, 9u);
    EXPECT_EQ(back->stolen_until_clk, 1300u);
    // The counts come from the snapshot although no source in this record holds a line yet. That
    // fits interrupt_restore_irq, which marks a source without touching the count.
    EXPECT_EQ(back->irq_count, 1);
    EXPECT_EQ(back->nmi_count, 1);
    EXPECT_EQ(back->pending_flags, st->pending_flags);

    // Nothing more in the module: the next read fails.
    uint32_t extra;
    // A failure here shows that the two readers used up all that the two writers stored.
    EXPECT_EQ(snapshot_module_read_dword(m, &extra), -1);
    snapshot_module_close(m);
    snapshot_close(s);
    interrupt_status_destroy(back);
}

}  // namespace
