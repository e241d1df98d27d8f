// CIA core: the serial shift register.
#include <gtest/gtest.h>

#include "cia_rig.h"
#include "chips/io/cia.h"

using cia_test::Event;
using cia_test::Rig;

namespace {

// The bits put on SP at the falling CNT edges, most significant first.
std::vector<uint8_t> bytes_on_sp(const std::vector<Event> &sp)
{
    std::vector<uint8_t> out;
    // Eight edges make a byte and an unfinished group at the end is dropped. Writing i + 8 on the
    // left avoids an unsigned wrap when there are fewer than eight events.
    for (size_t i = 0; i + 8 <= sp.size(); i += 8) {
        uint8_t b = 0;
        for (size_t k = 0; k < 8; k++) {
            // The bits 1, 0, 1, 0, 0, 1, 0, 1 come out as 0xa5.
            b = (uint8_t)((b << 1) | sp[i + k].value);
        }
        out.push_back(b);
    }
    return out;
}

class CiaSerialOut : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Models, CiaSerialOut, ::testing::Values(CIA_MODEL_6526, CIA_MODEL_6526A));

TEST_P(CiaSerialOut, ByteGoesOutMsbFirstWithInterruptTwoCyclesLater)
{
    Rig rig(GetParam(), 1000, true);
    rig.set_timer(CIA_TAL, 3);
    // Bit 0 starts timer A and bit 6 turns the serial port to output.
    rig.store(CIA_CRA, 0x41);
    rig.run(10);
    rig.events.clear();
    rig.store(CIA_SDR, 0xa5);
    uint64_t irq_seen = 0;
    for (int i = 0; i < 200 && !irq_seen; i++) {
        rig.run(1);
        // Polled with peek, because a read of this register clears its flags.
        if (rig.peek(CIA_ICR) & 0x08) {
            irq_seen = rig.clk;
        }
    }
    auto sdr = rig.take('S');
    ASSERT_EQ(sdr.size(), 1u);
    EXPECT_EQ(sdr[0].value, 0xa5);
    EXPECT_EQ(irq_seen, sdr[0].clk + 2);
    EXPECT_EQ(bytes_on_sp(rig.take('P')), std::vector<uint8_t>{0xa5});
    // 8 bits: CNT low for each, high again after each but the last so far.
    auto cnt = rig.take('C');
    EXPECT_EQ(cnt.size(), 15u);
    // One edge per timer A underflow (every 4 cycles).
    for (size_t i = 1; i < cnt.size(); i++) {
        EXPECT_EQ(cnt[i].clk - cnt[i - 1].clk, 4u);
        EXPECT_NE(cnt[i].value, cnt[i - 1].value);
    }
}

TEST_P(CiaSerialOut, SecondByteIsChainedWithoutAGap)
{
    Rig rig(GetParam(), 1000, true);
    rig.set_timer(CIA_TAL, 2);
    rig.store(CIA_CRA, 0x41);
    rig.run(5);
    rig.store(CIA_SDR, 0x81);
    // With latch 2 the timer underflows every 3 cycles and a byte takes 16 edges, 48 cycles, so
    // after 20 the first is still going out.
    rig.run(20);
    rig.store(CIA_SDR, 0x3c);   // while the first one is shifting
    rig.run(300);
    auto sdr = rig.take('S');
    ASSERT_EQ(sdr.size(), 2u);
    EXPECT_EQ(sdr[0].value, 0x81);
    EXPECT_EQ(sdr[1].value, 0x3c);
    EXPECT_EQ(sdr[1].clk - sdr[0].clk, 16u * 3u);
    EXPECT_EQ(bytes_on_sp(rig.take('P')), (std::vector<uint8_t>{0x81, 0x3c}));
}

TEST_P(CiaSerialOut, Latch0MakesOnlyTheFirstUnderflowOfARunAnEdge)
{
    Rig rig(GetParam(), 1000, true);
    rig.set_timer(CIA_TAL, 0);
    rig.store(CIA_CRA, 0x41);
    rig.run(10);
    rig.events.clear();
    rig.store(CIA_SDR, 0xff);
    rig.run(100);
    // A single edge never finishes a bit sequence, so the shift register is not loaded in these
    // 100 cycles either.
    EXPECT_EQ(rig.take('C').size(), 1u);
    EXPECT_TRUE(rig.take('S').empty());
}

// Sends a byte from outside, highest bit first. SP is set before CNT falls and held over the
// rising edge that takes the bit in. CNT ends high, ready for the next call.
void clock_in(Rig &rig, uint8_t byte)
{
    for (int i = 7; i >= 0; i--) {
        ciacore_set_sp(rig.cia, (byte >> i) & 1);
        ciacore_set_cnt(rig.cia, 0);
        rig.run(2);
        ciacore_set_cnt(rig.cia, 1);
        rig.run(2);
    }
}

TEST(CiaSerialIn, EightRisingEdgesMakeAByte)
{
    Rig rig(CIA_MODEL_6526A);
    clock_in(rig, 0x5a);
    rig.run(2);
    // Exactly 0x08: the serial flag is set, but bit 7 stays clear as no interrupt was enabled. The
    // read also clears the flag.
    EXPECT_EQ(rig.read(CIA_ICR), 0x08);
    EXPECT_EQ(rig.read(CIA_SDR), 0x5a);
    clock_in(rig, 0xc3);
    rig.run(2);
    EXPECT_EQ(rig.read(CIA_SDR), 0xc3);
}

TEST(CiaSerialIn, RisingEdgeAtZeroBlocksUntilAModeChange)
{
    Rig rig(CIA_MODEL_6526);
    ciacore_set_cnt(rig.cia, 0);       // falling: a byte starts
    rig.store(CIA_CRA, 0x40);          // to output and back clears the counter
    rig.store(CIA_CRA, 0x00);
    ciacore_set_cnt(rig.cia, 1);       // rising edge at 0: the counter goes negative
    EXPECT_EQ(rig.cia->sr_bits, -1);
    clock_in(rig, 0x11);
    rig.run(2);
    // Eight full clock pulses went by without completing a byte, since the counter was negative.
    EXPECT_EQ(rig.read(CIA_ICR) & 0x08, 0);
    rig.store(CIA_CRA, 0x40);
    rig.store(CIA_CRA, 0x00);
    rig.run(4);
    // Throws away flags raised so far, so the one checked below belongs to the byte 0x22.
    rig.read(CIA_ICR);
    clock_in(rig, 0x22);
    rig.run(2);
    EXPECT_EQ(rig.read(CIA_ICR) & 0x08, 0x08);
    EXPECT_EQ(rig.read(CIA_SDR), 0x22);
}

TEST(CiaSerialIn, ExternalByteIgnoredInOutputMode)
{
    Rig rig(CIA_MODEL_6526);
    // Hands over a whole byte at once, without SP and CNT edges; in input mode it lands in the
    // register and raises the flag.
    ciacore_set_sdr(rig.cia, 0x77);
    rig.run(3);
    EXPECT_EQ(rig.read(CIA_SDR), 0x77);
    EXPECT_EQ(rig.read(CIA_ICR), 0x08);
    rig.store(CIA_CRA, 0x40);
    ciacore_set_sdr(rig.cia, 0x12);
    // The register still shows the byte from before the switch to output.
    EXPECT_EQ(rig.read(CIA_SDR), 0x77);
}

}  // namespace
