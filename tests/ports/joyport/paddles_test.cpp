// Paddles: the joystick-axis source through CIA1 and the pot lines, the host
// mouse source, adapter ports, and a paddle following the host pointer.
#include "c64/bus/c64cia.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/paddles.h"
#include "ports_fixture.h"

namespace {

using PaddlesTest = PortsFixture;

TEST_F(PaddlesTest, JoystickAxisSourceGivesAxisPotsAndFireOnLinesTwoAndThree)
{
    // The two ports get different sources on purpose: 5 reads the joystick axes on port 1, 0 the
    // host mouse on port 2.
    ASSERT_EQ(set("PaddlesInput1", 5), 0);
    ASSERT_EQ(set("PaddlesInput2", 0), 0);
    ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_PADDLES), 0);
    ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_PADDLES), 0);
    joyport_set_pot_select(1);
    EXPECT_EQ(joyport_read_potx(), 0x80) << "the axis value before any host input";
    EXPECT_EQ(joyport_read_poty(), 0x80);
    struct Case {
        uint16_t joystick;
        uint8_t lines;
    };
    const Case cases[] = {{0, 0xff}, {0x10, 0xfb}, {0x20, 0xf7}, {0x30, 0xf3}, {0x0f, 0xff}};
    for (const Case &c : cases) {
        joystick_set_value_absolute(0, c.joystick);
        // One PAL frame, 312 lines of 63 cycles, passes before the port is read.
        run(19656);
        EXPECT_EQ(cia1_read(0xdc01), c.lines) << c.joystick;
    }
    joyport_set_pot_select(2);
    EXPECT_EQ(joyport_read_potx(), 0xff) << "mouse source with the host mouse off";
    EXPECT_EQ(cia1_read(0xdc00), 0xff);
    const joyport_mapping_t *m = joyport_get_mapping(0);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->pin[4], "Button 1");
    EXPECT_STREQ(m->pot_y, "Paddle 2");
}

TEST_F(PaddlesTest, MicroflyteShowsTheJoystickLinesUnderTheAxisSource)
{
    ASSERT_EQ(set("PaddlesInput2", 1), 0);
    ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_MICROFLYTE), 0);
    joystick_set_value_absolute(1, 0x15);
    run(19656);
    // All joystick bits show here, inverted: $15 holds bits 0, 2 and 4, and $ff - $15 = $ea. Plain
    // paddles would hide the directions.
    EXPECT_EQ(cia1_read(0xdc00), 0xea);
    joyport_set_pot_select(2);
    EXPECT_EQ(joyport_read_poty(), 0x80);
    const joyport_mapping_t *m = joyport_get_mapping(1);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "Microflyte Joystick");
    EXPECT_STREQ(m->pin[2], "Brake");
}

TEST_F(PaddlesTest, AdapterPortReadsReleased)
{
    ASSERT_EQ(set("PaddlesInput1", 1), 0);
    ASSERT_EQ(joyport_set_device(2, JOYPORT_ID_PADDLES), 0);
    EXPECT_EQ(joyport_read_digital(2), 0xff);
    ASSERT_EQ(joyport_set_device(2, JOYPORT_ID_NONE), 0);
}

TEST(PaddleFollow, TwoPixelsPerStepClampedWithoutDeadTravel)
{
    // Both variables carry over from step to step, so the order of the table matters. At the start
    // the pot stands at 255, and moving right lowers it.
    uint8_t value = 0;
    int16_t last = 0;
    struct Step {
        int16_t host;
        uint8_t pot;
    };
    // The host position is remembered even while the pot is clamped: from 700 to 698 is 2 pixels,
    // one step, so 0 becomes 1 at once. The last step moves by -33466, more than 16 bits can hold,
    // and must still end at 255.
    const Step steps[] = {
        {10, 250},   // 10 pixels right: 5 steps down
        {600, 0},    // far right: clamped
        {700, 0},    // further right stays
        {698, 1},    // back left moves at once
        {-32768, 255},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(paddles_follow(s.host, &value, &last), s.pot) << s.host;
    }
}

}  // namespace
