// VIA core: timers to the cycle, interrupt flags, ports and handshakes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chips/io/via.h"
#include "via_rig.h"

using via_test::Event;
using via_test::Rig;

namespace {

// The low byte only goes to the latch; the high write at w loads the whole counter and starts it.
// The tests count from w: the counter shows the full latch value at w + 1.
void set_t1(Rig &rig, uint16_t latch, uint64_t w)
{
    rig.store(VIA_T1LL, (uint8_t)(latch & 0xff));
    rig.store_at(w, VIA_T1CH, (uint8_t)(latch >> 8));
}

// Runs to `until`, serving every interrupt by clearing its flags: returns the
// clocks at which the line went up and calls `seen` at each.
template <class F>
std::vector<uint64_t> serve(Rig &rig, uint64_t until, F seen)
{
    std::vector<uint64_t> clocks;
    // Events logged before the call are skipped, and the line is taken to be low on entry.
    size_t done = rig.events.size();
    int line = 0;
    while (rig.clk < until) {
        rig.run(1);
        // The size is read again on each pass, because clearing the flags below logs the fall of
        // the line, which this same loop must see to be ready for the next rise.
        for (; done < rig.events.size(); done++) {
            const Event &e = rig.events[done];
            if (e.kind != 'I' || e.value == line) {
                continue;
            }
            line = e.value;
            if (line) {
                // The clock is taken before seen() and the store: both can add events and so move
                // the vector that e refers into.
                clocks.push_back(e.clk);
                seen();
                // Ones clear flags, so 0x7f drops all seven at once.
                rig.store(VIA_IFR, 0x7f);
            }
        }
    }
    return clocks;
}

TEST(Via, Timer1OneShotCountsToTheCycle)
{
    Rig rig;
    rig.store(VIA_IER, 0xc0);
    const uint64_t w = 2000;
    set_t1(rig, 0x0010, w);
    struct Point {
        uint64_t at;
        uint16_t value;
    };
    // From 0x10 the counter reaches 0 at w + 17, shows 0xffff for one cycle and is back at the
    // latch value at w + 19, a period of latch + 2 = 18 cycles. One-shot mode reloads as well;
    // only the interrupt is limited to one.
    for (Point p : {Point{w + 1, 0x0010}, Point{w + 2, 0x000f}, Point{w + 17, 0x0000}, Point{w + 18, 0xffff},
                    Point{w + 19, 0x0010}, Point{w + 20, 0x000f}}) {
        rig.run_to(p.at);
        EXPECT_EQ(rig.peek_word(VIA_T1CL), p.value) << "at w+" << p.at - w;
    }
    EXPECT_EQ(rig.first_irq_clk(), w + 18);
    EXPECT_EQ(rig.peek(VIA_IFR), VIA_IM_T1);
    rig.store(VIA_IFR, VIA_IM_T1);
    rig.events.clear();
    // Long enough for more than ten further passes of 18 cycles, none of which may raise the flag
    // again.
    rig.run(200);
    EXPECT_EQ(rig.first_irq_clk(), 0u) << "one-shot fires once per counter high write";
    EXPECT_EQ(rig.peek(VIA_IFR), 0);
}

TEST(Via, Timer1FreeRunTogglesPb7EveryPeriod)
{
    Rig rig;
    // The pins are held low, so a high bit 7 in the reads below can only come from the timer
    // output.
    rig.pb_in = 0x00;
    rig.store(VIA_IER, 0xc0);
    rig.store(VIA_ACR, 0xc0);
    EXPECT_EQ(rig.read(VIA_PRB) & 0x80, 0x80) << "PB7 output starts high";
    const uint64_t w = 2000;
    const uint16_t latch = 20;
    set_t1(rig, latch, w);
    EXPECT_EQ(rig.read(VIA_PRB) & 0x80, 0) << "a counter high write drops PB7";
    std::vector<int> pb7;
    // With latch 20 the interrupts fall at w + 22, 44, 66 and 88. The run ends at w + 93, well
    // before the fifth at w + 110. PB7 starts low after the high write, so it reads 1 at the first
    // interrupt.
    auto clocks = serve(rig, w + 4 * (latch + 2) + 5, [&] { pb7.push_back(rig.read(VIA_PRB) >> 7); });
    std::vector<uint64_t> want;
    for (uint64_t k = 1; k <= 4; k++) {
        want.push_back(w + k * (latch + 2));
    }
    EXPECT_EQ(clocks, want);
    EXPECT_EQ(pb7, (std::vector<int>{1, 0, 1, 0}));
}

TEST(Via, Timer1FreeRunShowsFfffBeforeEachReload)
{
    Rig rig;
    rig.store(VIA_ACR, 0x40);
    const uint64_t w = 2000;
    const uint16_t latch = 20;
    set_t1(rig, latch, w);
    for (uint64_t k = 0; k < 3; k++) {
        // The counter shows 0 at w + 21, w + 43 and w + 65; each time 0xffff and then the latch
        // value follow on the next two cycles.
        uint64_t zero = w + latch + 1 + k * (latch + 2);
        rig.run_to(zero);
        EXPECT_EQ(rig.peek_word(VIA_T1CL), 0) << "period " << k;
        rig.run(1);
        EXPECT_EQ(rig.peek_word(VIA_T1CL), 0xffff) << "period " << k;
        rig.run(1);
        EXPECT_EQ(rig.peek_word(VIA_T1CL), latch) << "period " << k;
    }
}

TEST(Via, Timer1LatchWriteTakesEffectAtTheNextReload)
{
    Rig rig;
    rig.store(VIA_IER, 0xc0);
    rig.store(VIA_ACR, 0x40);
    const uint64_t w = 2000;
    set_t1(rig, 20, w);
    rig.store_at(w + 5, VIA_T1LL, 40);
    rig.store_at(w + 6, VIA_T1LH, 0);
    // The store at w + 6 leaves the clock at w + 7, six steps after the full 20 was shown, so 14
    // proves that the latch writes left the running count alone.
    EXPECT_EQ(rig.peek_word(VIA_T1CL), 20 - 6);
    auto clocks = serve(rig, w + 130, [] {});
    // The first period still has the old length of 20 + 2. The later ones take 40 + 2 cycles,
    // giving w + 64 and w + 106; the next, at w + 148, lies past the end of the run.
    EXPECT_EQ(clocks, (std::vector<uint64_t>{w + 22, w + 22 + 42, w + 22 + 84}));
}

TEST(Via, Timer2TimedInterruptsOnceAndRunsOn)
{
    Rig rig;
    rig.store(VIA_IER, 0xa0);
    const uint64_t w = 3000;
    rig.store(VIA_T2CL, 0x00);
    rig.store_at(w, VIA_T2CH, 0x01);
    struct Point {
        uint64_t at;
        uint16_t value;
    };
    // Unlike timer 1, this one does not reload: after 0 it goes on from 0xffff, so at w + 258 + n
    // it shows 0xffff - n.
    for (Point p : {Point{w + 1, 0x0100}, Point{w + 2, 0x00ff}, Point{w + 3, 0x00fe}, Point{w + 256, 0x0001},
                    Point{w + 257, 0x0000}, Point{w + 258, 0xffff}, Point{w + 259, 0xfffe},
                    Point{w + 258 + 0x100, 0xfeff}, Point{w + 258 + 0x1234, 0xffff - 0x1234}}) {
        rig.run_to(p.at);
        EXPECT_EQ(rig.peek_word(VIA_T2CL), p.value) << "at w+" << p.at - w;
    }
    // The interrupt comes in the cycle that shows 0, whereas timer 1 interrupts one cycle later,
    // at 0xffff.
    EXPECT_EQ(rig.first_irq_clk(), w + 257);
    EXPECT_EQ(rig.read(VIA_T2CL), (uint8_t)((0xffff - 0x1234) & 0xff));
    EXPECT_EQ(rig.peek(VIA_IFR), 0) << "reading T2 low clears its flag";
    rig.events.clear();
    // More than 65536 cycles, so the counter passes 0 again and must stay silent.
    rig.run(70000);
    EXPECT_EQ(rig.first_irq_clk(), 0u);
}

TEST(Via, Timer2PulseCountingHoldsItsCount)
{
    Rig rig;
    rig.store(VIA_T2CL, 0x34);
    rig.store(VIA_T2CH, 0x12);
    rig.run(0x10);
    rig.store(VIA_ACR, 0x20);
    // Taken after the mode switch, so the test needs no exact value, only that it stands still
    // without pulses.
    uint16_t held = rig.peek_word(VIA_T2CL);
    rig.run(1000);
    EXPECT_EQ(rig.peek_word(VIA_T2CL), held);
    rig.store(VIA_T2CL, 0x78);
    rig.store(VIA_T2CH, 0x05);
    rig.run(1000);
    EXPECT_EQ(rig.peek_word(VIA_T2CL), 0x0578);
}

TEST(Via, Timer2CountsPb6PulsesAndInterruptsOnceAtZero)
{
    Rig rig;
    rig.store(VIA_IER, 0xa0);
    // No clock passes between this peek and the next one, so any difference would come from the
    // pulse.
    uint16_t timed = rig.peek_word(VIA_T2CL);
    viacore_pb6_pulse(rig.via);
    EXPECT_EQ(rig.peek_word(VIA_T2CL), timed) << "timed mode: no pulse count";
    rig.store(VIA_ACR, 0x20);
    rig.store(VIA_T2CL, 3);
    rig.store(VIA_T2CH, 0);
    for (uint16_t want : {2, 1}) {
        viacore_pb6_pulse(rig.via);
        EXPECT_EQ(rig.peek_word(VIA_T2CL), want);
    }
    EXPECT_EQ(rig.first_irq_clk(), 0u);
    // Moves the clock on, so that the interrupt can be tied to the third pulse itself and not to
    // an earlier one.
    rig.run(5);
    viacore_pb6_pulse(rig.via);
    EXPECT_EQ(rig.first_irq_clk(), rig.clk);
    EXPECT_EQ(rig.read(VIA_T2CL), 0);
    EXPECT_EQ(rig.peek(VIA_IFR), 0);
    rig.events.clear();
    // From 0, 65536 pulses come round to 0 again and one more gives 0xffff, so the count passes 0
    // a second time without a new interrupt.
    for (int i = 0; i < 0x10001; i++) {
        viacore_pb6_pulse(rig.via);
    }
    EXPECT_EQ(rig.peek_word(VIA_T2CL), 0xffff);
    EXPECT_EQ(rig.first_irq_clk(), 0u) << "once per counter high write";
}

TEST(Via, FlagAndEnableReads)
{
    Rig rig;
    EXPECT_EQ(rig.read(VIA_IER), 0x80);
    EXPECT_EQ(rig.read(VIA_IFR), 0x00);
    rig.signal(VIA_SIG_CA1, 0);
    EXPECT_EQ(rig.read(VIA_IFR), 0x02) << "flag without enable: no bit 7";
    EXPECT_TRUE(rig.take('I').empty() || rig.take('I').back().value == 0);
    // With bit 7 set, the ones in the value enable sources. CA1's flag is already up, so the line
    // must rise with this write, at clk - 1.
    rig.store(VIA_IER, 0x82);
    EXPECT_EQ(rig.read(VIA_IER), 0x82);
    EXPECT_EQ(rig.read(VIA_IFR), 0x82);
    EXPECT_EQ(rig.take('I').back(), (Event{'I', rig.clk - 1, 1}));
    // With bit 7 clear, the ones disable. The flag itself stays up and only the line drops, so it
    // still has to be cleared through IFR.
    rig.store(VIA_IER, 0x02);
    EXPECT_EQ(rig.read(VIA_IER), 0x80);
    EXPECT_EQ(rig.take('I').back().value, 0);
    rig.store(VIA_IFR, 0x02);
    EXPECT_EQ(rig.read(VIA_IFR), 0x00);
}

// One port access: the PCR value that sets up the control lines, the direction and register of the
// access, and which of the four flags in 0x1b must be left after it.
struct FlagClearCase {
    uint8_t pcr;
    bool write;
    unsigned int reg;
    uint8_t ifr_after;
};

class ViaFlagClear : public ::testing::TestWithParam<FlagClearCase> {};

// The four control lines raise their flags on the PCR's active edges; port
// accesses clear them unless the CA2/CB2 input is an independent interrupt.
TEST_P(ViaFlagClear, PortAccessClearsHandshakeFlags)
{
    const FlagClearCase &c = GetParam();
    Rig rig;
    rig.store(VIA_PCR, c.pcr);
    // Each line rises and then falls. The falling edge is the active one for all the PCR values in
    // the table, so all four flags are up before the access: CA2 0x01, CA1 0x02, CB2 0x08 and CB1
    // 0x10.
    for (int line : {VIA_SIG_CA1, VIA_SIG_CA2, VIA_SIG_CB1, VIA_SIG_CB2}) {
        rig.signal(line, 1);
        rig.signal(line, 0);
    }
    ASSERT_EQ(rig.peek(VIA_IFR), 0x1b);
    if (c.write) {
        rig.store(c.reg, 0x00);
    } else {
        rig.read(c.reg);
    }
    EXPECT_EQ(rig.peek(VIA_IFR), c.ifr_after);
}

// Port A clears 0x03 and leaves 0x18, and port B the reverse. PCR 0x02 makes CA2 independent, so
// its 0x01 survives (0x19); 0x20 does the same for CB2 (0x0b). PRA_NHS clears nothing.
INSTANTIATE_TEST_SUITE_P(Cases, ViaFlagClear,
                         ::testing::Values(FlagClearCase{0x00, false, VIA_PRA, 0x18},
                                           FlagClearCase{0x00, true, VIA_PRA, 0x18},
                                           FlagClearCase{0x02, false, VIA_PRA, 0x19},
                                           FlagClearCase{0x00, false, VIA_PRA_NHS, 0x1b},
                                           FlagClearCase{0x00, true, VIA_PRA_NHS, 0x1b},
                                           FlagClearCase{0x00, true, VIA_PRB, 0x03},
                                           FlagClearCase{0x00, false, VIA_PRB, 0x03},
                                           FlagClearCase{0x20, true, VIA_PRB, 0x0b}));

TEST(Via, Ca2HandshakeAndPulse)
{
    Rig rig;
    rig.store(VIA_PCR, 0x08);  // CA2 handshake output, CA1 falling edge
    rig.events.clear();
    rig.read(VIA_PRA);
    EXPECT_EQ(rig.take('C'), (std::vector<Event>{{'C', rig.clk, 0}}));
    rig.signal(VIA_SIG_CA1, 1);
    // take() copies the matching events and leaves them in the log, so the size is still 1 if
    // nothing was added.
    EXPECT_EQ(rig.take('C').size(), 1u) << "the inactive edge leaves CA2 low";
    rig.signal(VIA_SIG_CA1, 0);
    EXPECT_EQ(rig.take('C').back().value, 1);
    EXPECT_EQ(rig.peek(VIA_IFR), VIA_IM_CA1);

    rig.store(VIA_PCR, 0x0a);  // pulse
    rig.events.clear();
    rig.store(VIA_PRA, 0x12);
    // In pulse mode CA2 falls and rises again without waiting for CA1; both events carry the same
    // clock.
    EXPECT_EQ(rig.take('C'), (std::vector<Event>{{'C', rig.clk, 0}, {'C', rig.clk, 1}}));
    // The last two settings drive CA2 directly, 0x0c low and 0x0e high, with no port access
    // involved.
    rig.store(VIA_PCR, 0x0c);
    EXPECT_EQ(rig.take('C').back().value, 0);
    rig.store(VIA_PCR, 0x0e);
    EXPECT_EQ(rig.take('C').back().value, 1);
}

TEST(Via, Cb2HandshakeAndManualOutput)
{
    Rig rig;
    rig.store(VIA_PCR, 0x80);  // CB2 handshake output, CB1 falling edge
    rig.events.clear();
    rig.store(VIA_PRB, 0x00);
    // The low is logged at the clock of the write, clk - 1.
    EXPECT_EQ(rig.take('2'), (std::vector<Event>{{'2', rig.clk - 1, 0}}));
    rig.read(VIA_PRB);
    EXPECT_EQ(rig.take('2').size(), 1u) << "reading ORB does not touch CB2";
    rig.signal(VIA_SIG_CB1, 0);
    EXPECT_EQ(rig.take('2').back(), (Event{'2', rig.clk, 1}));

    rig.store(VIA_PCR, 0xa0);
    rig.events.clear();
    rig.store(VIA_PRB, 0x00);
    // The pulse lasts one cycle: low with the write and high at the next clock.
    EXPECT_EQ(rig.take('2'), (std::vector<Event>{{'2', rig.clk - 1, 0}, {'2', rig.clk, 1}}));
    rig.store(VIA_PCR, 0xc0);
    EXPECT_EQ(rig.take('2').back().value, 0);
    rig.store(VIA_PCR, 0xe0);
    EXPECT_EQ(rig.take('2').back().value, 1);
}

TEST(Via, PortsMergeOutputsAndInputs)
{
    Rig rig;
    rig.pa_in = 0x3c;
    rig.pb_in = 0x0f;
    rig.store(VIA_DDRB, 0xf0);
    rig.store(VIA_PRB, 0xa5);
    // Output bits come from the register and input bits from the pins: 0xa0 | 0x0f = 0xaf.
    EXPECT_EQ(rig.read(VIA_PRB), 0xaf);
    EXPECT_EQ(rig.take('B').back().value, 0xaf);
    rig.store(VIA_DDRA, 0x0f);
    rig.store(VIA_PRA, 0x12);
    // Bits set as inputs go out as ones: 0x02 from the register and 0xf0 from the undriven half.
    EXPECT_EQ(rig.take('A').back().value, 0xf2);
    // Port A reads back the pins even where it drives them, so the 0x12 just written does not
    // show.
    EXPECT_EQ(rig.read(VIA_PRA), 0x3c);
    EXPECT_EQ(rig.read(VIA_PRA_NHS), 0x3c);
}

TEST(Via, ReadModifyWriteWritesTheReadValueFirst)
{
    Rig rig;
    rig.pa_in = 0x5a;
    // All bits are outputs, so both written values appear whole in the port events.
    rig.store(VIA_DDRA, 0xff);
    rig.read(VIA_PRA);
    rig.events.clear();
    rig.rmw = 1;
    rig.store(VIA_PRA, 0xa5);
    EXPECT_EQ(rig.take('A'), (std::vector<Event>{{'A', rig.clk - 1, 0x5a}, {'A', rig.clk, 0xa5}}));
    // The store must use up the flag, or the next plain store would write twice.
    EXPECT_EQ(rig.rmw, 0);
}

TEST(Via, ResetLeavesTimersLatchesAndRaisesOutputs)
{
    Rig rig;
    rig.store(VIA_T1LL, 0x34);
    // Puts CA2 and CB2 low by hand, so that the reset has to raise them and log an event for each.
    rig.store(VIA_PCR, 0xcc);
    rig.store(VIA_IER, 0xff);
    rig.events.clear();
    viacore_reset(rig.via);
    EXPECT_EQ(rig.peek(VIA_T1LL), 0x34);
    EXPECT_EQ(rig.peek(VIA_PCR), 0);
    EXPECT_EQ(rig.peek(VIA_IER), 0x80);
    EXPECT_EQ(rig.take('C').back().value, 1);
    EXPECT_EQ(rig.take('2').back().value, 1);
    EXPECT_TRUE(rig.take('A').empty() && rig.take('B').empty());
}

}  // namespace

