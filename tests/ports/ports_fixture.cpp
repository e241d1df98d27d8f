/*
 * Builds a small C64 around the control ports for each test and takes it down again. Setup creates
 * the CPU first, then registers the ports and settings, forces known setting values and finally
 * starts CIA1, whose registers the tests read to see what a joystick or key does. Tests change
 * settings or press keys, then step the clock until a CIA1 register shows the expected value.
 * Teardown clears the input state and devices before CIA1, and drops the CPU last.
 */
#include "ports_fixture.h"

#include <cstdlib>

#include "c64/machine/c64_internal.h"
#include "c64/bus/c64cia.h"
#include "c64/keyboard/keyboard.h"
#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/files/sysfile.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/mouse.h"
#include "support/test_support.h"
#include "ui/window/kbd.h"

namespace {

// The position in this table is the port number used for registration, so index 0 is control port
// 1.
const joyport_port_t machine_ports[] = {
    {"Control port 1", 1, 1, 1, 1, 1, 1},
    {"Control port 2", 1, 0, 1, 1, 1, 1},
    {"Joystick adapter port 1", 0, 0, 0, 1, 0, 0},
    {"Joystick adapter port 2", 0, 0, 0, 1, 0, 0},
};

}  // namespace

void PortsFixture::SetUp()
{
    cpu.emplace();
    // PAL timing: 312 lines of 63 cycles make 19656 cycles per frame, and 985248 / 19656 gives
    // about 50.1 frames per second.
    machine_timing.cycles_per_frame = 19656;
    machine_timing.cycles_per_second = 985248;
    dir = okra_test::make_temp_dir("ports");

    resources_init("C64");
    ASSERT_EQ(log_resources_init(), 0);
    ASSERT_EQ(sysfile_resources_init(), 0);
    ASSERT_EQ(sysfile_init("C64"), 0);
    ASSERT_EQ(resources_set_string("Directory", (std::string(OKRA_SOURCE_DIR) + "/data").c_str()), 0);
    for (int port = 0; port < (int)std::size(machine_ports); ++port) {
        ASSERT_EQ(joyport_port_register(port, &machine_ports[port]), 0);
    }
    ASSERT_EQ(joyport_resources_init(), 0);
    ASSERT_EQ(joystick_resources_init(), 0);
    ASSERT_EQ(mouse_resources_init(), 0);
    ASSERT_EQ(keyboard_resources_init(), 0);
    keyboard_init();
    // The factory values (settings keep their variables from earlier tests).
    const char *const defaults[][2] = {
        {"JoyOpposite", "0"}, {"KeySetEnable", "1"}, {"JoyDevice1", "0"}, {"JoyDevice2", "1"},
        {"JoyDevice3", "0"}, {"JoyDevice4", "0"},
    };
    for (const auto &d : defaults) {
        ASSERT_EQ(resources_set_int(d[0], atoi(d[1])), 0) << d[0];
    }
    for (int n = 1; n <= 4; ++n) {
        ASSERT_EQ(resources_set_int_sprintf("JoyStick%dAutoFire", 0, n), 0);
        ASSERT_EQ(resources_set_int_sprintf("JoyStick%dAutoFireMode", 0, n), 0);
        ASSERT_EQ(resources_set_int_sprintf("JoyStick%dAutoFireSpeed", 10, n), 0);
    }
    for (int set = 1; set <= 2; ++set) {
        for (const char *slot : {"North", "Fire"}) {
            ASSERT_EQ(resources_set_int_sprintf("KeySet%d%s", 0, set, slot), 0);
        }
    }
    joyport_set_pot_select(0);
    ASSERT_EQ(joystick_init(), 0);
    joystick_clear_all();
    // Only the two control ports get a joystick here; the adapter ports are registered but not
    // given a device.
    for (int port = 0; port < 2; ++port) {
        ASSERT_EQ(joyport_set_device(port, JOYPORT_ID_JOYSTICK), 0);
    }

    // The context has to be set up first, because the next two calls work on the cia1 it provides.
    cia1_setup_context();
    cia1_init(cia1);
    ciacore_reset(cia1);
}

void PortsFixture::TearDown()
{
    joystick_clear_all();
    joystick_clear_keysets();
    joyport_clear_devices();
    joystick_close();
    // CIA1 is shut down while the CPU still exists, since its alarms live in that CPU's context.
    ciacore_shutdown(cia1);
    cia1 = nullptr;
    cpu.reset();
}

void PortsFixture::run(uint64_t cycles)
{
    cpu->run(cycles);
}

int64_t PortsFixture::run_until(uint16_t addr, uint8_t value, uint64_t limit)
{
    // The register is read before any cycle runs, so a value already present returns 0. The limit
    // is inclusive: with limit 2 it is read after 0, 1 and 2 cycles.
    for (uint64_t i = 0; i <= limit; i++) {
        if (read(addr) == value) {
            return (int64_t)i;
        }
        run(1);
    }
    return -1;
}

uint8_t PortsFixture::read(uint16_t addr)
{
    // Every address goes straight to CIA1, with no memory map in between.
    return cia1_read(addr);
}

void PortsFixture::press(const char *key)
{
    keyboard_key_pressed(kbd_keyval_from_name(key), 0);
}

void PortsFixture::release(const char *key)
{
    keyboard_key_released(kbd_keyval_from_name(key), 0);
}

int PortsFixture::set(const char *name, int value)
{
    return resources_set_int(name, value);
}
