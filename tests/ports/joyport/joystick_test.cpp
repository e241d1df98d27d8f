// Joysticks seen through CIA1: key sets through the keyboard path, the latch
// delay, opposite directions, autofire and the JOYSTICK module.
#include <climits>
#include <cstring>

#include "c64/bus/c64cia.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/joystick_internal.h"
#include "ports_fixture.h"
#include "sound/sid.h"
#include "ui/window/kbd.h"

namespace {

// Tests joysticks as a C64 program sees them: input enters through keys, host inputs or direct
// values and is read back as active-low CIA1 lines or pot values. Changed input is latched with a
// delay, so the tests usually run a frame between setting a value and reading it. Steps within a
// test build on the held state left by earlier ones. The network copy test stands apart and works
// on a plain array without the machine.
constexpr uint16_t PORT_A = 0xdc00;  // control port 2
constexpr uint16_t PORT_B = 0xdc01;  // control port 1
// One PAL frame: 312 raster lines of 63 cycles.
constexpr uint64_t FRAME = 19656;

using JoystickTest = PortsFixture;

// Requires all 16 published rows to be zero, which shows that a key taken as joystick input did
// not also reach the keyboard.
bool matrix_clear()
{
    const keyboard_matrix_t *m = keyboard_get_published_matrix();
    for (int r = 0; r < 16; ++r) {
        if (m->rows[r] != 0) {
            return false;
        }
    }
    return true;
}

TEST_F(JoystickTest, NumpadReachesControlPortOneWithinAFrameAndNeverTheMatrix)
{
    ASSERT_EQ(set("JoyDevice1", 1), 0);
    ASSERT_EQ(set("JoyDevice2", 0), 0);
    struct Case {
        const char *key;
        uint8_t port_b;
    };
    const Case cases[] = {{"KP_8", 0xfe}, {"KP_7", 0xfa}, {"KP_0", 0xef}, {"KP_3", 0xf5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        press(c.key);
        EXPECT_EQ(read(PORT_B), 0xff) << "never in the same cycle";
        int64_t took = run_until(PORT_B, c.port_b, FRAME);
        EXPECT_GE(took, 1);
        EXPECT_LE(took, (int64_t)FRAME);
        EXPECT_EQ(read(PORT_A), 0xff);
        EXPECT_TRUE(matrix_clear());
        release(c.key);
        EXPECT_GE(run_until(PORT_B, 0xff, FRAME), 1);
    }
}

TEST_F(JoystickTest, KeySetSettingsDriveTheirPortAndTheFirstPortWins)
{
    ASSERT_EQ(set("KeySet1North", kbd_keyval_from_name("w")), 0);
    ASSERT_EQ(set("KeySet1Fire", kbd_keyval_from_name("space")), 0);
    ASSERT_EQ(set("JoyDevice1", 2), 0);
    ASSERT_EQ(set("JoyDevice2", 2), 0);  // the same set on both ports
    press("w");
    press("space");
    EXPECT_GE(run_until(PORT_B, 0xee, FRAME), 1);
    // The extra frame gives port A time to change, so that its idle value is not just the latch
    // delay.
    run(FRAME);
    EXPECT_EQ(read(PORT_A), 0xff) << "only the first port of a shared set";
    EXPECT_TRUE(matrix_clear());

    ASSERT_EQ(set("KeySetEnable", 0), 0);
    // With the sets disabled the release is not taken either, so north stays held along with fire
    // and the port keeps 0xee.
    release("w");
    run(FRAME);
    EXPECT_EQ(read(PORT_B), 0xee) << "disabled sets do not take keys";
}

TEST_F(JoystickTest, LastPressedDirectionWinsUnlessOppositesAreAllowed)
{
    ASSERT_EQ(set("JoyDevice2", 1), 0);
    struct Step {
        bool press;
        const char *key;
        uint8_t lines;  // active-low port A lines 0-4
    };
    struct Case {
        int opposite;
        Step steps[3];
    };
    // Left alone gives 0x1b, right alone 0x17 and both 0x13. In the first row right hides the held
    // left, and releasing right brings left back. In the third, releasing the already hidden down
    // changes nothing.
    const Case cases[] = {
        {0, {{true, "KP_4", 0x1b}, {true, "KP_6", 0x17}, {false, "KP_6", 0x1b}}},
        {0, {{true, "KP_6", 0x17}, {true, "KP_4", 0x1b}, {false, "KP_4", 0x17}}},
        {0, {{true, "KP_2", 0x1d}, {true, "KP_8", 0x1e}, {false, "KP_2", 0x1e}}},
        {1, {{true, "KP_4", 0x1b}, {true, "KP_6", 0x13}, {false, "KP_4", 0x17}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(set("JoyOpposite", c.opposite), 0);
        for (const Step &s : c.steps) {
            SCOPED_TRACE(std::string(s.press ? "press " : "release ") + s.key);
            s.press ? press(s.key) : release(s.key);
            run(FRAME);
            EXPECT_EQ(read(PORT_A) & 0x1f, s.lines);
        }
        // Each row ends with a key still down, so both the key-set state and the port values must
        // be cleared before the next row.
        joystick_clear_keysets();
        joystick_clear_all();
    }
}

TEST_F(JoystickTest, HostInputsCountHoldersAndClearOpposites)
{
    joystick_host_input_press(1, JOYSTICK_FIRE);
    joystick_host_input_press(1, JOYSTICK_FIRE);  // a second button mapped to fire
    joystick_host_input_press(1, JOYSTICK_DOWN);
    joystick_host_input_press(1, JOYSTICK_UP);    // clears down
    run(FRAME);
    // Up and fire are held, so 0x1f loses 0x01 and 0x10 and leaves 0x0e.
    EXPECT_EQ(read(PORT_A) & 0x1f, 0x0e);
    joystick_host_input_release(1, JOYSTICK_FIRE);
    run(FRAME);
    EXPECT_EQ(read(PORT_A) & 0x1f, 0x0e) << "the other fire button still holds";
    joystick_host_input_release(1, JOYSTICK_FIRE);
    run(FRAME);
    EXPECT_EQ(read(PORT_A) & 0x1f, 0x1e);
    joystick_host_input_release(1, JOYSTICK_UP);
    joystick_host_input_release(1, JOYSTICK_DOWN);
    joystick_host_input_release(1, JOYSTICK_DOWN);  // more releases than presses
    run(FRAME);
    EXPECT_EQ(read(PORT_A), 0xff);
    joystick_host_input_press(11, JOYSTICK_FIRE);  // no such port: nothing
    joystick_host_input_press(-1, JOYSTICK_FIRE);
}

TEST_F(JoystickTest, HostInputOrClearsTheOppositeDirection)
{
    joystick_set_value_or(0, JOYSTICK_DOWN);
    joystick_set_value_or(0, JOYSTICK_UP | JOYSTICK_FIRE);
    run(FRAME);
    // The second call adds up and fire to the held down, and up removes down instead of leaving
    // both set.
    EXPECT_EQ(joystick_get_value_absolute(0), JOYSTICK_UP | JOYSTICK_FIRE);
    joystick_clear(0);
    EXPECT_EQ(read(PORT_B), 0xff) << "a clear latches at once";
}

TEST_F(JoystickTest, AutofireTogglesEveryHalfPeriodAndModeOneHoldsWithFire)
{
    ASSERT_EQ(set("JoyStick1AutoFire", 1), 0);
    EXPECT_EQ(set("JoyStick1AutoFireSpeed", 0), -1);
    EXPECT_EQ(set("JoyStick1AutoFireSpeed", 256), -1);
    ASSERT_EQ(set("JoyStick1AutoFireSpeed", 10), 0);
    joystick_set_value_absolute(0, JOYSTICK_FIRE);
    run(FRAME);
    // Speed 10 means ten on-off cycles a second, so one half lasts 985248 / 20 = 49262.4 clock
    // cycles, cut to 49262.
    const uint64_t half = 985248 / 20;  // 49262
    ASSERT_EQ(half, 49262u);
    struct Case {
        uint64_t clock;
        bool fire;
    };
    // The on phase is expected to start exactly on the whole second. Counting halves from clock 0
    // would put the boundary at 60 * 49262 = 2955720, 24 cycles before 985248 * 3 = 2955744, and
    // the row at half - 1 would then fail.
    const Case cases[] = {{985248 * 3, true},        {985248 * 3 + half - 1, true},
                          {985248 * 3 + half, false}, {985248 * 3 + 2 * half - 1, false},
                          {985248 * 3 + 2 * half, true}};
    for (const Case &c : cases) {
        // Setting the clock directly moves the autofire phase without running the machine up to
        // each point.
        maincpu_clock = c.clock;
        EXPECT_EQ((read(PORT_B) & 0x10) == 0, c.fire) << c.clock;
    }
    ASSERT_EQ(set("JoyStick1AutoFireMode", 1), 0);
    // This clock fell in the off phase in mode 0, so a low fire line here can only come from the
    // held button.
    maincpu_clock = 985248 * 3 + half;
    EXPECT_EQ(read(PORT_B) & 0x10, 0) << "mode 1: holding fire gives steady fire";
    joystick_set_value_absolute(0, 0);
    run(FRAME);
    maincpu_clock = 985248 * 5 + half;
    EXPECT_EQ(read(PORT_B) & 0x10, 0x10);
    maincpu_clock = 985248 * 5;
    EXPECT_EQ(read(PORT_B) & 0x10, 0) << "mode 1 fires without the button";
}

TEST_F(JoystickTest, ExtraFireButtonsPullThePotLines)
{
    // This extra button pulls pot X of its port to 0 and leaves pot Y open at 0xff.
    joystick_set_value_absolute(1, 0x20);
    run(FRAME);
    joyport_set_pot_select(2);
    EXPECT_EQ(joyport_read_potx(), 0);
    EXPECT_EQ(joyport_read_poty(), 0xff);
}

TEST_F(JoystickTest, PortModulesRestoreTheirOwnPortOnly)
{
    const std::string file = dir + "/j.osf";
    joystick_set_value_absolute(0, JOYSTICK_LEFT);
    joystick_set_value_absolute(1, JOYSTICK_RIGHT);
    run(FRAME);
    snapshot_t *s = snapshot_create(file.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(joyport_snapshot_write_port(s, 1), 0);
    ASSERT_EQ(snapshot_close(s), 0);

    // Both ports change after the save. Port 1 must return to the saved right, 0x17, while port 0
    // keeps its new up, 0x1e, rather than going back to left.
    joystick_set_value_absolute(0, JOYSTICK_UP);
    joystick_set_value_absolute(1, JOYSTICK_DOWN);
    run(FRAME);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(file.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(joyport_snapshot_read_port(s, 1), 0);
    snapshot_close(s);
    EXPECT_EQ(read(PORT_A) & 0x1f, 0x17);
    EXPECT_EQ(read(PORT_B) & 0x1f, 0x1e);
}

}  // namespace

namespace {

TEST_F(JoystickTest, SidPotRegistersFollowThePortsAfterTheLinesSettle)
{
    joystick_set_value_absolute(0, 0x20);  // fire 2: pot X of control port 1 pulled
    run(FRAME);
    // Bits 6 and 7 must be outputs for the stores to 0xdc00 to drive the pot select: 0x40 selects
    // 1, 0x80 selects 2 and 0xc0 selects 3.
    cia1_store(0xdc02, 0xc0);  // PA6/PA7 outputs
    cia1_store(0xdc00, 0x40);  // pot select 1: control port 1
    for (int i = 0; i < 8; ++i) {
        uint8_t v = sid_read(0xd419);
        EXPECT_LE(v, 64) << "settling noise is bounded";
        run(60);
    }
    // Exact values are checked only after this further wait, since the loop's readings may still
    // carry noise.
    run(512);
    EXPECT_EQ(sid_read(0xd419), 0);
    EXPECT_EQ(sid_read(0xd41a), 0xff);
    cia1_store(0xdc00, 0x80);  // pot select 2: control port 2, no button
    run(600);
    EXPECT_EQ(sid_read(0xd419), 0xff);
    cia1_store(0xdc00, 0xc0);  // both ports in parallel: the pulled line wins
    run(600);
    EXPECT_EQ(sid_read(0xd419), 0);
}

}  // namespace

namespace {

TEST(JoystickNetworkCopy, OnePortAllPortsOrNothing)
{
    struct Case {
        int32_t port;
        uint16_t expect0, expect3;
    };
    // Ports 0 and 3 each copy only their own value, and 11 copies every port. Negative numbers and
    // 12 copy nothing; INT32_MIN would reach far outside the array if used as an index.
    const Case cases[] = {{3, 0xaaaa, 3}, {11, 0, 3}, {0, 0, 0xbbbb}, {-1, 0xaaaa, 0xbbbb},
                          {12, 0xaaaa, 0xbbbb}, {INT32_MIN, 0xaaaa, 0xbbbb}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        uint16_t latched[JOYSTICK_NUM_PORTS + 2];
        for (uint16_t &v : latched) {
            v = 0xcccc;
        }
        uint16_t *ports = latched + 1;  // guards on both sides
        for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
            ports[p] = p == 0 ? 0xaaaa : 0xbbbb;
        }
        joystick_change_t copy{};
        copy.last_port = c.port;
        for (int p = 0; p < JOYSTICK_NUM_PORTS; ++p) {
            // Each value equals its port number, so a copied entry is distinct from the 0xaaaa and
            // 0xbbbb fills and shows which slot it came from.
            copy.values[p] = (uint16_t)p;
        }
        joystick_latch_network_copy(copy, ports);
        EXPECT_EQ(ports[0], c.expect0);
        EXPECT_EQ(ports[3], c.expect3);
        EXPECT_EQ(latched[0], 0xcccc);
        EXPECT_EQ(latched[JOYSTICK_NUM_PORTS + 1], 0xcccc);
    }
}

}  // namespace