namespace {

TEST(Via, DumpShowsRegistersTimersAndPendingAlarms)
{
    Rig rig;
    rig.pa_in = 0x3c;
    rig.pb_in = 0x0f;
    rig.store(VIA_DDRA, 0x0f);
    rig.store(VIA_DDRB, 0xf0);
    rig.store(VIA_PRB, 0x50);
    rig.store(VIA_T1LL, 0x34);
    rig.store(VIA_T1CH, 0x12);
    rig.store(VIA_T2CL, 0x20);
    rig.store(VIA_T2CH, 0x00);
    rig.store(VIA_IER, 0xc0);
    rig.store(VIA_ACR, 0x18);
    rig.store(VIA_SR, 0x99);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(viacore_dump(rig.via), 0);
    std::string text = ::testing::internal::GetCapturedStdout();
    // All the stores above count as made at c - 1, which is why the timers still show their full
    // start values. Timer 1 is thus due to reach 0 at c - 1 + 0x1235, timer 2 at c + 32, and the
    // first shift comes at c.
    const uint64_t c = rig.clk;
    // Some texts stop short on purpose: the alarm index and the t1reload and t2zero clocks are
    // left open.
    for (const std::string &line :
         {std::string("Port A: 3c DDR: 0f no HS: 3c\n"), std::string("Port B: 5f DDR: f0\n"),
          std::string("Timer 1: 1234 Latch: 1234\n"), std::string("Timer 2: 0020 Latch:   20 t2_zero_alarm: +32 (idx "),
          std::string("Aux. control: 18\nPer. control: 00\nIRQ flags: 00\nIRQ enable: c0\n"),
          std::string("\nShift Register: 99 (enabled, shifting out, count=0)\n"),
          "t1zero: " + std::to_string(c - 1 + 0x1235) + " (clock+" + std::to_string(0x1235 - 1) + "),  t1reload: ",
          std::string("t1_pb7: 00\n"), std::string("t2xx00: 1,  t2zero: "),
          "phi2_sr_alarm: " + std::to_string(c) + " (clock+0)\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    }
    EXPECT_EQ(text.find("t2_underflow_alarm"), std::string::npos);

    // 64 cycles take timer 2 past its zero at +32, so the alarm must now be listed as not pending.
    rig.run(0x40);
    ::testing::internal::CaptureStdout();
    viacore_dump(rig.via);
    text = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("t2_zero_alarm: +0 (idx -1)\n"), std::string::npos) << text;
}

}  // namespace
