// VIA core: the shift register in its clock modes.
#include <gtest/gtest.h>

#include <vector>

#include "chips/io/via.h"
#include "via_rig.h"

using via_test::Event;
using via_test::Rig;

namespace {

std::vector<int> values(const std::vector<Event> &events)
{
    std::vector<int> out;
    for (const Event &e : events) {
        out.push_back(e.value);
    }
    return out;
}

// Bit 7 comes first, the order in which the shift register sends: 0x81 with repeat 2 gives
// 1,0,0,0,0,0,0,1 twice.
std::vector<int> bits_of(uint8_t byte, int repeat = 1)
{
    std::vector<int> out;
    for (int r = 0; r < repeat; r++) {
        for (int i = 7; i >= 0; i--) {
            out.push_back((byte >> i) & 1);
        }
    }
    return out;
}

TEST(ViaShift, OutUnderPhi2SendsTheByteMsbFirst)
{
    Rig rig(1000, true);
    rig.store(VIA_IER, 0x84);
    rig.store(VIA_ACR, 0x18);
    rig.run(10);
    rig.events.clear();
    // A store counts as made at clk - 1 and leaves clk where it is, so this is the clock of the SR
    // write below. Bit 7 is due at w + 1, bit 0 at w + 15 and the interrupt at w + 16.
    const uint64_t w = rig.clk - 1;
    rig.store(VIA_SR, 0xa5);
    rig.run(40);
    auto cb2 = rig.take('2');
    EXPECT_EQ(values(cb2), bits_of(0xa5));
    for (size_t i = 0; i < cb2.size(); i++) {
        EXPECT_EQ(cb2[i].clk, w + 1 + 2 * i) << "bit " << i;
    }
    EXPECT_EQ(values(rig.take('1')), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(rig.first_irq_clk(), w + 16);
    EXPECT_EQ(rig.take('D').size(), 1u);
    // Each bit sent also reenters at bit 0, so eight shifts bring the byte back.
    EXPECT_EQ(rig.read(VIA_SR), 0xa5);
    EXPECT_EQ(rig.peek(VIA_IFR), 0) << "an SR access clears the flag";
}

TEST(ViaShift, FreeRunningOutRepeatsWithoutInterrupt)
{
    Rig rig;
    rig.store(VIA_IER, 0x84);
    rig.store(VIA_T2CL, 2);
    rig.store(VIA_ACR, 0x10);
    rig.store(VIA_SR, 0x81);
    rig.events.clear();
    rig.run(2000);
    auto cb2 = values(rig.take('2'));
    // Must hold before the resize, which would pad a short result with zeros.
    ASSERT_GE(cb2.size(), 24u);
    cb2.resize(24);
    EXPECT_EQ(cb2, bits_of(0x81, 3));
    EXPECT_EQ(rig.first_irq_clk(), 0u);
    EXPECT_TRUE(rig.take('D').empty());
}

// Timer 2 past its underflow, then shift mode 5 from mode 0: the low byte is
// stepped again from the write, one shift step per register 8 + 2 cycles.
TEST(ViaShift, ModeUnderT2RestartsAFreeRunningTimer)
{
    Rig rig;
    rig.store(VIA_T2CL, 3);
    rig.store(VIA_T2CH, 0);
    rig.run(600);
    rig.store(VIA_ACR, 0x14);
    rig.run(100);
    rig.store(VIA_SR, 0xc3);
    rig.run(20);
    // Writing the same mode again with the byte partly out must not disturb the shift. With 3 in
    // the T2 latch, a bit takes 2 * (3 + 2) = 10 cycles.
    rig.store(VIA_ACR, 0x14);
    rig.run(200);
    auto cb2 = rig.take('2');
    ASSERT_EQ(values(cb2), bits_of(0xc3));
    for (size_t i = 1; i < cb2.size(); i++) {
        EXPECT_EQ(cb2[i].clk - cb2[i - 1].clk, 10u) << "bit " << i;
    }
}

TEST(ViaShift, InUnderCb1TakesCb2OnRisingEdges)
{
    Rig rig;
    rig.store(VIA_IER, 0x84);
    rig.store(VIA_ACR, 0x0c);
    rig.read(VIA_SR);
    rig.events.clear();
    for (int bit : bits_of(0x96)) {
        // Checked before each bit, so seven bits must still be too few to interrupt.
        EXPECT_EQ(rig.first_irq_clk(), 0u);
        viacore_signal_cb2(rig.via, bit);
        rig.signal(VIA_SIG_CB1, 0);
        rig.signal(VIA_SIG_CB1, 1);
        rig.run(3);
    }
    // Peeked, since a read would clear the flag tested next.
    EXPECT_EQ(rig.peek(VIA_SR), 0x96);
    EXPECT_EQ(rig.peek(VIA_IFR) & VIA_IM_SR, VIA_IM_SR);
    EXPECT_NE(rig.first_irq_clk(), 0u);
}

TEST(ViaShift, InUnderPhi2ShiftsCb2In)
{
    Rig rig;
    rig.store(VIA_ACR, 0x08);
    viacore_signal_cb2(rig.via, 0);
    rig.store(VIA_SR, 0xff);
    rig.run(40);
    EXPECT_EQ(rig.peek(VIA_SR), 0x00);
    // CB2 is flagged too: its fall to 0 is the active edge while PCR is 0.
    EXPECT_EQ(rig.peek(VIA_IFR), VIA_IM_SR | VIA_IM_CB2);
}

struct SetSrCase {
    uint8_t acr;
    bool taken;
};

class ViaSetSr : public ::testing::TestWithParam<SetSrCase> {};

TEST_P(ViaSetSr, OutsideByteOnlyInInputModes)
{
    Rig rig;
    rig.store(VIA_ACR, GetParam().acr);
    // A known byte, so that a refused one shows as 0x11 left in place.
    rig.store(VIA_SR, 0x11);
    viacore_set_sr(rig.via, 0x5e);
    EXPECT_EQ(rig.peek(VIA_SR), GetParam().taken ? 0x5e : 0x11);
    EXPECT_EQ((rig.peek(VIA_IFR) & VIA_IM_SR) != 0, GetParam().taken);
}

// ACR bits 2 to 4 select the mode: 1 to 3 shift in and take the byte, while 0 (off), 6 and 7 (out)
// refuse it.
INSTANTIATE_TEST_SUITE_P(Modes, ViaSetSr,
                         ::testing::Values(SetSrCase{0x00, false}, SetSrCase{0x04, true}, SetSrCase{0x08, true},
                                           SetSrCase{0x0c, true}, SetSrCase{0x18, false}, SetSrCase{0x1c, false}));

}  // namespace
