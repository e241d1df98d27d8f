// Keypads, the battery-backed clock, the Inception adapter and the I/O
// simulation, read back through the port lines and pots.
#include <string>
#include <vector>

#include <cstdio>

#include "c64/keyboard/keyboard.h"
#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "chips/rtc/ds1602.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joyport_pads.h"
#include "ports/joyport/joystick.h"
#include "ports_fixture.h"

namespace {

// The keypad keys reach the devices through the keyboard's keypad callback;
// the tests call it as the keyboard would (grid key n: row n / 5, column n % 5).
struct KeypadTest : public PortsFixture {
    void TearDown() override
    {
        for (int port = 0; port < 10; ++port) {
            joyport_set_device(port, JOYPORT_ID_NONE);
        }
        PortsFixture::TearDown();
    }
    void keys(const std::vector<int> &grid, int pressed)
    {
        for (int n : grid) {
            keypads_key_event(n / 5, n % 5, pressed);
        }
    }
};

TEST_F(KeypadTest, KeypadsEncodeTheHeldKeys)
{
    struct Case {
        int id;
        std::vector<int> keys;
        uint8_t lines;
        int pot_y;  // -1: not checked
    };
    const Case cases[] = {
        {22, {9}, 0xff, -1},          // Coplin: column 4 has no key
        {22, {1, 3}, 0xf2, -1},       // lines 0, 2 and 3
        {22, {18}, 0xef, -1},
        {23, {17}, 0xef, -1},         // Cardco: code 0, fire only
        {23, {}, 0xff, -1},
        {23, {4}, 0xe2, -1},          // code 13
        {24, {}, 0xf0, 0x00},         // CX85: lines driven high by the code
        {24, {0}, 0xec, 0xff},
        {24, {4}, 0xff, 0xff},
        {25, {1, 17}, 0xef, -1},      // RushWare: (3,2) wins with 15
        {25, {18}, 0xe0, -1},
        {25, {}, 0xff, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_EQ(joyport_set_device(1, c.id), 0);
        keys(c.keys, 1);
        EXPECT_EQ(joyport_read_digital(1), c.lines);
        if (c.pot_y >= 0) {
            joyport_set_pot_select(2);
            EXPECT_EQ(joyport_read_poty(), c.pot_y);
        }
        keys(c.keys, 0);
        ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_NONE), 0);
    }
}

TEST_F(KeypadTest, Cx21ScansTheSelectedRows)
{
    ASSERT_EQ(joyport_set_device(1, 26), 0);
    joyport_set_pot_select(2);
    keys({3, 7, 16}, 1);  // row 0 column 3, row 1 column 2, row 3 column 1
    joyport_store_digital(1, 0x0f, 0x0f);
    EXPECT_EQ(joyport_read_digital(1), 0xff) << "no row selected";
    EXPECT_EQ(joyport_read_potx(), 0x00);
    joyport_store_digital(1, 0x0e, 0x0f);  // row 0
    EXPECT_EQ(joyport_read_digital(1), 0xef);
    EXPECT_EQ(joyport_read_potx(), 0x00);
    joyport_store_digital(1, 0x05, 0x0f);  // rows 1 and 3
    EXPECT_EQ(joyport_read_digital(1), 0xff);
    EXPECT_EQ(joyport_read_potx(), 0xff);
    EXPECT_EQ(joyport_read_poty(), 0xff);

    // Plugged in again, the pad has no row selected until the machine
    // drives the lines: the rows of its last use do not stay.
    keys({3, 7, 16}, 0);
    ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_NONE), 0);
    ASSERT_EQ(joyport_set_device(1, 26), 0);
    keys({7, 16}, 1);
    EXPECT_EQ(joyport_read_potx(), 0x00);
    EXPECT_EQ(joyport_read_poty(), 0x00);
}

TEST_F(KeypadTest, InceptionStepsThroughTheEightJoysticks)
{
    ASSERT_EQ(joyport_set_device(0, 33), 0);
    ASSERT_EQ(joyport_set_device(3, JOYPORT_ID_JOYSTICK), 0);  // joystick 2
    joystick_set_value_absolute(3, 0x15);  // up, left, fire
    run(19657);
    std::vector<int> seen;
    uint8_t fire = 0x10;
    joyport_store_digital(0, 0x01, 0x1f);
    for (int change = 1; change <= 18; ++change) {
        joyport_store_digital(0, (uint8_t)(fire | 1), 0x1f);
        fire ^= 0x10;
        seen.push_back(joyport_read_digital(0));
    }
    EXPECT_EQ(seen[0], 0) << "joystick 1: no fire";
    EXPECT_EQ(seen[2], 1) << "joystick 2: fire";
    EXPECT_EQ(seen[3], 0x05) << "joystick 2: up and left";
    EXPECT_EQ(seen[16], 0xff) << "state 17";
    EXPECT_EQ(seen[17], 0xff) << "back to 0";
    joyport_store_digital(0, 0x10, 0x1f);
    joyport_store_digital(0, 0x00, 0x1f);
    joyport_store_digital(0, 0x10, 0x1f);
    EXPECT_EQ(joyport_read_digital(0), 0) << "written 0: state 0, then 1";
}

