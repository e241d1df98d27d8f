// Joystick adapters on the control ports: the MultiJoy (two halves, one in
// each control port: the "Joysticks" half reads the adapter port the "Logic"
// half selects) and the Spaceballs (eight joysticks selected by the user
// port's data lines, active low).
#include <cstdio>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joyport_pads.h"
#include "ports/userport/userport.h"

namespace {

// Connects two eight-joystick adapters to the control-port and user-port frameworks through
// callback tables. joyport_adapters_resources_init registers the tables; after that the work is
// done in the callbacks, which share two file-level states. A write to the logic half stores a
// number that the other half's read uses to pick an adapter port, while a user-port write stores a
// bit mask that the Spaceballs read scans. Both reads fetch joysticks through joyport_read_digital
// on ports 2 to 9, which the enable callbacks switch on.
constexpr int ID_SPACEBALLS = 32;
constexpr int ID_MULTIJOY = 34;
constexpr int ID_MULTIJOY_LOGIC = 35;

struct multijoy_state_t {
    int active = 0;
    // Stays within 0 to 7: logic_store masks it and the snapshot read refuses larger values.
    uint8_t selected = 0;   // saved
    bool guard = false;     // while one half removes the other
};
multijoy_state_t multijoy;

struct spaceballs_state_t {
    int active = 0;
    uint8_t select = 0xff;  // saved
};
spaceballs_state_t spaceballs;

const char *other_setting(int port)
{
    return port == 0 ? "JoyPort2Device" : "JoyPort1Device";
}

// Removes `id` from the other control port, once.
void remove_other_half(int port, int id)
{
    // Changing the other port's setting below can lead back here through that half's own enable
    // callback; the guard ends the recursion.
    if (multijoy.guard) {
        return;
    }
    multijoy.guard = true;
    int other = 0;
    if (resources_get_int(other_setting(port), &other) == 0 && other == id) {
        resources_set_int(other_setting(port), 0);
    }
    multijoy.guard = false;
}

int multijoy_enable(int port, int id)
{
    int on = id != 0;
    if (multijoy.active == on) {
        return 0;
    }
    if (on) {
        joystick_adapter_activate(6, "Joystick Adapter (MultiJoy Joysticks)");
        joystick_adapter_set_ports(8, 0);
        multijoy.active = 1;
        // The guard is held while the logic half goes into the other port, so a disable callback
        // run by that change cannot detach this half again.
        multijoy.guard = true;
        resources_set_int(other_setting(port), ID_MULTIJOY_LOGIC);
        multijoy.guard = false;
        return 0;
    }
    remove_other_half(port, ID_MULTIJOY_LOGIC);
    joystick_adapter_deactivate();
    multijoy.active = 0;
    return 0;
}

int logic_enable(int port, int id)
{
    if (id == 0) {
        remove_other_half(port, ID_MULTIJOY);
    }
    return 0;
}

void logic_store(int port, uint8_t value)
{
    (void)port;
    multijoy.selected = value & 7;
}

// Only bits 0 to 4 come from the joystick; bits 5 to 7 are forced high. With selected at 5, port 7
// is read.
uint8_t multijoy_read(int port)
{
    (void)port;
    return (uint8_t)(joyport_read_digital(multijoy.selected + 2) | 0xe0);
}

int multijoy_write_snapshot(snapshot_t *s, int port)
{
    (void)port;
    return joyport_pads_write_bytes(s, "MULTIJOY", 0, 0, {&multijoy.selected});
}

int multijoy_read_snapshot(snapshot_t *s, int port)
{
    (void)port;
    uint8_t selected = 0;
    if (joyport_pads_read_bytes(s, "MULTIJOY", 0, 0, {&selected}) < 0) {
        return -1;
    }
    if (selected > 7) {
        return joyport_pads_refuse("MULTIJOY", "selection");
    }
    multijoy.selected = selected;
    return 0;
}

// The user-port half: the data lines select the joysticks.
void spaceballs_store_pbx(uint8_t value, int pulse)
{
    (void)pulse;
    if (spaceballs.active) {
        spaceballs.select = value;
    }
}

userport_device_t spaceballs_userport = {};

int spaceballs_enable(int port, int id)
{
    (void)port;
    int on = id != 0;
    if (spaceballs.active == on) {
        return 0;
    }
    // The user port may not offer a device selection yet; the select byte
    // then stays $FF.
    bool has_userport = resources_exists("UserportDevice");
    if (on) {
        // This is the one step that can fail the call, so it comes first: on -1 no adapter has
        // been activated and active is unchanged, which lets a later call try again.
        if (has_userport && resources_set_int("UserportDevice", 24) < 0) {
            return -1;
        }
        joystick_adapter_activate(5, "Joystick Adapter (Spaceballs)");
        joystick_adapter_set_ports(8, 0);
    } else {
        joystick_adapter_deactivate();
        if (has_userport) {
            resources_set_int("UserportDevice", 0);
        }
    }
    spaceballs.active = on;
    return 0;
}

// Collects the pressed (low) lines of all selected joysticks as ones and inverts the sum, so one
// pressed joystick is enough to pull a line low. With select $FC, port 2 reading $FE and port 3
// reading $EF, any becomes $01 | $10 = $11 and the result is $EE. With select $FF no joystick is
// read and the result is $FF.
uint8_t spaceballs_read(int port)
{
    (void)port;
    uint8_t any = 0;
    for (int i = 0; i < 8; ++i) {
        if (!(spaceballs.select & (1 << i))) {
            any |= (uint8_t)(~joyport_read_digital(i + 2) & 0x1f);
        }
    }
    return (uint8_t)~any;
}

int spaceballs_write_snapshot(snapshot_t *s, int port)
{
    (void)port;
    return joyport_pads_write_bytes(s, "SPACEBALLS", 0, 0, {&spaceballs.select});
}

int spaceballs_read_snapshot(snapshot_t *s, int port)
{
    (void)port;
    uint8_t select = 0;
    if (joyport_pads_read_bytes(s, "SPACEBALLS", 0, 0, {&select}) < 0) {
        return -1;
    }
    spaceballs.select = select;
    return 0;
}

}  // namespace

