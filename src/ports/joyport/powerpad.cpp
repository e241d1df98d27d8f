// The PowerPad drawing pad: the host position read out serially, one bit per
// step on line 0.  A rising edge of line 2 (line 1 low) steps the counter; a
// rising edge of line 1 (line 2 low) resets it.  Step 1 latches the position
// (half host pixels, inverted) and answers 0, steps 2..8 give bits 1..7 of Y
// and steps 9..15 bits 1..7 of X.
#include <atomic>

#include "ports/joyport/joyport.h"
#include "ports/joyport/mouse_internal.h"
#include "ports/joyport/paddles.h"

namespace {

struct powerpad_port_t {
    int enabled = 0;
    // Saved.
    uint8_t counter = 0;
    uint8_t last_line1 = 0, last_line2 = 0;
    // Latched at step 1.
    uint8_t x = 0, y = 0;
};
powerpad_port_t pads[JOYPORT_MAX_PORTS];
// The host left button (bit 3), held for control port 1.
std::atomic<uint8_t> pad_buttons{0};

bool port_ok(int port)
{
    return port >= 0 && port < JOYPORT_MAX_PORTS;
}

uint8_t buttons_of(int port)
{
    // There is one set of host buttons, given to port 0; other ports see none pressed.
    return port == 0 ? pad_buttons.load() : 0;
}

int enable(int port, int id)
{
    if (!port_ok(port)) {
        return -1;
    }
    int on = id != 0;
    // Enabling a pad that is already on changes nothing, so its counter is not disturbed.
    if (pads[port].enabled == on) {
        return 0;
    }
    pads[port].counter = 0;
    pads[port].enabled = on;
    if (on) {
        mouse_set_type(10);
    }
    return 0;
}

void store(int port, uint8_t value)
{
    if (!port_ok(port)) {
        return;
    }
    powerpad_port_t &p = pads[port];
    uint8_t l1 = (value >> 1) & 1;
    uint8_t l2 = (value >> 2) & 1;
    // An edge counts only while the other line is low. From 0x00, writing 0x04 steps and writing
    // 0x02 resets; going straight to 0x06 does neither.
    if (!l1 && l2 && !p.last_line2) {
        p.counter = (uint8_t)(p.counter + 1);
    } else if (!l2 && l1 && !p.last_line1) {
        p.counter = 0;
    }
    // The levels are remembered even when an edge was ignored, so lowering the other line
    // afterwards does not count as a step.
    p.last_line1 = l1;
    p.last_line2 = l2;
}

uint8_t read(int port)
{
    if (!port_ok(port)) {
        return 0xff;
    }
    powerpad_port_t &p = pads[port];
    uint8_t v = 0xff;
    if (mouse_core.enabled) {
        mouse_poll();
        v = (uint8_t)~buttons_of(port);
    }
    int bit = 0;
    // The latch does not depend on the mouse being enabled, unlike the buttons. Reading again at
    // this step takes a fresh position.
    if (p.counter == 1) {
        uint16_t x = 0, y = 0;
        mouse_get_host_position(&x, &y);
        // A host x of 100 becomes 50 and inverted 0xcd. The result is cut to eight bits.
        p.x = (uint8_t)((x >> 1) ^ 0xff);
        p.y = (uint8_t)((y >> 1) ^ 0xff);
    } else if (p.counter >= 2 && p.counter <= 8) {
        // Step 2 sends bit 1 and step 8 sends bit 7; X follows in the same way with its shift
        // counted from step 9. Bit 0 is not sent.
        bit = (p.y >> (p.counter - 1)) & 1;
    } else if (p.counter >= 9 && p.counter <= 15) {
        bit = (p.x >> (p.counter - 8)) & 1;
    }
    if (bit) {
        v &= 0xfe;
    }
    joyport_display_joyport(port, JOYPORT_ID_POWERPAD, (uint8_t)~v);
    return v;
}

void powerup(int port)
{
    if (port_ok(port)) {
        pads[port].counter = 0;
    }
}

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 1;

int snapshot_write(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    snapshot_module_t *m = snapshot_module_create(s, "POWERPAD", VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    const powerpad_port_t &p = pads[port];
    if (snapshot_module_write_byte(m, p.counter) < 0
        || snapshot_module_write_byte(m, p.last_line1) < 0
        || snapshot_module_write_byte(m, p.last_line2) < 0) {
        return mouse_module_fail(m);
    }
    return snapshot_module_close(m);
}

int snapshot_read(snapshot_t *s, int port)
{
    if (!port_ok(port)) {
        return -1;
    }
    snapshot_module_t *m = mouse_module_open(s, "POWERPAD", VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    uint8_t counter = 0, l1 = 0, l2 = 0;
    // Locals are filled first, so a short module leaves the pad unchanged.
    if (snapshot_module_read_byte(m, &counter) < 0 || snapshot_module_read_byte(m, &l1) < 0
        || snapshot_module_read_byte(m, &l2) < 0) {
        return mouse_module_fail(m);
    }
    snapshot_module_close(m);
    pads[port].counter = counter;
    // Reduced to one bit, the form in which store records a line level. The counter needs no
    // check, since read handles values beyond 15.
    pads[port].last_line1 = l1 & 1;
    pads[port].last_line2 = l2 & 1;
    return 0;
}

}  // namespace

void powerpad_set_button(int pressed)
{
    mouse_set_bit(pad_buttons, 0x08, pressed);
}

int powerpad_resources_init(void)
{
    joyport_device_t dev{};
    dev.name = "PowerPad";
    dev.resource_id = JOYPORT_RES_ID_MOUSE;
    dev.pot_optional = 1;
    dev.needs_native_feature = 1;
    dev.device_type = JOYPORT_DEVICE_DRAWING_PAD;
    dev.output_bits = 0x06;
    dev.enable = enable;
    dev.read_digital = read;
    dev.store_digital = store;
    dev.powerup = powerup;
    dev.snapshot_write = snapshot_write;
    dev.snapshot_read = snapshot_read;
    return joyport_device_register(JOYPORT_ID_POWERPAD, &dev);
}
