// CIA core: timers through the registers, interrupt control and the ports.
#include <gtest/gtest.h>

#include "cia_rig.h"
#include "chips/io/cia.h"

using cia_test::Rig;

namespace {

// Drives a CIA core through its registers on a test rig and checks, to the cycle, when timers
// underflow, when the interrupt line moves and what the ports send. Tests start timer A through
// start_ta at a known write clock w, so expected clocks follow from w and the latch. The rig
// collects what the core sends out as events: 'I' for the interrupt line, 'A' and 'B' for port
// output. Several tests clear the events after set-up so that only later line changes are seen,
// and serve_irqs plays the interrupt handler where repeated interrupts are needed.
struct ModelCase {
    int model;
    const char *name;
};

// CiaModels runs each of its tests once per entry. The name becomes part of the test name, so it
// must be unique and hold only characters googletest accepts there.
const ModelCase MODELS[] = {{CIA_MODEL_6526, "6526"}, {CIA_MODEL_6526A, "6526A"}};

// Starts timer A continuous with the given latch at write clock w; the first
// underflow happens in the step to w + latch + 2.
void start_ta(Rig &rig, uint16_t latch, uint64_t w, uint8_t cra = 0x01)
{
    // The latch goes in before the start because a high-byte write reaches the counter only while
    // the timer is stopped; a running timer would change just its latch.
    rig.set_timer(CIA_TAL, latch);
    rig.store_at(w, CIA_CRA, cra);
}

struct IrqTimingCase {
    int model;
    // When set, the ICR is read at the clock just before the underflow, which can hold back the
    // interrupt that follows.
    bool read_icr_before;
    uint64_t delay;   // IRQ assertion clock minus underflow clock
};

class CiaIrqTiming : public ::testing::TestWithParam<IrqTimingCase> {};

TEST_P(CiaIrqTiming, TimerAInterruptAfterUnderflow)
{
    const IrqTimingCase &c = GetParam();
    Rig rig(c.model);
    rig.store(CIA_ICR, 0x81);
    const uint64_t w = 2000;
    const uint16_t latch = 20;
    start_ta(rig, latch, w);
    // With w = 2000 and latch 20 the underflow is at 2022 and the next one at 2043, so the run to
    // 2032 below sees exactly one.
    const uint64_t underflow = w + latch + 2;
    if (c.read_icr_before) {
        rig.run_to(underflow - 1);
        EXPECT_EQ(rig.read(CIA_ICR), 0x00);
    }
    // Drops line changes from the set-up and the early read, so first_irq_clk can only find the
    // rise caused by this underflow.
    rig.events.clear();
    rig.run_to(underflow + 10);
    EXPECT_EQ(rig.first_irq_clk(), underflow + c.delay);
    EXPECT_EQ(rig.read(CIA_ICR), 0x81);
}

// The 6526 asserts one cycle after the underflow in both cases. The 6526A asserts in the same
// cycle, unless the ICR was read the cycle before, which costs it one cycle.
INSTANTIATE_TEST_SUITE_P(Models, CiaIrqTiming,
                         ::testing::Values(IrqTimingCase{CIA_MODEL_6526, false, 1},
                                           IrqTimingCase{CIA_MODEL_6526A, false, 0},
                                           IrqTimingCase{CIA_MODEL_6526, true, 1},
                                           IrqTimingCase{CIA_MODEL_6526A, true, 1}));

// Serves the interrupt like a handler would (reading the ICR a few cycles
// after the line goes up) and returns the clocks at which the line went up.
std::vector<uint64_t> serve_irqs(Rig &rig, int cycles)
{
    uint64_t asserted = 0;
    int level = 0;
    std::vector<uint64_t> out;
    for (int i = 0; i < cycles; i++) {
        rig.run(1);
        for (const auto &e : rig.events) {
            // Compares with the level before this event, so a repeated 1 is not counted as a
            // second rise; level is updated only afterwards.
            if (e.kind == 'I' && e.value == 1 && level == 0) {
                asserted = e.clk;
                out.push_back(e.clk);
            }
            if (e.kind == 'I') {
                level = e.value;
            }
        }
        // The clear must come before the ICR read: the read drops the line and logs that as an
        // event, which the next pass needs to bring level back to 0. Clearing after the read would
        // lose it, and no later rise would be recorded.
        rig.events.clear();
        if (rig.cia->irq_line && rig.clk >= asserted + 4) {
            rig.read(CIA_ICR);
        }
    }
    return out;
}

class CiaModels : public ::testing::TestWithParam<ModelCase> {};

// The lambda puts a letter before the model name, giving test names that end in M6526 and M6526A.
INSTANTIATE_TEST_SUITE_P(Models, CiaModels, ::testing::ValuesIn(MODELS),
                         [](const auto &info) { return std::string("M") + info.param.name; });

TEST_P(CiaModels, ContinuousTimerUnderflowsEveryLatchPlusOneCycles)
{
    Rig rig(GetParam().model);
    rig.store(CIA_ICR, 0x81);
    const uint64_t w = 3000;
    start_ta(rig, 9, w);
    rig.events.clear();
    // The handler reads 4 cycles after each rise, well before the next underflow 10 cycles later,
    // so the line has time to fall and every period shows as a new rise.
    std::vector<uint64_t> underflows = serve_irqs(rig, 60);
    ASSERT_GE(underflows.size(), 4u);
    // The first underflow is in the step to w + 11; then every 10 cycles.
    EXPECT_EQ(underflows[0], w + 9 + 2 + (GetParam().model == CIA_MODEL_6526 ? 1 : 0));
    for (size_t i = 1; i < underflows.size(); i++) {
        EXPECT_EQ(underflows[i] - underflows[i - 1], 10u);
    }
}

TEST_P(CiaModels, CounterReadsFollowThePipeline)
{
    Rig rig(GetParam().model);
    const uint64_t w = 4000;
    start_ta(rig, 3, w);
    // Latch 3 underflows at w + 5. The counter never reads 0 there, because the reload lands in
    // the same step, and the reloaded 3 stays for one more cycle before counting goes on.
    struct { uint64_t at; uint8_t lo; } want[] = {
        {w + 1, 3}, {w + 2, 3}, {w + 3, 2}, {w + 4, 1}, {w + 5, 3}, {w + 6, 3}, {w + 7, 2},
    };
    for (const auto &c : want) {
        rig.run_to(c.at);
        EXPECT_EQ(rig.read(CIA_TAL), c.lo) << "at w+" << c.at - w;
    }
}

TEST_P(CiaModels, OneShotReadsAsStoppedAfterItsUnderflow)
{
    Rig rig(GetParam().model);
    // 0x09 is start plus one-shot; the underflow comes at 5000 + 5 + 2 = 5007, inside the 20
    // cycles run below.
    start_ta(rig, 5, 5000, 0x09);
    EXPECT_EQ(rig.read(CIA_CRA) & 0x01, 0x01);
    rig.run(20);
    EXPECT_EQ(rig.read(CIA_CRA), 0x08);
    EXPECT_EQ(rig.read(CIA_ICR) & 0x01, 0x01);
    // The counter was reloaded from the latch at the underflow and then stayed put, and the later
    // empty ICR read shows that no second underflow came.
    EXPECT_EQ(rig.read(CIA_TAL), 5);
    rig.run(20);
    EXPECT_EQ(rig.read(CIA_ICR), 0x00);
}

TEST_P(CiaModels, HighByteLoadsCounterOnlyWhileStopped)
{
    Rig rig(GetParam().model);
    rig.set_timer(CIA_TAL, 0x1234);
    EXPECT_EQ(rig.read(CIA_TAL), 0x34);
    EXPECT_EQ(rig.read(CIA_TAH), 0x12);

    start_ta(rig, 0x1000, 6000);
    rig.run(100);
    uint8_t before = rig.read(CIA_TAH);
    rig.store(CIA_TAH, 0x05);   // running: only the latch changes
    rig.run(1);
    EXPECT_EQ(rig.read(CIA_TAH), before);
    // Force load takes the new latch.
    rig.store(CIA_CRA, 0x11);
    // The latch is now 0x0500. Two cycles let the forced load land, and the read comes before the
    // first count, after which 0x04ff would show 0x04 as its high byte.
    rig.run(2);
    EXPECT_EQ(rig.read(CIA_TAH), 0x05);
}

TEST_P(CiaModels, TimerBCountsTimerAUnderflows)
{
    Rig rig(GetParam().model);
    rig.set_timer(CIA_TAL, 1);   // timer A underflows every 2 cycles
    rig.set_timer(CIA_TBL, 2);   // timer B underflows every 3rd of them
    // Only timer B's interrupt is enabled, so timer A's far more frequent underflows set their
    // flag without moving the line; the rises are then 2 * 3 = 6 cycles apart.
    rig.store(CIA_ICR, 0x82);
    rig.store(CIA_CRB, 0x41);
    rig.store(CIA_CRA, 0x01);
    rig.events.clear();
    std::vector<uint64_t> tb = serve_irqs(rig, 80);
    ASSERT_GE(tb.size(), 4u);
    for (size_t i = 1; i < tb.size(); i++) {
        EXPECT_EQ(tb[i] - tb[i - 1], 6u);
    }
}

TEST_P(CiaModels, IcrReadReturnsFlagsAndReleasesTheLineAtOnce)
{
    Rig rig(GetParam().model);
    rig.store(CIA_ICR, 0x81);
    // One-shot mode keeps a second underflow from setting the flag again before the last read.
    start_ta(rig, 10, 7000, 0x09);
    rig.run(30);
    ASSERT_NE(rig.first_irq_clk(), 0u);
    rig.events.clear();
    uint64_t r = rig.clk;
    EXPECT_EQ(rig.read(CIA_ICR), 0x81);
    auto ints = rig.take('I');
    ASSERT_FALSE(ints.empty());
    EXPECT_EQ(ints.back().value, 0);
    // The line must fall at the clock of the read itself, although the core clears the flags in a
    // later stage.
    EXPECT_EQ(ints.back().clk, r);
    rig.events.clear();
    rig.run(4);
    EXPECT_EQ(rig.read(CIA_ICR), 0x00);
    EXPECT_EQ(rig.first_irq_clk(), 0u);
}

TEST_P(CiaModels, FlagArrivingRightAfterAReadSurvivesItsClear)
{
    Rig rig(GetParam().model);
    ciacore_set_flag(rig.cia);
    rig.run(5);
    start_ta(rig, 10, 8000, 0x09);
    const uint64_t underflow = 8000 + 12;
    rig.run_to(underflow - 1);
    // Read at 8011, one cycle before the underflow at 8012. The delayed clear may remove only the
    // FLAG bit 0x10 reported here; timer A's bit, set while the clear is pending, must still be
    // there for the next read.
    EXPECT_EQ(rig.read(CIA_ICR), 0x10);
    rig.run(10);
    EXPECT_EQ(rig.read(CIA_ICR), 0x01);
}

TEST_P(CiaModels, TimerBRightAfterIcrRead)
{
    // On the 6526 a timer B underflow in the cycle after an ICR read sets the
    // flag, but the next read neither reports it nor keeps it.
    const int model = GetParam().model;
    Rig rig(model);
    rig.set_timer(CIA_TBL, 10);
    rig.store_at(9000, CIA_CRB, 0x09);
    const uint64_t underflow = 9000 + 12;
    rig.run_to(underflow - 1);
    EXPECT_EQ(rig.read(CIA_ICR), 0x00);
    rig.run(3);
    // peek shows the flag without the side effects of a read, so it proves the bit was set before
    // the read below decides whether it is reported.
    EXPECT_EQ(rig.peek(CIA_ICR) & 0x02, 0x02);
    EXPECT_EQ(rig.read(CIA_ICR), model == CIA_MODEL_6526 ? 0x00 : 0x02);
    rig.run(4);
    EXPECT_EQ(rig.read(CIA_ICR), 0x00);
}

TEST_P(CiaModels, EnablingAPendingFlagRaisesTheLine)
{
    Rig rig(GetParam().model);
    ciacore_set_flag(rig.cia);
    rig.run(10);
    // With no mask bit set the pending flag leaves the line low; first_irq_clk gives 0 when no
    // rise was logged.
    EXPECT_EQ(rig.first_irq_clk(), 0u);
    rig.store(CIA_ICR, 0x90);
    rig.run(5);
    // The write clock is one less than the clock at which the store returned, hence the extra 1
    // after taking off the 5 cycles run.
    uint64_t w = rig.clk - 5 - 1;
    uint64_t expect = w + (GetParam().model == CIA_MODEL_6526 ? 2 : 1);
    EXPECT_EQ(rig.first_irq_clk(), expect);
    EXPECT_EQ(rig.read(CIA_ICR), 0x90);
}

struct PortCase {
    uint8_t pr, ddr, out;
};

TEST(CiaPorts, OutputValueIsPortOrNotDirection)
{
    // The output is pr | ~ddr, as undriven bits read high: 0x0f | ~0xf0 = 0x0f, and 0xff | ~0x0f =
    // 0xff.
    const PortCase cases[] = {{0x00, 0x00, 0xff}, {0x0f, 0xf0, 0x0f}, {0xa5, 0xff, 0xa5}, {0xff, 0x0f, 0xff}};
    for (const PortCase &c : cases) {
        Rig rig(CIA_MODEL_6526);
        rig.store(CIA_DDRA, c.ddr);
        rig.store(CIA_PRA, c.pr);
        rig.store(CIA_DDRB, c.ddr);
        rig.store(CIA_PRB, c.pr);
        // 0xff stands for the output before any event, since a write that leaves the output
        // unchanged sends nothing; with both registers 0 no event need arrive.
        uint8_t last_a = 0xff, last_b = 0xff;
        for (const auto &e : rig.take('A')) {
            last_a = (uint8_t)e.value;
        }
        for (const auto &e : rig.take('B')) {
            last_b = (uint8_t)e.value;
        }
        EXPECT_EQ(last_a, c.out);
        EXPECT_EQ(last_b, c.out);
        EXPECT_EQ(rig.read(CIA_DDRA), c.ddr);
    }
}

TEST(CiaPorts, UnchangedOutputIsNotSentAgain)
{
    Rig rig(CIA_MODEL_6526);
    rig.store(CIA_DDRA, 0xff);
    rig.store(CIA_PRA, 0x12);
    rig.store(CIA_PRA, 0x12);
    EXPECT_EQ(rig.take('A').size(), 2u);  // 0x00 then 0x12
}

TEST(CiaPorts, PortBShowsTimerOutputWhateverTheDirection)
{
    Rig rig(CIA_MODEL_6526);
    // Input pins held low mean that a 1 on bit 6 can only come from the timer.
    rig.pb_in = 0x00;
    rig.store(CIA_DDRB, 0xff);
    rig.store(CIA_PRB, 0x00);
    start_ta(rig, 100, 2000, 0x07);  // toggle output on PB6
    rig.run(2);
    EXPECT_EQ(rig.read(CIA_PRB), 0x40);
    // The toggle output goes high at the start and flips at the underflow at 2102; the next flip,
    // at 2203, is still ahead.
    rig.run(110);
    EXPECT_EQ(rig.read(CIA_PRB), 0x00);
    rig.store(CIA_CRA, 0x01);        // output off
    EXPECT_EQ(rig.read(CIA_PRB), 0x00);
}

TEST(CiaPorts, PulseOutputLastsOneCycle)
{
    Rig rig(CIA_MODEL_6526);
    rig.pb_in = 0x00;
    const uint64_t w = 2000;
    start_ta(rig, 4, w, 0x03);
    const uint64_t underflow = w + 4 + 2;
    // The range ends at w + 11 to take in the second pulse, latch + 1 = 5 cycles after the first
    // at w + 6.
    for (uint64_t t = w + 1; t < w + 12; t++) {
        rig.run_to(t);
        uint8_t expect = (t == underflow || t == underflow + 5) ? 0x40 : 0x00;
        EXPECT_EQ(rig.read(CIA_PRB), expect) << "at w+" << t - w;
    }
}

TEST(CiaPorts, ReadModifyWriteWritesTheOldValueOneCycleEarly)
{
    Rig rig(CIA_MODEL_6526);
    rig.store(CIA_DDRA, 0xff);
    rig.pa_in = 0x3c;
    // This read supplies the value that the dummy write repeats. It differs from the current
    // output 0x00, so that write shows up as an event of its own.
    EXPECT_EQ(rig.read(CIA_PRA), 0x3c);
    rig.events.clear();
    rig.rmw = 1;
    rig.store(CIA_PRA, 0x3d);
    rig.rmw = 0;
    auto a = rig.take('A');
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].value, 0x3c);
    EXPECT_EQ(a[0].clk, rig.clk - 1);
    EXPECT_EQ(a[1].value, 0x3d);
    EXPECT_EQ(a[1].clk, rig.clk);
}

