// SNES pads read serially: the Ninja adapter (three pads on adapter ports
// 2-4, data on lines 0-2) and the Trapthem pad (the pad of its own port,
// data on line 2).  The computer drives the clock on line 3 and the latch on
// line 4; a falling latch restarts the bit order, each rising clock steps it.
#include "ports/joyport/joyport.h"
#include "ports/joyport/joyport_pads.h"
#include "ports/joyport/joystick.h"

namespace {

// Turns writes to a control port into a bit position and answers reads with the pad button at that
// position. Each write passes through serial_store, which watches the latch and clock levels for
// edges and keeps a counter from 0 to 16; a read only looks at the counter and never moves it. The
// Ninja adapter has one state for its three pads, while Trapthem has one per port. Snapshots carry
// the counter and the two levels, but not the active flag, which follows the enable calls.
constexpr int ID_TRAPTHEM = 30;
constexpr int ID_NINJA = 31;
// The counter stops here. Values 0 to 11 select buttons, 12 to 15 read as released, and 16 stays
// until a falling latch, a power-up or a fresh enable sets it back to 0.
constexpr uint8_t COUNTER_END = 16;

// The joystick bit shown at each counter value: B, Y, Select, Start, Up,
// Down, Left, Right, A, X, left and right bumper.
const int snes_bits[12] = {5, 7, 10, 11, 0, 1, 2, 3, 4, 6, 8, 9};

struct serial_t {
    int active = 0;
    // Saved.
    uint8_t counter = 0;
    // The levels of the previous write, kept so that the next one can tell an edge from a steady
    // level.
    uint8_t last_latch = 0;
    uint8_t last_clock = 0;
};
serial_t ninja;
serial_t trapthem[JOYPORT_MAX_PORTS];

bool port_ok(int port)
{
    return port >= 0 && port < JOYPORT_MAX_PORTS;
}

// The latch is handled before the clock, so one write can do both. With the latch last high, the
// clock last low and the counter at 5, the value 0x08 first resets the counter to 0 and then steps
// it to 1.
void serial_store(serial_t &s, uint8_t value)
{
    uint8_t latch = (value >> 4) & 1;
    uint8_t clock = (value >> 3) & 1;
    if (!latch && s.last_latch) {
        s.counter = 0;
    }
    if (clock && !s.last_clock && s.counter != COUNTER_END) {
        s.counter++;
    }
    s.last_latch = latch;
    s.last_clock = clock;
}

// The counter's bit of the pad on `pad_port` (1 when pressed).
int pad_bit(uint8_t counter, int pad_port)
{
    // The table has 12 entries, so callers must sort out counters of 12 and above first.
    return (joystick_get_value_absolute(pad_port) >> snes_bits[counter]) & 1;
}

int serial_read_snapshot(snapshot_t *s, const char *name, uint8_t minor, serial_t &target)
{
    // Working on a copy leaves the target as it was when the module fails to read or holds a
    // counter above 16. The copy also carries over the active flag, which is not in the module.
    serial_t t = target;
    if (joyport_pads_read_bytes(s, name, 0, minor, {&t.counter, &t.last_latch, &t.last_clock})
        < 0) {
        return -1;
    }
    if (t.counter > COUNTER_END) {
        return joyport_pads_refuse(name, "bit counter");
    }
    t.last_latch &= 1;
    t.last_clock &= 1;
    target = t;
    return 0;
}

// --- Ninja ---------------------------------------------------------------------

int ninja_enable(int port, int id)
{
    (void)port;
    // Any nonzero id counts as on, so enabling an adapter that is already on does not activate it
    // a second time.
    int on = id != 0;
    if (ninja.active == on) {
        return 0;
    }
    if (on) {
        joystick_adapter_activate(2, "SNES Pad Adapter (Ninja)");
        ninja.counter = 0;
        joystick_adapter_set_ports(3, 0);
        for (int p = 2; p <= 4; ++p) {
            joystick_set_snes_mapping(p);
        }
    } else {
        for (int p = 2; p <= 4; ++p) {
            joyport_clear_mapping(p);
        }
        joystick_adapter_deactivate();
    }
    ninja.active = on;
    return 0;
}

void ninja_store(int port, uint8_t value)
{
    (void)port;
    serial_store(ninja, value);
}

uint8_t ninja_read(int port)
{
    (void)port;
    uint8_t c = ninja.counter;
    // After the last bit all three data lines are low: 0xf8 has bits 0 to 2 clear.
    if (c == COUNTER_END) {
        return 0xf8;
    }
    if (c > COUNTER_END) {
        return 0xfe;
    }
    // These positions have no button, so the lines stay high. The test also keeps pad_bit inside
    // its table.
    if (c >= 12) {
        return 0xff;
    }
    uint8_t v = 0xff;
    for (int pad = 0; pad < 3; ++pad) {
        if (pad_bit(c, pad + 2)) {
            v &= (uint8_t)~(1 << pad);
        }
    }
    return v;
}

void ninja_powerup(int port)
{
    (void)port;
    ninja.counter = 0;
}

int ninja_write_snapshot(snapshot_t *s, int port)
{
    (void)port;
    // The order of the bytes must match the list in serial_read_snapshot.
    return joyport_pads_write_bytes(s, "NINJASNESPAD", 0, 0,
                                    {&ninja.counter, &ninja.last_latch, &ninja.last_clock});
}

int ninja_read_snapshot(snapshot_t *s, int port)
{
    (void)port;
    return serial_read_snapshot(s, "NINJASNESPAD", 0, ninja);
}

// --- Trapthem ------------------------------------------------------------------

int trapthem_enable(int port, int id)
{
    if (!port_ok(port)) {
        return -1;
    }
    serial_t &t = trapthem[port];
    int on = id != 0;
    if (t.active == on) {
        return 0;
    }
    if (on) {
        t.counter = 0;
        joystick_set_snes_mapping(port);
    } else {
        joyport_clear_mapping(port);
    }
    t.active = on;
    return 0;
}

void trapthem_store(int port, uint8_t value)
{
    if (port_ok(port)) {
        serial_store(trapthem[port], value);
    }
}

uint8_t trapthem_read(int port)
{
    if (!port_ok(port)) {
        return 0xff;
    }
    uint8_t c = trapthem[port].counter;
    if (c == COUNTER_END) {
        return 0xfb;
    }
    if (c > COUNTER_END) {
        return 0xfe;
    }
    if (c >= 12) {
        return 0xff;
    }
    return pad_bit(c, port) ? 0xfb : 0xff;
}

void trapthem_powerup(int port)
{
    if (port_ok(port)) {
        trapthem[port].counter = 0;
    }
}

int trapthem_write_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    serial_t &t = trapthem[port];
    return joyport_pads_write_bytes(s, "TRAPTHEMSNESPAD", 0, 1,
                                    {&t.counter, &t.last_latch, &t.last_clock});
}

