// RIOT core: interval timer, edge detector, reads within one cycle, snapshot.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/io/riotcore.h"
#include "framework/core/alarm.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// A RIOT with a fake owner: its own alarm context and clock, the IRQ changes
// recorded as (level, clock).
struct RiotRig {
    // The chip reads this clock through clk_ptr, so a test can move time either with run() or by
    // assigning clk directly. The second way dispatches no alarms.
    uint64_t clk = 1000;
    int rmw = 0;
    uint8_t pa_in = 0xff;
    std::vector<std::pair<int, uint64_t>> irqs;
    std::vector<uint8_t> pa_out;
    int restored_irq = -1;
    alarm_context_t *alarms;
    riot_context_t *riot;

    static RiotRig *of(riot_context_t *r) { return static_cast<RiotRig *>(r->context); }

    RiotRig()
    {
        alarms = alarm_context_new("Test");
        // The rig does not free the chip or its name itself; the destructor hands the chip to
        // riotcore_shutdown.
        riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));
        riot->name = lib_strdup("RIOT1D0");
        // These pointers and context refer to the rig itself, so a rig must not be copied or moved
        // once it is built.
        riot->clk_ptr = &clk;
        riot->rmw_flag = &rmw;
        riot->context = this;
        riot->undump_pra = [](riot_context_t *r, uint8_t v) { of(r)->pa_out.push_back(v); };
        riot->undump_prb = [](riot_context_t *, uint8_t) {};
        riot->store_pra = [](riot_context_t *r, uint8_t v) { of(r)->pa_out.push_back(v); };
        riot->store_prb = [](riot_context_t *, uint8_t) {};
        riot->read_pra = [](riot_context_t *r) { return of(r)->pa_in; };
        riot->read_prb = [](riot_context_t *) { return (uint8_t)0x5a; };
        riot->reset_hook = [](riot_context_t *) {};
        riot->set_irq = [](riot_context_t *r, int level, uint64_t c) { of(r)->irqs.push_back({level, c}); };
        riot->restore_irq = [](riot_context_t *r, int level) { of(r)->restored_irq = level; };
        riotcore_setup_context(riot);
        riotcore_init(riot, alarms);
        riotcore_reset(riot);
        // Only the IRQ list is cleared. The port test compares pa_out from its first entry, so it
        // also relies on reset storing nothing to port A.
        irqs.clear();
    }
    ~RiotRig()
    {
        // The chip was given this alarm context in riotcore_init, so it is shut down while the
        // context still exists.
        riotcore_shutdown(riot);
        alarm_context_destroy(alarms);
    }
    // Alarms due at clock c have run once the clock is past c.
    void run(uint64_t cycles)
    {
        for (uint64_t i = 0; i < cycles; i++) {
            alarm_context_dispatch(alarms, clk);
            clk++;
        }
        // Dispatches once more at the new clock. Without it, a check made right after run() would
        // lag one cycle behind.
        alarm_context_dispatch(alarms, clk);
    }
};

// Register addresses: timer writes $14-$17 (+8 IRQ enable), timer read $04/$0C,
// flags $05, edge control $04-$07 written.
constexpr uint16_t TIMER_DIV8_IRQ = 0x1d;

// The write counts 0x10 down to 15 at once, and each further step takes 8 cycles, so zero is
// reached after 15 * 8 = 120 cycles: nothing may be recorded at 119. The read at $0C both clears
// the flag and drops the line, which shows up as a level 0 entry.
TEST(RiotCore, TimerIrqFiresAfterTheCountAndTimerReadClearsIt)
{
    RiotRig rig;
    riotcore_store(rig.riot, TIMER_DIV8_IRQ, 0x10);
    uint64_t start = rig.clk;
    rig.run(119);
    EXPECT_TRUE(rig.irqs.empty());
    rig.run(1);
    ASSERT_EQ(rig.irqs.size(), 1u);
    EXPECT_EQ(rig.irqs[0], std::make_pair(1, start + 120));
    EXPECT_EQ(riotcore_peek(rig.riot, 0x05) & 0x80, 0x80);
    riotcore_read(rig.riot, 0x0c);
    EXPECT_EQ(rig.irqs.back().first, 0);
    EXPECT_EQ(riotcore_peek(rig.riot, 0x05) & 0x80, 0);
}

