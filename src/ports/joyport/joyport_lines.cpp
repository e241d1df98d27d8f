// Control ports: the switch and pot lines of the selected devices, the active
// joystick adapter, the mapping descriptions and the status display.
#include <algorithm>
#include <iterator>

#include "c64/cpu/maincpu.h"
#include "framework/core/log.h"
#include "ports/joyport/joyport_internal.h"
#include "ui/core/ui.h"
#include "ui/statusbar/uistatusbar.h"

namespace {

// Passes reads and writes on a control port to the callbacks of the device selected there; a
// missing read callback gives $FF and a missing store callback drops the write. The functions work
// on the shared joyport state, where current picks the device, pot_select picks the ports whose
// pots are read, and adapter_id records the one active joystick adapter. An adapter is activated
// first and then given its ports from 2 upward; deactivation takes them back. The lookup here has
// no range check, so callers must pass a valid port.
const joyport_device_t &device_of(int port)
{
    return joyport.devices[joyport.current[port]];
}

// Pot select 1 goes to the first port with pot lines, pot select 2 to the last
// other one; -2 when there is none.
void route_pots(void)
{
    // -2 differs from the initial -1, so a machine without pot ports is not searched again on
    // every read.
    joyport.pot_port[0] = joyport.pot_port[1] = -2;
    for (int p = 0; p < JOYPORT_MAX_PORTS; ++p) {
        if (joyport.ports[p].has_pot) {
            if (joyport.pot_port[0] == -2) {
                joyport.pot_port[0] = p;
            } else {
                joyport.pot_port[1] = p;
            }
        }
    }
}

int selected_pot_port(int which)
{
    if (joyport.pot_port[0] == -1) {
        route_pots();
    }
    int bit = which == 0 ? 1 : 2;
    // With pot_select 2, which 0 tests bit 1 and gives -2, while which 1 tests bit 2 and gives the
    // second routed port.
    return (joyport.pot_select & bit) ? joyport.pot_port[which] : -2;
}

// op names the callback member to use, so X and Y share this code. A selected port that is missing
// or has no such callback counts as $FF.
uint8_t read_pot(uint8_t (*const joyport_device_t::*op)(int))
{
    uint8_t v[2] = {0xff, 0xff};
    for (int which = 0; which < 2; ++which) {
        int port = selected_pot_port(which);
        if (port >= 0 && device_of(port).*op != nullptr) {
            v[which] = (device_of(port).*op)(port);
        }
    }
    switch (joyport.pot_select) {
    case 1:
        return v[0];
    case 2:
        return v[1];
    case 3:
        return joyport_combine_pots(v[0], v[1]);
    default:
        return 0xff;
    }
}

}  // namespace

uint8_t joyport_read_digital(int port)
{
    if (!joyport_port_ok(port) || device_of(port).read_digital == nullptr) {
        return 0xff;
    }
    return device_of(port).read_digital(port);
}

void joyport_store_digital(int port, uint8_t value, uint8_t mask)
{
    if (!joyport_port_ok(port) || device_of(port).store_digital == nullptr) {
        return;
    }
    // Lines outside mask keep their last stored level. With $1F stored, mask $03 and value $01,
    // the device gets $1C | $01 = $1D. value itself is not masked, so its bits outside mask must
    // be zero for the old levels to hold.
    uint8_t v = (uint8_t)(value | (joyport.last_stored[port] & (uint8_t)~mask));
    device_of(port).store_digital(port, v);
    joyport.last_stored[port] = v;
}

void joyport_set_pot_select(int select)
{
    select &= 3;
    // Selecting the same pots again must not move the time of the last change.
    if (select != joyport.pot_select) {
        joyport.pot_select_clock = maincpu_clock;
    }
    joyport.pot_select = select;
}

void joyport_restore_pot_select(int select)
{
    joyport.pot_select = select & 3;
    joyport.pot_select_clock = 0;  // settled long ago
}

uint64_t joyport_get_pot_select_clock(void)
{
    return joyport.pot_select_clock;
}

// $FF counts as an open line and leaves the other value unchanged. The zero test also keeps the
// division below from becoming 0 / 0. The step size cancels out, leaving a * b / (a + b): 100 and
// 50 give 33.3, cut to 33.
uint8_t joyport_combine_pots(uint8_t a, uint8_t b)
{
    if (a == 0 || b == 0) {
        return 0;
    }
    if (a == 0xff) {
        return b;
    }
    if (b == 0xff) {
        return a;
    }
    // Two pots on one line are two resistors in parallel.
    const double ohms_per_step = 1843.13720703125;
    double ra = a * ohms_per_step;
    double rb = b * ohms_per_step;
    double steps = (ra * rb / (ra + rb)) / ohms_per_step;
    return (uint8_t)std::min(255, (int)steps);
}

uint8_t joyport_read_potx(void)
{
    return read_pot(&joyport_device_t::read_potx);
}

uint8_t joyport_read_poty(void)
{
    return read_pot(&joyport_device_t::read_poty);
}