TEST(CiaPorts, ReadModifyWriteOnTheMaskWritesItTwice)
{
    // The dummy write repeats the last value read: 0x81 sets the timer A
    // mask bit before the real write sets timer B's.
    Rig rig(CIA_MODEL_6526A);
    rig.pa_in = 0x81;
    EXPECT_EQ(rig.read(CIA_PRA), 0x81);
    rig.rmw = 1;
    rig.store(CIA_ICR, 0x82);
    rig.rmw = 0;
    EXPECT_EQ(rig.cia->regs[CIA_ICR], 0x03);

    // The same steps without rmw leave only timer B's bit, which shows that the extra 0x01 above
    // came from the dummy write.
    Rig plain(CIA_MODEL_6526A);
    plain.pa_in = 0x81;
    plain.read(CIA_PRA);
    plain.store(CIA_ICR, 0x82);
    EXPECT_EQ(plain.cia->regs[CIA_ICR], 0x02);
}

}  // namespace

namespace {

// The KERNAL's set-up of CIA1 timer A for the PAL jiffy clock: latch $4025,
// force load and start, timer A interrupt on; a handler acknowledges it.
TEST_P(CiaModels, KernalJiffyTimerInterruptsEvery16422Cycles)
{
    Rig rig(GetParam().model);
    rig.store(CIA_TAL, 0x25);
    rig.store(CIA_TAH, 0x40);
    rig.store(CIA_ICR, 0x81);
    rig.store(CIA_CRA, 0x11);
    rig.events.clear();
    // Latch 0x4025 is 16421, so the period is 16422. The spare 100 cycles cover the start-up delay
    // of the first underflow, letting the fifth interrupt in but not a sixth.
    std::vector<uint64_t> irqs = serve_irqs(rig, 16422 * 5 + 100);
    ASSERT_EQ(irqs.size(), 5u);
    for (size_t i = 1; i < irqs.size(); i++) {
        EXPECT_EQ(irqs[i] - irqs[i - 1], 16422u);
    }
}

}  // namespace