// A zero count has no cycles left to wait, so the interrupt carries the clock of the write itself.
TEST(RiotCore, WritingZeroRaisesTheFlagAtOnce)
{
    RiotRig rig;
    riotcore_store(rig.riot, 0x1c, 0x00);
    ASSERT_EQ(rig.irqs.size(), 1u);
    EXPECT_EQ(rig.irqs[0], std::make_pair(1, rig.clk));
    // Without the enable the flag stays clear.
    RiotRig quiet;
    riotcore_store(quiet.riot, 0x14, 0x00);
    EXPECT_TRUE(quiet.irqs.empty());
    EXPECT_EQ(riotcore_peek(quiet.riot, 0x05), 0);
}

TEST(RiotCore, TimerValuesAroundZeroAndThroughTheByteCount)
{
    struct Row {
        uint64_t after;
        uint8_t value;
    };
    // 0x10 with divider 8: 15 at the write, 0 from 120 to 127, then one per cycle.
    const Row rows[] = {{0, 15}, {7, 15}, {8, 14}, {119, 1}, {120, 0}, {127, 0},
                        {128, 247}, {375, 0}, {376, 255}, {631, 0}};
    RiotRig rig;
    riotcore_store(rig.riot, 0x15, 0x10);
    uint64_t start = rig.clk;
    for (const Row &row : rows) {
        // The clock jumps without a dispatch, so peek has to work out the value from the clock
        // alone.
        rig.clk = start + row.after;
        EXPECT_EQ(riotcore_peek(rig.riot, 0x04), row.value) << "after " << row.after;
    }
    // Reads rebase into the byte count without changing the values.
    RiotRig r2;
    riotcore_store(r2.riot, 0x15, 0x10);
    uint64_t s2 = r2.clk;
    std::vector<int> seen(256, 0);
    for (uint64_t c = s2 + 128; c < s2 + 128 + 256; c++) {
        r2.clk = c;
        uint8_t v = riotcore_read(r2.riot, 0x04);
        // The cast wraps the expected value: offset 247 gives 0 and offset 248 gives 255. The 256
        // reads in a row therefore meet each byte value exactly once, which the loop over seen
        // confirms.
        EXPECT_EQ(v, (uint8_t)(247 - (c - s2 - 128))) << c - s2;
        seen[v]++;
    }
    for (int n : seen) {
        EXPECT_EQ(n, 1);
    }
}

// With divider 1, 0x20 is 0x1f at the write and 0x1e a cycle later. The second read happens at the
// same clock but must return 0x1d, as if one more cycle had passed.
TEST(RiotCore, TwoReadsInOneCycleAreACycleApart)
{
    RiotRig rig;
    riotcore_store(rig.riot, 0x14, 0x20);
    rig.clk++;
    uint8_t first = riotcore_read(rig.riot, 0x04);
    uint8_t second = riotcore_read(rig.riot, 0x04);
    EXPECT_EQ(first, 0x1e);
    EXPECT_EQ(second, 0x1d);
}

TEST(RiotCore, Pa7EdgeFlagIsReadAndCleared)
{
    struct Row {
        uint16_t edge_addr;
        int level;
        bool flagged;
        bool irq;
    };
    // Bit 0 of the address selects the rising edge and bit 1 enables the interrupt. The value
    // written does not matter, so the test stores 0.
    const Row rows[] = {
        {0x04, 0, true, false},   // falling edge, no interrupt
        {0x04, 1, false, false},
        {0x05, 1, true, false},   // rising edge
        {0x07, 1, true, true},    // rising edge with interrupt
        {0x06, 0, true, true},    // falling edge with interrupt
        {0x06, 2, false, false},  // other levels leave it clear
    };
    for (const Row &row : rows) {
        RiotRig rig;
        riotcore_store(rig.riot, row.edge_addr, 0);
        riotcore_signal(rig.riot, 0, row.level);
        EXPECT_EQ(rig.irqs.size(), row.irq ? 1u : 0u) << row.edge_addr;
        EXPECT_EQ(riotcore_read(rig.riot, 0x05), row.flagged ? 0x40 : 0x00) << row.edge_addr;
        // The first read cleared the flag, so the second finds 0. Where the interrupt was enabled,
        // the line must have dropped as well.
        EXPECT_EQ(riotcore_read(rig.riot, 0x05), 0x00);
        if (row.irq) {
            EXPECT_EQ(rig.irqs.back().first, 0);
        }
    }
}

