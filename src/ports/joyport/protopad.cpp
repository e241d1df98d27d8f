// The Protopad: a joystick-compatible mode (directions and fire, B and X on
// the pots, with autofire, up suppression and permanent fire switched by the
// bumpers, Select and Start) and a native mode in which the computer walks
// through four groups of three buttons by toggling line 3.
#include "c64/cpu/maincpu.h"
#include "framework/machine/machine.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joyport_pads.h"
#include "ports/joyport/joystick.h"

namespace {

// Presents a host gamepad as a joystick or as a pad read in groups, with separate state per port.
// Writes to the port choose the mode and, in native mode, advance the group; reads build the lines
// from the host buttons and invert them at the end. The hook receives the host's control buttons
// and changes the autofire, up and permanent fire settings, which the joystick-mode read then
// applies. The blink comes from the machine clock, so the digital lines and the pots stay in step.
constexpr int ID_PROTOPAD = 36;
// Blink phases per second, on and off counted separately: 2 means half a second on and half a
// second off.
const uint64_t rates[5] = {2, 4, 8, 16, 32};

struct protopad_t {
    int active = 0;
    // Saved.
    uint8_t counter = 0;         // native group, 0..5
    uint8_t last_line3 = 0;
    uint8_t compatible = 1;      // mode flag
    uint8_t up_suppressed = 0;
    uint8_t permanent_fire = 0;
    uint8_t rate = 0;            // index into `rates`
    // Not saved.
    uint8_t autofire_held = 0;
    uint16_t last_hook = 0;      // bits 8, 10, 11 as the hook saw them
};
protopad_t pads[JOYPORT_MAX_PORTS];

bool port_ok(int port)
{
    return port >= 0 && port < JOYPORT_MAX_PORTS;
}

// The phase of the autofire blink: even t is level 1.
uint64_t blink_phase(const protopad_t &p)
{
    uint64_t cps = machine_get_cycles_per_second();
    // A rate of zero would divide by zero below, so a fixed one takes its place.
    if (cps == 0) {
        cps = 985248;
    }
    // The position within the current second divided by the phase length. At 985248 cycles and
    // rate index 0 a phase lasts 492624 cycles, so phase 0 covers the first half of the second and
    // phase 1 the second half.
    return (maincpu_clock % cps) / (cps / rates[p.rate]);
}

int enable(int port, int id)
{
    if (!port_ok(port)) {
        return -1;
    }
    protopad_t &p = pads[port];
    int on = id != 0;
    // The settings return to their defaults on a real change from off to on, not on a repeated
    // call.
    if (p.active == on) {
        return 0;
    }
    if (on) {
        p.counter = p.last_line3 = p.autofire_held = p.up_suppressed = p.permanent_fire = 0;
        p.rate = 0;
        p.compatible = 1;
        joystick_set_snes_mapping(port);
    } else {
        joyport_clear_mapping(port);
    }
    p.active = on;
    return 0;
}

void store(int port, uint8_t value)
{
    if (!port_ok(port)) {
        return;
    }
    protopad_t &p = pads[port];
    if (p.compatible) {
        if ((value & 0x1f) == 0) {
            p.compatible = 0;
            p.last_line3 = 0;
            p.counter = 0;
        }
        return;
    }
    if (value & 0x10) {
        p.compatible = 1;
        return;
    }
    uint8_t line3 = (value >> 3) & 1;
    if (line3 != p.last_line3) {
        p.last_line3 = line3;
        // The counter stops at 5, where read answers 0xff, until native mode is entered anew.
        if (p.counter <= 4) {
            p.counter++;
        }
    }
}

uint8_t group_lines(uint16_t joy, int a, int b, int c)
{
    return (uint8_t)(((joy >> a) & 1) | (((joy >> b) & 1) << 1) | (((joy >> c) & 1) << 2));
}

uint8_t read(int port)
{
    if (!port_ok(port)) {
        return 0xff;
    }
    protopad_t &p = pads[port];
    uint16_t joy = joystick_get_value_absolute(port);
    if (!p.compatible) {
        uint8_t v;
        switch (p.counter) {
        case 0: return 0xf8;
        case 1: v = group_lines(joy, 3, 4, 5); break;
        case 2: v = group_lines(joy, 0, 1, 2); break;
        case 3: v = group_lines(joy, 9, 10, 11); break;
        case 4: v = group_lines(joy, 6, 7, 8); break;
        default: return 0xff;
        }
        return (uint8_t)~v;
    }
    uint8_t blink = (blink_phase(p) & 1) == 0 ? 1 : 0;
    uint8_t v = 0;
    for (int line = 0; line < 4; ++line) {
        bool pressed = (joy >> line) & 1;
        if (line == 0 && p.up_suppressed) {
            pressed = false;
        }
        if (pressed) {
            // While autofire is held, pressed directions blink as well as the fire button.
            v |= (uint8_t)((p.autofire_held ? blink : 1) << line);
        }
    }
    bool a = (joy >> 4) & 1;
    uint8_t fire;
    if (!p.permanent_fire) {
        fire = a ? (p.autofire_held ? blink : 1) : 0;
    } else {
        // With permanent fire on, the line blinks without any press. Holding the button gives
        // steady fire, unless autofire is held too; then it blinks.
        fire = a && !p.autofire_held ? 1 : blink;
    }
    v |= (uint8_t)(fire << 4);
    return (uint8_t)~v;
}

uint8_t read_pot(int port, int bit)
{
    if (!port_ok(port) || !((joystick_get_value_absolute(port) >> bit) & 1)) {
        return 0xff;
    }
    const protopad_t &p = pads[port];
    // Odd phases read as released, the same polarity as the blink in read.
    if (p.autofire_held && (blink_phase(p) & 1)) {
        return 0xff;
    }
    return 0x00;
}

uint8_t read_potx(int port)
{
    return read_pot(port, 5);
}

uint8_t read_poty(int port)
{
    return read_pot(port, 6);
}

void hook(int port, uint16_t value)
{
    if (!port_ok(port) || !pads[port].compatible) {
        return;
    }
    protopad_t &p = pads[port];
    auto rising = [&](int bit) {
        // True when the bit is set now and was clear at the previous call, so holding a button
        // switches its setting once.
        return (value & (1u << bit)) && !(p.last_hook & (1u << bit));
    };
    // Autofire follows the level of bit 9 and lasts as long as the button is held, unlike the
    // three settings below.
    p.autofire_held = (value >> 9) & 1;
    if (rising(10)) {
        p.up_suppressed ^= 1;
    }
    if (rising(11)) {
        p.permanent_fire ^= 1;
    }
    if (rising(8)) {
        // Steps through the five rates and wraps from index 4, 32 phases a second, to index 0.
        p.rate = (uint8_t)(p.rate == 4 ? 0 : p.rate + 1);
    }
    // Keeps bits 8, 10 and 11, the ones tested for an edge; bit 9 is used by level.
    p.last_hook = value & 0x0d00;
}

void powerup(int port)
{
    if (port_ok(port)) {
        protopad_t &p = pads[port];
        p.counter = p.up_suppressed = p.autofire_held = p.permanent_fire = p.rate = 0;
    }
}

int write_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    const protopad_t &p = pads[port];
    return joyport_pads_write_bytes(s, "PROTOPAD", 0, 0,
                                    {&p.counter, &p.last_line3, &p.compatible, &p.up_suppressed,
                                     &p.permanent_fire, &p.rate});
}

