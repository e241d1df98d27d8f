// The control-port registry: selection and its refusals, the option's
// arguments, the help text, line and pot routing and the JOYPORT module.
#include <cstdio>
#include <string>

#include "c64/cpu/maincpu.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports_fixture.h"
#include "support/test_support.h"

namespace {

using JoyportTest = PortsFixture;

// Tests the control-port registry with extra devices that register_devices adds at the start of
// each test. The fake callbacks keep one byte per port, so a test can see what a port store
// delivered to a device and choose what its pot returns. Tests attach devices by id and then check
// the result, the id the port holds afterwards, and any text printed. Attached devices share host
// resources, so the order of attaching decides which selection is refused.
uint8_t stored[JOYPORT_MAX_PORTS];
void store_digital(int port, uint8_t value)
{
    stored[port] = value;
}
uint8_t pot_x[JOYPORT_MAX_PORTS];
uint8_t read_potx(int port)
{
    return pot_x[port];
}

// Stand-ins with the names and properties of the machine's devices.
void register_devices()
{
    joyport_device_t mouse{};
    mouse.name = "Mouse (1351)";
    mouse.resource_id = JOYPORT_RES_ID_MOUSE;
    mouse.needs_native_feature = 1;
    mouse.device_type = JOYPORT_DEVICE_MOUSE;
    mouse.read_potx = read_potx;
    ASSERT_EQ(joyport_device_register(3, &mouse), 0);
    // Starting from a copy of the mouse keeps its resource id, which is what makes devices 3 and 4
    // conflict when both are attached. Only the pot reader is dropped and an output line added.
    joyport_device_t neos = mouse;
    neos.name = "Mouse (NEOS)";
    neos.read_potx = nullptr;
    neos.output_bits = 0x10;
    neos.store_digital = store_digital;
    ASSERT_EQ(joyport_device_register(4, &neos), 0);
    joyport_device_t pen{};
    pen.name = "Light Pen (up trigger)";
    pen.resource_id = JOYPORT_RES_ID_MOUSE;
    pen.is_lightpen = 1;
    pen.device_type = JOYPORT_DEVICE_LIGHTPEN;
    ASSERT_EQ(joyport_device_register(11, &pen), 0);
    joyport_device_t keypad{};
    keypad.name = "Keypad (Coplin)";
    keypad.resource_id = JOYPORT_RES_ID_KEYPAD;
    keypad.device_type = JOYPORT_DEVICE_KEYPAD;
    ASSERT_EQ(joyport_device_register(22, &keypad), 0);
    // The second keypad changes only the name, so 22 and 23 share one resource and cannot be
    // attached together.
    keypad.name = "Keypad (Cardco Cardkey 1)";
    ASSERT_EQ(joyport_device_register(23, &keypad), 0);
    joyport_device_t adapter{};
    adapter.name = "Joystick Adapter (Spaceballs)";
    adapter.joystick_adapter_id = 5;
    adapter.device_type = JOYPORT_DEVICE_JOYSTICK_ADAPTER;
    ASSERT_EQ(joyport_device_register(32, &adapter), 0);
}

std::string selection_message(int port, int id, int *result)
{
    return okra_test::captured_stdout([&] { *result = joyport_set_device(port, id); });
}

TEST_F(JoyportTest, RefusalsNameTheirReasonAndLeaveThePortAlone)
{
    register_devices();
    struct Case {
        int before_port, before_id;  // attached first (-1: nothing)
        int port, id;
        const char *message;  // empty: silent
    };
    // Ids -3 and 44 and port 11 are refused silently, while port 4 and the unregistered id 17 get
    // a message. Devices 4 and 3 differ but share the mouse, so the resource is blamed; 3 on both
    // ports is reported as already attached instead. Messages name ports one higher than their
    // index, except the "Selected port (4)" text, which prints the index itself.
    const Case cases[] = {
        {-1, 0, 0, -3, ""},
        {-1, 0, 0, 44, ""},
        {-1, 0, 11, 1, ""},
        {-1, 0, 4, 1, "Selected port (4) is not present on this emulator"},
        {-1, 0, 0, 17, "Selected control port device 17 is not registered"},
        {0, 4, 1, 3,
         "Selected control port device Mouse (1351) on Control port 2 uses same host input "
         "resource (host mouse) as the device attached to Control port 1"},
        {0, 3, 1, 3,
         "Selected control port device Mouse (1351) on Control port 2 is already attached to "
         "Control port 1"},
        {0, 22, 1, 23,
         "Selected control port device Keypad (Cardco Cardkey 1) on Control port 2 uses same host "
         "input resource (Unknown joyport resource) as the device attached to Control port 1"},
        {-1, 0, 1, 11,
         "Selected control port device Light Pen (up trigger) cannot be attached to Control port 2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        // Without this, a device left by the previous row would still hold its host resource and
        // could change the reason for the next refusal.
        joyport_clear_devices();
        if (c.before_port >= 0) {
            ASSERT_EQ(joyport_set_device(c.before_port, c.before_id), 0);
        }
        int before = joyport_get_device(c.port);
        int result = 0;
        std::string out = selection_message(c.port, c.id, &result);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(joyport_get_device(c.port), before);
        if (*c.message == '\0') {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        }
    }
}

TEST_F(JoyportTest, MultiDevicesAndAdapterPortsAcceptWhatListsDoNotOffer)
{
    register_devices();
    for (int port = 0; port < 4; ++port) {
        // Joysticks may sit on several ports at once, unlike the mouse, whose second attachment is
        // refused.
        EXPECT_EQ(joyport_set_device(port, JOYPORT_ID_JOYSTICK), 0);
    }
    EXPECT_EQ(joyport_set_device(2, 3), 0) << "a mouse on an adapter port through the setting";
    EXPECT_FALSE(joyport_device_is_valid_for_port(2, 3));

    // Any active adapter blocks device 32, here one with id 9 where the device carries 5. The same
    // attach succeeds once that adapter is deactivated.
    ASSERT_EQ(joystick_adapter_activate(9, "Other"), 1);
    int result = 0;
    std::string out = selection_message(0, 32, &result);
    EXPECT_EQ(result, -1);
    EXPECT_NE(out.find("is a joystick adapter, but joystick adapter Other is already active."),
              std::string::npos);
    joystick_adapter_deactivate();
    EXPECT_EQ(joyport_set_device(0, 32), 0);
}

TEST_F(JoyportTest, SnesAdapterTurnsAdapterPortsToJoysticks)
{
    register_devices();
    ASSERT_EQ(joyport_set_device(2, 3), 0);
    ASSERT_EQ(joystick_adapter_activate(2, "SNES"), 1);
    // Setting the adapter's ports replaces the mouse attached to port 2 above with a joystick.
    joystick_adapter_set_ports(2, 0);
    EXPECT_EQ(joyport_get_device(2), JOYPORT_ID_JOYSTICK);
    // The list ends at an entry whose name is null, and the caller frees it with lib_free.
    joyport_desc_t *list = joyport_get_valid_devices(2, 1);
    ASSERT_NE(list[0].name, nullptr);
    EXPECT_STREQ(list[0].name, "None");
    EXPECT_STREQ(list[1].name, "SNES Pad");
    EXPECT_EQ(list[2].name, nullptr);
    lib_free(list);
    joystick_adapter_deactivate();
}

TEST_F(JoyportTest, OptionTakesNamesAndDigitStringsOnly)
{
    register_devices();
    struct Case {
        const char *arg;
        int result, id;
    };
    // "1351" is all digits yet selects the mouse, id 3, rather than being taken as id 1351. An
    // empty argument selects no device. Digits mixed with other characters are refused, and so is
    // 99999999999, which does not fit in 32 bits and must not wrap to some valid id.
    const Case cases[] = {
        {"1351", 0, 3}, {"3", 0, 3},  {"joystick", 0, 1}, {"", 0, 0},
        {"x3", -1, 1},  {"3x", -1, 1}, {"-3", -1, 1},      {"99999999999", -1, 1},
        {"1351Mouse", -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg);
        // Starting each row from the joystick makes a refusal visible as an unchanged id 1,
        // distinct from the 3 and 0 that accepted arguments give.
        ASSERT_EQ(joyport_set_device(0, JOYPORT_ID_JOYSTICK), 0);
        EXPECT_EQ(set_joyport_cmdline_device(c.arg, 0), c.result);
        EXPECT_EQ(joyport_get_device(0), c.id);
    }
    EXPECT_EQ(set_joyport_cmdline_device(nullptr, 0), -1);
    EXPECT_EQ(set("JoyPort1Device", -3), -1);
    EXPECT_EQ(set("JoyPort1Device", 44), -1);
}

TEST_F(JoyportTest, HelpListsValidDevicesOfThePort)
{
    register_devices();
    char *two = build_joyport_string(1);
    // With a start position of 0, rfind can match only at the beginning, so this checks the prefix
    // and leaves the rest of the list open.
    EXPECT_EQ(std::string(two).rfind("Set Control port 2 device (0: None, 1: Joystick, 2: Paddles, 3: Mouse (1351)", 0),
              0u)
        << two;
    EXPECT_EQ(std::string(two).find("Light Pen"), std::string::npos);
    lib_free(two);
    char *one = build_joyport_string(0);
    EXPECT_NE(std::string(one).find("11: Light Pen (up trigger)"), std::string::npos);
    lib_free(one);
}

TEST_F(JoyportTest, StoreKeepsUnmaskedBits)
{
    register_devices();
    ASSERT_EQ(joyport_set_device(0, 4), 0);
    joyport_store_digital(0, 0xa5, 0xff);
    EXPECT_EQ(stored[0], 0xa5);
    // The mask takes the low four bits from 0x0c and keeps the high four from the earlier 0xa5,
    // giving 0xac.
    joyport_store_digital(0, 0x0c, 0x0f);
    EXPECT_EQ(stored[0], 0xac);
    joyport_store_digital(1, 0x00, 0xff);  // a joystick takes no output
    EXPECT_EQ(stored[1], 0);
}

TEST_F(JoyportTest, PotSelectRoutesAndCombinesLikeParallelResistors)
{
    register_devices();
    ASSERT_EQ(joyport_set_device(0, 3), 0);
    pot_x[0] = 100;
    // Selecting 0 first makes the later select of 1 a real change, so that it records the clock.
    joyport_set_pot_select(0);
    const uint64_t at = maincpu_clock + 77;
    maincpu_clock = at;
    joyport_set_pot_select(1);
    EXPECT_EQ(joyport_get_pot_select_clock(), at);
    maincpu_clock += 5;
    joyport_set_pot_select(1);
    EXPECT_EQ(joyport_get_pot_select_clock(), at) << "same select: no change";
    EXPECT_EQ(joyport_read_potx(), 100);
    EXPECT_EQ(joyport_pot_source_is_mouse(), 1);
    // Select 2 routes the second port, which has no mouse, so the pot reads open at 0xff; select 0
    // below connects neither port and reads the same.
    joyport_set_pot_select(2);
    EXPECT_EQ(joyport_read_potx(), 0xff);
    EXPECT_EQ(joyport_pot_source_is_mouse(), 0);
    joyport_set_pot_select(0);
    EXPECT_EQ(joyport_read_potx(), 0xff);

    struct Case {
        uint8_t a, b, out;
    };
    // Two pots combine as a * b / (a + b): 200 and 50 give 10000 / 250 = 40. A value of 255 counts
    // as an open line and leaves the other unchanged, so 255 with 77 stays 77 where the formula
    // would give 59. A 0 on either side pulls the result to 0.
    const Case cases[] = {{100, 100, 50}, {0, 77, 0}, {77, 0, 0}, {255, 77, 77},
                          {77, 255, 77},  {255, 255, 255}, {200, 50, 40}};
    for (const Case &c : cases) {
        EXPECT_EQ(joyport_combine_pots(c.a, c.b), c.out) << (int)c.a << "," << (int)c.b;
    }
}

// Writes a module holding just a device id under a chosen version, then reopens the file for
// reading. The caller must close the returned snapshot.
snapshot_t *module_file(const std::string &file, uint8_t major, uint8_t minor, uint8_t id)
{
    snapshot_t *s = snapshot_create(file.c_str(), 2, 0, "C64");
    snapshot_module_t *m = snapshot_module_create(s, "JOYPORT0", major, minor);
    snapshot_module_write_byte(m, id);
    snapshot_module_close(m);
    snapshot_close(s);
    uint8_t ma = 0, mi = 0;
    return snapshot_open(file.c_str(), &ma, &mi, "C64");
}

TEST_F(JoyportTest, ModuleCarriesTheDeviceAndRefusesWhatDoesNotFit)
{
    register_devices();
    const std::string file = dir + "/p.osf";
    ASSERT_EQ(joyport_set_device(0, 3), 0);
    snapshot_t *s = snapshot_create(file.c_str(), 2, 0, "C64");
    ASSERT_EQ(joyport_snapshot_write_port(s, 0), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    // Emptying the ports first means that id 3 can only come back from the module.
    joyport_clear_devices();
    uint8_t ma = 0, mi = 0;
    s = snapshot_open(file.c_str(), &ma, &mi, "C64");
    ASSERT_EQ(joyport_snapshot_read_port(s, 0), 0);
    snapshot_close(s);
    EXPECT_EQ(joyport_get_device(0), 3);

    struct Case {
        uint8_t major, minor, id;
        int error;
    };
    // Version 0.0 is the one accepted, so raising either number is refused even with the valid id
    // 1. Ids 44 and 255 come with the right version and fail on the id itself.
    const Case cases[] = {{0, 1, 1, SNAPSHOT_MODULE_HIGHER_VERSION},
                          {1, 0, 1, SNAPSHOT_MODULE_HIGHER_VERSION},
                          {0, 0, 44, SNAPSHOT_MODULE_INCOMPATIBLE},
                          {0, 0, 255, SNAPSHOT_MODULE_INCOMPATIBLE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (int)c.major << "." << (int)c.minor << " id " << (int)c.id);
        // Clears the error left by the previous row, which could otherwise satisfy this row's
        // check.
        snapshot_set_error(0);
        s = module_file(file, c.major, c.minor, c.id);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(joyport_snapshot_read_port(s, 0), -1);
        snapshot_close(s);
        EXPECT_EQ(snapshot_get_error(), c.error);
        // A refused module must leave the mouse attached from the successful read in place.
        EXPECT_EQ(joyport_get_device(0), 3);
    }
}

}  // namespace