// Bits set as inputs go out as 1: with DDR 0x0f, 0x05 is sent as 0x05 | 0xf0 = 0xf5. A read
// returns the pins even for output bits, hence 0x3c, while peek shows the register. In the
// read-modify-write, the 0x3c last read goes out first as 0xfc, then 0x01 as 0xf1, and the store
// resets the flag.
TEST(RiotCore, PortsGiveOutputsOrNotDdrAndReadThePins)
{
    RiotRig rig;
    riotcore_store(rig.riot, 0x01, 0x0f);
    riotcore_store(rig.riot, 0x00, 0x05);
    EXPECT_EQ(rig.pa_out, (std::vector<uint8_t>{0xf0 | 0x00, 0xf5}));
    rig.pa_in = 0x3c;
    EXPECT_EQ(riotcore_read(rig.riot, 0x00), 0x3c);
    EXPECT_EQ(riotcore_peek(rig.riot, 0x00), 0x05);
    EXPECT_EQ(riotcore_read(rig.riot, 0x02), 0x5a);
    // A read-modify-write first writes the value last read.
    rig.pa_out.clear();
    riotcore_read(rig.riot, 0x00);
    rig.rmw = 1;
    riotcore_store(rig.riot, 0x00, 0x01);
    EXPECT_EQ(rig.pa_out, (std::vector<uint8_t>{0xfc, 0xf1}));
    EXPECT_EQ(rig.rmw, 0);
}

std::string temp_path(const char *name)
{
    // Created on the first call and shared by the tests that use it. A file name used again is
    // overwritten, so each snapshot must be read before the next one is written.
    static const std::string dir = okra_test::make_temp_dir("riot");
    return dir + "/" + name;
}

TEST(RiotCore, SnapshotMidCountContinuesTheCount)
{
    // 0x40 with divider 8 reaches zero after 63 * 8 = 504 cycles. The first three cuts fall inside
    // a divider period, for example 61 = 7 * 8 + 5, and 700 lies beyond zero, so the flag and the
    // interrupt are already set there.
    const uint64_t offsets[] = {3, 61, 130, 700};
    for (uint64_t off : offsets) {
        RiotRig a;
        riotcore_store(a.riot, TIMER_DIV8_IRQ, 0x40);
        a.run(off);
        std::string path = temp_path("mid.osf");
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) { return riotcore_snapshot_write(a.riot, s); }), 0);
        RiotRig b;
        // A clock far from the saved chip's shows that the count is restored relative to the clock
        // and not as an absolute time.
        b.clk = 50000;
        ASSERT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) { return riotcore_snapshot_read(b.riot, s); }), 0);
        for (uint64_t k = 0; k < 600; k++) {
            ASSERT_EQ(riotcore_peek(a.riot, 0x04), riotcore_peek(b.riot, 0x04)) << off << "+" << k;
            ASSERT_EQ(riotcore_peek(a.riot, 0x05), riotcore_peek(b.riot, 0x05)) << off << "+" << k;
            a.run(1);
            b.run(1);
        }
        if (off == 700) {
            EXPECT_EQ(b.restored_irq, 1);
        }
    }
}

TEST(RiotCore, SnapshotRefusals)
{
    struct Row {
        const char *name;
        uint8_t major, minor;
        std::vector<uint8_t> bytes;
    };
    // The divider is at index 7 and the phase at index 9. Each row below changes one thing, so a
    // refusal can be traced to that item.
    const std::vector<uint8_t> good = {0, 0, 0, 0, 0, 0, 5, 8, 0, 3, 0, 1};
    const Row rows[] = {
        {"OTHER", 0, 0, good},
        {"RIOT1D0", 0, 1, good},
        {"RIOT1D0", 1, 0, good},
        {"RIOT1D0", 0, 0, {0, 0, 0, 0, 0, 0, 5, 8, 0}},       // short
        {"RIOT1D0", 0, 0, {0, 0, 0, 0, 0, 0, 5, 7, 0, 3, 0, 1}},  // divider 7
        {"RIOT1D0", 0, 0, {0, 0, 0, 0, 0, 0, 5, 8, 0, 8, 0, 1}},  // phase 8 of 8
    };
    for (const Row &row : rows) {
        std::string path = temp_path("bad.osf");
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, row.name, row.major, row.minor);
            snapshot_module_write_byte_array(m, row.bytes.data(), (unsigned int)row.bytes.size());
            return snapshot_module_close(m);
        }), 0);
        RiotRig rig;
        riotcore_store(rig.riot, 0x00, 0x77);
        EXPECT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) { return riotcore_snapshot_read(rig.riot, s); }), -1)
            << row.name << " " << row.bytes.size();
        // 0x77 occurs nowhere in the rows, so finding it again shows that the refused module did
        // not overwrite the port register.
        EXPECT_EQ(riotcore_peek(rig.riot, 0x00), 0x77);
    }
}

}  // namespace
