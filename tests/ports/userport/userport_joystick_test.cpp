// The user-port joystick adapters and pads with joysticks on their ports.
#include <gtest/gtest.h>

#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/userport/userport.h"
#include "ports_fixture.h"

namespace {

// These numbers go straight into the "UserportDevice" resource, so they must match the ids under
// which the user-port code registers its devices.
enum { CGA = 3, PET = 4, HIT = 7, KINGSOFT = 8, SNES = 18, SUPERPAD = 19 };

struct UserportJoystick : public PortsFixture {
    void SetUp() override
    {
        PortsFixture::SetUp();
        ASSERT_EQ(userport_resources_init(), 0);
        // The port comes up after its resources are registered, so every test starts with a
        // working port and nothing selected by this fixture.
        userport_enable(1);
    }
    void TearDown() override
    {
        // Deselecting comes before the base tear-down because setting a resource still needs what
        // the base fixture has set up.
        resources_set_int("UserportDevice", 0);
        PortsFixture::TearDown();
    }
    // The joystick lines take effect after the latch delay.
    void joy(int port, uint16_t value)
    {
        joystick_set_value_absolute(port, value);
        run(20000);
    }
    // Selects the adapter and plugs joysticks into its first two ports.
    void adapter(int id)
    {
        ASSERT_EQ(resources_set_int("UserportDevice", id), 0);
        // Joystick ports 2 and 3 appear in the tests as the adapter's port 1 and port 2. Both are
        // centred here, so only the lines a test sets itself are pulled low.
        for (int port : {2, 3}) {
            ASSERT_EQ(joyport_set_device(port, JOYPORT_ID_JOYSTICK), 0) << port;
            joystick_set_value_absolute(port, 0);
        }
    }
};

// Joystick values are active high: 1 up, 2 down, 4 left, 8 right, 16 fire.
TEST_F(UserportJoystick, CgaSelectsItsDirectionsWithPb7)
{
    adapter(CGA);
    joy(2, 1);   // port 1 up
    joy(3, 18);  // port 2 down and fire
    userport_store_pbx(0x7f, 0);
    // 0xdd is 1101 1101: bit 1 (down) and bit 5 (fire) are low, while port 1's up on bit 0 stays
    // hidden because PB7 is low.
    EXPECT_EQ(userport_read_pbx(0xff), 0xdd) << "port 2's directions, port 2's fire on PB5";
    userport_store_pbx(0xff, 0);
    // 0xde is 1101 1110: bit 0 is now port 1's up. Bit 5 is still low, so port 2's fire shows
    // whichever port PB7 selects.
    EXPECT_EQ(userport_read_pbx(0xff), 0xde) << "port 1's directions";
}

TEST_F(UserportJoystick, PetFirePullsTwoDirectionLines)
{
    adapter(PET);
    joy(2, 16);
    // 0xfc has bits 0 and 1 low, the lines of up and down, which a real stick can't close
    // together.
    EXPECT_EQ(userport_read_pbx(0xff), 0xfc);
}

TEST_F(UserportJoystick, HitCarriesPort2FireThroughTheSerialPorts)
{
    adapter(HIT);
    joy(3, 16);
    // The byte sent is the same both times. It is the sending that samples port 2's fire, so a
    // press or release shows only after the next store.
    userport_store_sp1(0x55);
    EXPECT_EQ(userport_read_sp2(0x12), 0x00);
    joy(3, 0);
    EXPECT_EQ(userport_read_sp2(0x12), 0x00) << "latched until the next byte";
    userport_store_sp1(0x55);
    EXPECT_EQ(userport_read_sp2(0x12), 0xff);
    joy(2, 16);
    EXPECT_EQ(userport_read_pa2(1), 0) << "port 1's fire on PA2";
}

TEST_F(UserportJoystick, PetsciiSnesPadShiftsOutItsButtons)
{
    ASSERT_EQ(resources_set_int("UserportDevice", SNES), 0);
    joy(2, 1 << 5);  // B
    userport_store_pbx(0x20, 0);             // latch high
    userport_store_pbx(0x00, 0);             // and low
    EXPECT_EQ(userport_read_pbx(0xff), 0xbf) << "B pressed: PB6 low";
    // Each round is one clock pulse on PB3, high then low. Twenty pulses go past the counter's end
    // at 16, so a counter that wrapped would show up here.
    for (int i = 0; i < 20; i++) {
        userport_store_pbx(0x08, 0);
        userport_store_pbx(0x00, 0);
    }
    EXPECT_EQ(userport_read_pbx(0xff), 0xbf) << "the counter stays at 16: PB6 reads 0";
}

TEST_F(UserportJoystick, SuperPad64EndsWithZeroes)
{
    ASSERT_EQ(resources_set_int("UserportDevice", SUPERPAD), 0);
    // PA2 goes high and then low before the first read. After that the reads alone step through
    // the data, since no store comes between them.
    userport_store_pa2(1);
    userport_store_pa2(0);
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(userport_read_pbx(0xff), 0xff) << i;
    }
    for (int i = 12; i < 16; i++) {
        EXPECT_EQ(userport_read_pbx(0xff), 0xff) << i;
    }
    EXPECT_EQ(userport_read_pbx(0xff), 0x00);
    EXPECT_EQ(userport_read_pbx(0xff), 0x00);
}

TEST_F(UserportJoystick, OneJoystickAdapterAtATime)
{
    ASSERT_EQ(resources_set_int("UserportDevice", SUPERPAD), 0);
    // The old adapter gives up the single joystick adapter slot before the new one claims it, so
    // switching directly from one to another succeeds.
    EXPECT_EQ(resources_set_int("UserportDevice", HIT), 0) << "the SuperPad64 goes first";
    EXPECT_EQ(resources_set_int("UserportDevice", KINGSOFT), 0);
    ASSERT_EQ(resources_set_int("UserportDevice", 0), 0);
    // A non-zero result means the slot was taken. With an outside holder, the selection below must
    // fail and leave device 0 active.
    ASSERT_NE(joystick_adapter_activate(1, "Control port adapter"), 0);
    EXPECT_EQ(resources_set_int("UserportDevice", HIT), -1);
    EXPECT_EQ(userport_get_active_device(), 0);
    // The slot is global state, so it is released here to keep the hold from reaching later tests.
    joystick_adapter_deactivate();
}

}  // namespace