TEST_F(KeypadTest, IoSimulationShowsWhatTheMonitorSets)
{
    ASSERT_EQ(joyport_set_device(1, 37), 0);
    joyport_io_sim_set_in_lines(0xf5, 1);
    joyport_io_sim_set_potx(0x42, 1);
    EXPECT_EQ(joyport_read_digital(1), 0x15);
    joyport_set_pot_select(2);
    EXPECT_EQ(joyport_read_potx(), 0x42);
    joyport_store_digital(1, 0x0a, 0x1f);
    EXPECT_EQ(joyport_io_sim_get_out_lines(1) & 0x1f, 0x0a);
}

void bbrtc_lines(int port, int reset, int data, int clk)
{
    joyport_store_digital(port, (uint8_t)(reset | (data << 1) | (clk << 3)), 0x0b);
}

// Starts a transfer: reset high, then the command byte on rising clocks.
void bbrtc_command(int port, uint8_t cmd)
{
    bbrtc_lines(port, 0, 0, 0);
    bbrtc_lines(port, 1, 0, 0);
    for (int b = 0; b < 8; ++b) {
        int bit = (cmd >> b) & 1;
        bbrtc_lines(port, 1, bit, 0);
        bbrtc_lines(port, 1, bit, 1);
    }
}

void write_bbrtc(int port, uint32_t value)
{
    bbrtc_command(port, 0x80);
    for (int b = 0; b < 32; ++b) {
        int bit = (value >> b) & 1;
        bbrtc_lines(port, 1, bit, 0);
        bbrtc_lines(port, 1, bit, 1);
    }
    bbrtc_lines(port, 0, 0, 0);
}

// Reads the 32-bit counter: command $81, then one bit per falling clock.
uint32_t read_bbrtc(int port)
{
    auto lines = [port](int reset, int data, int clk) { bbrtc_lines(port, reset, data, clk); };
    bbrtc_command(port, 0x81);
    uint32_t v = 0;
    for (int b = 0; b < 32; ++b) {
        lines(1, 0, 0);
        if (!(joyport_read_digital(port) & 0x02)) {
            // line 1 low: a 0 bit
        } else {
            v |= 1u << b;
        }
        lines(1, 0, 1);
    }
    lines(0, 0, 0);
    return v;
}

const time_t fixed_time = 220953600 + 1000000;

TEST_F(KeypadTest, BbrtcCountsSecondsFromItsBaseAndKeepsItsOffset)
{
    char *p = rtc_get_file_path();
    std::string rtc_file = p;
    lib_free(p);
    remove(rtc_file.c_str());
    rtc_set_host_time(fixed_time);
    for (int port : {0, 1}) {
        ASSERT_EQ(joyport_set_device(port, 20), 0);
        EXPECT_EQ(read_bbrtc(port), 1000000u) << port;
        ASSERT_EQ(joyport_set_device(port, JOYPORT_ID_NONE), 0);
    }
    // "BBRTCSave": a changed counter is kept in "okra.rtc" for the next clock.
    ASSERT_EQ(set("BBRTCSave", 1), 0);
    ASSERT_EQ(joyport_set_device(1, 20), 0);
    write_bbrtc(1, 12345);
    EXPECT_EQ(read_bbrtc(1), 12345u);
    ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_NONE), 0);
    ASSERT_EQ(set("BBRTCSave", 0), 0);
    ASSERT_EQ(joyport_set_device(1, 20), 0);
    EXPECT_EQ(read_bbrtc(1), 12345u) << "loaded from " << rtc_file;
    write_bbrtc(1, 7);
    ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_NONE), 0);
    ASSERT_EQ(joyport_set_device(1, 20), 0);
    EXPECT_EQ(read_bbrtc(1), 12345u) << "not saved without BBRTCSave";
    ASSERT_EQ(joyport_set_device(1, JOYPORT_ID_NONE), 0);
    remove(rtc_file.c_str());
    rtc_set_host_time(0);
}

}  // namespace