// Only ports connected by the current pot select count, so with pot_select 0 the answer is 0
// whatever is plugged in.
int joyport_pot_source_is_mouse(void)
{
    for (int which = 0; which < 2; ++which) {
        int port = selected_pot_port(which);
        if (port >= 0) {
            int id = joyport.current[port];
            if (id == 3 || id == 8 || id == 9) {
                return 1;
            }
        }
    }
    return 0;
}

void joyport_powerup(void)
{
    for (int port = 0; port < JOYPORT_MAX_PORTS; ++port) {
        if (device_of(port).powerup != nullptr) {
            device_of(port).powerup(port);
        }
    }
}

void joyport_handle_joystick_hook(int port, uint16_t value)
{
    if (joyport_port_ok(port) && device_of(port).hook != nullptr) {
        device_of(port).hook(port, value);
    }
}

// --- joystick adapter ---

int joystick_adapter_activate(uint8_t id, const char *name)
{
    // The result is 1 for success and 0 for refusal. Activating the same id again succeeds and
    // only renews the name, while a different id needs a deactivate first.
    if (joyport.adapter_id != 0) {
        if (joyport.adapter_id == id) {
            joyport.adapter_name = name;
            return 1;
        }
        ui_error("Joystick adapter %s already active", joyport.adapter_name);
        return 0;
    }
    joyport.adapter_id = id;
    joyport.adapter_name = name;
    // This test reads adapter_id, so the id has to be stored before it.
    if (joystick_adapter_is_snes()) {
        for (int port = 2; port < JOYPORT_MAX_PORTS; ++port) {
            if (joyport.current[port] > JOYPORT_ID_JOYSTICK) {
                joyport_set_device(port, JOYPORT_ID_JOYSTICK);
            }
        }
    }
    return 1;
}

// Takes no id and clears whichever adapter is active, so only the adapter that was activated
// should call it.
void joystick_adapter_deactivate(void)
{
    joyport.adapter_id = 0;
    joyport.adapter_name = nullptr;
    joyport.adapter_ports = 0;
    joyport.adapter_output_check = nullptr;
    for (int port = 2; port < JOYPORT_MAX_PORTS; ++port) {
        joyport.ports[port].native_feature = 0;
        joyport.ports[port].active = 0;
    }
}

void joystick_adapter_set_ports(int count, int native_feature)
{
    joyport.adapter_ports = count;
    // A count of 8 switches on ports 2 to 9. Ports beyond the count are left as they are; only
    // deactivation switches ports off.
    for (int port = 2; port <= count + 1 && port < JOYPORT_MAX_PORTS; ++port) {
        joyport.ports[port].native_feature = native_feature;
        joyport.ports[port].active = 1;
    }
}

void joystick_adapter_set_output_check_function(int (*check)(int port, uint8_t output_bits))
{
    joyport.adapter_output_check = check;
}

uint8_t joystick_adapter_get_id(void)
{
    return joyport.adapter_id;
}

const char *joystick_adapter_get_name(void)
{
    return joyport.adapter_name;
}

int joystick_adapter_is_snes(void)
{
    return joyport.adapter_id >= 2 && joyport.adapter_id <= 4;
}

// --- mapping descriptions ---

void joyport_set_mapping(const joyport_mapping_t *mapping, int port)
{
    if (joyport_port_ok(port) && mapping != nullptr) {
        joyport.mapping[port] = *mapping;
        joyport.has_mapping[port] = 1;
    }
}

void joyport_clear_mapping(int port)
{
    if (joyport_port_ok(port)) {
        joyport.mapping[port] = joyport_mapping_t{};
        joyport.has_mapping[port] = 0;
    }
}

int joyport_port_has_mapping(int port)
{
    // The condition groups as (valid && active) ? flag : 0, so an invalid port never reaches
    // has_mapping.
    return joyport_port_ok(port) && joyport.ports[port].active ? joyport.has_mapping[port] : 0;
}

const joyport_mapping_t *joyport_get_mapping(int port)
{
    return joyport_port_ok(port) && joyport.has_mapping[port] ? &joyport.mapping[port] : nullptr;
}

// --- status display ---

void joyport_display_joyport(int port, int id, uint16_t value)
{
    // Port -1 means the first port that holds the device. Values go to slot port + 1, so slot 0 is
    // never written here.
    if (port == -1) {
        for (int p = 0; p < JOYPORT_MAX_PORTS; ++p) {
            if (joyport.current[p] == id) {
                joyport.display[p + 1] = value;
                break;
            }
        }
    } else if (port >= JOYPORT_MAX_PORTS || port < -1) {
        log_error(LOG_DEFAULT, "joyport_display_joyport: invalid port '%d'", port);
    } else if (joyport.current[port] != id) {
        log_error(LOG_DEFAULT, "joyport_display_joyport: device with id '%d' not in port '%d'", id,
                  port);
    } else {
        joyport.display[port + 1] = value;
    }
    // The display is refreshed even when the value was rejected above, then with the old contents.
    ui_display_joyport(joyport.display);
}

const uint16_t *joyport_display_state(void)
{
    return joyport.display;
}

void ports_shutdown_hook(void)
{
}