int read_snapshot(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    // Starting from a copy preserves the fields that are not saved, and a refused module leaves
    // the live pad unchanged.
    protopad_t t = pads[port];
    if (joyport_pads_read_bytes(s, "PROTOPAD", 0, 0,
                                {&t.counter, &t.last_line3, &t.compatible, &t.up_suppressed,
                                 &t.permanent_fire, &t.rate})
        < 0) {
        return -1;
    }
    if (t.counter > 5) {
        return joyport_pads_refuse("PROTOPAD", "counter");
    }
    // The rate indexes a table of five entries, so a larger value would read past its end in
    // blink_phase.
    if (t.rate > 4) {
        return joyport_pads_refuse("PROTOPAD", "rate");
    }
    t.last_line3 &= 1;
    t.compatible = t.compatible != 0;
    t.up_suppressed &= 1;
    t.permanent_fire &= 1;
    pads[port] = t;
    return 0;
}

}  // namespace

int protopad_resources_init(void)
{
    joyport_device_t d{};
    d.name = "Protopad";
    d.pot_optional = 1;
    d.needs_native_feature = 1;
    d.device_type = JOYPORT_DEVICE_JOYPAD;
    d.output_bits = 0x18;
    d.enable = enable;
    d.read_digital = read;
    d.store_digital = store;
    d.read_potx = read_potx;
    d.read_poty = read_poty;
    d.powerup = powerup;
    d.snapshot_write = write_snapshot;
    d.snapshot_read = read_snapshot;
    d.hook = hook;
    // Bits 8..11, the four that hook evaluates.
    d.hook_mask = 0xf00;
    return joyport_device_register(ID_PROTOPAD, &d);
}