int trapthem_read_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    // The minor version 1 must agree with the one trapthem_write_snapshot passes.
    return serial_read_snapshot(s, "TRAPTHEMSNESPAD", 1, trapthem[port]);
}

}  // namespace

int joyport_snes_resources_init(void)
{
    joyport_device_t n{};
    n.name = "SNES Pad Adapter (Ninja)";
    n.pot_optional = 1;
    n.needs_native_feature = 1;
    // The same adapter id that ninja_enable passes to joystick_adapter_activate.
    n.joystick_adapter_id = 2;
    n.device_type = JOYPORT_DEVICE_JOYPAD;
    n.enable = ninja_enable;
    n.read_digital = ninja_read;
    n.store_digital = ninja_store;
    n.powerup = ninja_powerup;
    n.snapshot_write = ninja_write_snapshot;
    n.snapshot_read = ninja_read_snapshot;
    joyport_device_t t{};
    t.name = "SNES Pad Adapter (Trapthem)";
    t.pot_optional = 1;
    t.needs_native_feature = 1;
    t.device_type = JOYPORT_DEVICE_JOYPAD;
    // Bits 2 to 4, the lines this pad uses for data, clock and latch.
    t.output_bits = 0x1c;
    t.enable = trapthem_enable;
    t.read_digital = trapthem_read;
    t.store_digital = trapthem_store;
    t.powerup = trapthem_powerup;
    t.snapshot_write = trapthem_write_snapshot;
    t.snapshot_read = trapthem_read_snapshot;
    if (joyport_device_register(ID_NINJA, &n) < 0) {
        return -1;
    }
    return joyport_device_register(ID_TRAPTHEM, &t);
}