int joyport_adapters_resources_init(void)
{
    joyport_device_t joy{};
    joy.name = "Joystick Adapter (MultiJoy Joysticks)";
    joy.pot_optional = 1;
    joy.needs_native_feature = 1;
    joy.joystick_adapter_id = 6;
    joy.device_type = JOYPORT_DEVICE_JOYSTICK_ADAPTER;
    joy.enable = multijoy_enable;
    joy.read_digital = multijoy_read;
    // This half saves the selection for both, so the logic entry below has no snapshot callbacks.
    joy.snapshot_write = multijoy_write_snapshot;
    joy.snapshot_read = multijoy_read_snapshot;
    joyport_device_t logic{};
    logic.name = "Joystick Adapter (MultiJoy Logic)";
    logic.pot_optional = 1;
    logic.needs_native_feature = 1;
    logic.device_type = JOYPORT_DEVICE_JOYSTICK_ADAPTER;
    logic.output_bits = 0x07;
    logic.enable = logic_enable;
    logic.store_digital = logic_store;
    joyport_device_t balls{};
    balls.name = "Joystick Adapter (Spaceballs)";
    balls.pot_optional = 1;
    balls.joystick_adapter_id = 5;
    balls.device_type = JOYPORT_DEVICE_JOYSTICK_ADAPTER;
    balls.enable = spaceballs_enable;
    balls.read_digital = spaceballs_read;
    balls.snapshot_write = spaceballs_write_snapshot;
    balls.snapshot_read = spaceballs_read_snapshot;
    spaceballs_userport.name = "Joystick Adapter (Spaceballs)";
    spaceballs_userport.device_type = 4;
    spaceballs_userport.store_pbx = spaceballs_store_pbx;
    if (joyport_device_register(ID_MULTIJOY, &joy) < 0
        || joyport_device_register(ID_MULTIJOY_LOGIC, &logic) < 0
        || joyport_device_register(ID_SPACEBALLS, &balls) < 0) {
        return -1;
    }
    return userport_device_register(24, &spaceballs_userport);
}
