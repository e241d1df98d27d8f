// The NEOS mouse: the computer strobes line 4 and reads the motion since the
// previous sequence as four nibbles on lines 0-3 (high and low of dx, then
// of dy, in half host pixels); a strobe still for longer than the timeout
// starts a new sequence.  The right button pulls pot X.
#include "c64/cpu/maincpu.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/mouse_internal.h"

namespace {

struct neos_state_t {
    // Saved.
    uint8_t dx = 0, dy = 0;
    // Halved host position at the last latch, modulo 256.
    uint8_t last_half_x = 0, last_half_y = 0;
    // 0 and 1 select the high and low nibble of dx, 2 and 3 those of dy. Starting at 3 makes the
    // first falling edge begin a sequence.
    int phase = 3;
    int last_stored = 255;
    uint64_t edge_clock = 0;
    int timeout = 232;
    // Not saved.
    uint8_t origin_x = 0, origin_y = 0;
    int displayed = -1;
};
neos_state_t neos;

void latch_deltas(void)
{
    uint16_t x = 0, y = 0;
    mouse_get_host_position(&x, &y);
    uint8_t hx = (uint8_t)(x >> 1);
    uint8_t hy = (uint8_t)(y >> 1);
    // The two axes subtract in opposite order, so motion to the left and motion upward count as
    // positive. From x 100 to 110 the halves are 50 and 55, and dx is -5, or 0xfb. An odd pixel is
    // not lost, since the halves come from absolute positions.
    neos.dx = (uint8_t)(neos.last_half_x - hx);
    neos.last_half_x = hx;
    neos.dy = (uint8_t)(hy - neos.last_half_y);
    neos.last_half_y = hy;
}

void store(int port, uint8_t value)
{
    (void)port;
    bool rising = (value & 0x10) != 0;
    if (rising == ((neos.last_stored & 0x10) != 0)) {
        return;
    }
    switch (neos.phase) {
    // After a timeout the strobe may be high in phase 0. The falling edge that follows then
    // changes nothing, and the high nibble of dx stays up until the line rises.
    case 0: if (rising) { neos.phase = 1; } break;
    case 1: if (!rising) { neos.phase = 2; } break;
    case 2: if (rising) { neos.phase = 3; } break;
    case 3:
        if (!rising) {
            neos.phase = 0;
            latch_deltas();
        }
        break;
    default: break;
    }
    neos.edge_clock = maincpu_clock;
    neos.last_stored = value;
}

uint8_t nibble(void)
{
    // The timeout is noticed only when the port is read. Phase 0 is left out, because latching
    // again there would move the base and lose motion that has not been fetched yet.
    if (neos.phase != 0 && maincpu_clock > neos.edge_clock + (uint64_t)neos.timeout) {
        neos.phase = 0;
        latch_deltas();
    }
    switch (neos.phase) {
    case 0: return (uint8_t)((neos.dx >> 4) | 0xf0);
    case 1: return (uint8_t)((neos.dx & 15) | 0xf0);
    case 2: return (uint8_t)((neos.dy >> 4) | 0xf0);
    default: return (uint8_t)((neos.dy & 15) | 0xf0);
    }
}

uint8_t read(int port)
{
    if (!mouse_core.enabled) {
        return 0xff;
    }
    // Brings the host position up to date before a timeout in nibble can latch it.
    mouse_poll();
    uint8_t b = neos_buttons.load();
    // With the left button held the nibble is not looked at, nor the timeout, and the port reads
    // 0xe0.
    uint8_t v = (b & 0x10) ? 0xf0 : nibble();
    v = (uint8_t)(v & ~b);
    if (v != neos.displayed) {
        joyport_display_joyport(port, 4, (uint8_t)~v);
        neos.displayed = v;
    }
    return v;
}

uint8_t read_potx(int port)
{
    (void)port;
    // A disabled mouse reads the same as a pressed right button, 0xff.
    return !mouse_core.enabled || neos_right_button.load() ? 0xff : 0x00;
}

int enable(int port, int id)
{
    (void)port;
    mouse_reset_positions();
    if (id == 0) {
        mouse_set_type(-1);
        return 0;
    }
    int type = mouse_type_from_device_id(id);
    if (type < 0) {
        return -1;
    }
    mouse_set_type(type);
    // The first latch after attaching thus reports the motion since the mouse was switched on.
    neos.last_half_x = neos.origin_x;
    neos.last_half_y = neos.origin_y;
    return 0;
}

int write_module(snapshot_t *s, int port)
{
    (void)port;
    snapshot_module_t *m = snapshot_module_create(s, "MOUSE_NEOS", 1, 0);
    if (m == nullptr) {
        return -1;
    }
    if (mouse_snapshot_write_core(m) < 0 || snapshot_module_write_byte(m, neos_buttons.load()) < 0
        || snapshot_module_write_dword(m, (uint32_t)neos_right_button.load()) < 0
        || snapshot_module_write_byte(m, neos.dx) < 0 || snapshot_module_write_byte(m, neos.dy) < 0
        || snapshot_module_write_byte(m, neos.last_half_x) < 0
        || snapshot_module_write_byte(m, neos.last_half_y) < 0
        || snapshot_module_write_dword(m, (uint32_t)neos.phase) < 0
        || snapshot_module_write_dword(m, (uint32_t)neos.last_stored) < 0
        || snapshot_module_write_dword(m, (uint32_t)neos.edge_clock) < 0
        || snapshot_module_write_dword(m, (uint32_t)neos.timeout) < 0) {
        return mouse_module_fail(m);
    }
    return snapshot_module_close(m);
}

int read_module(snapshot_t *s, int port)
{
    (void)port;
    snapshot_module_t *m = mouse_module_open(s, "MOUSE_NEOS", 1, 0);
    if (m == nullptr) {
        return -1;
    }
    mouse_core_block_t core{};
    // Starts from the live state, so the origin, which is not saved, survives the assignment at
    // the end.
    neos_state_t t = neos;
    uint8_t buttons = 0;
    uint32_t right = 0, phase = 0, stored = 0, edge = 0, timeout = 0;
    if (mouse_core_block_read(m, &core) < 0 || snapshot_module_read_byte(m, &buttons) < 0
        || snapshot_module_read_dword(m, &right) < 0 || snapshot_module_read_byte(m, &t.dx) < 0
        || snapshot_module_read_byte(m, &t.dy) < 0
        || snapshot_module_read_byte(m, &t.last_half_x) < 0
        || snapshot_module_read_byte(m, &t.last_half_y) < 0
        || snapshot_module_read_dword(m, &phase) < 0 || snapshot_module_read_dword(m, &stored) < 0
        || snapshot_module_read_dword(m, &edge) < 0 || snapshot_module_read_dword(m, &timeout) < 0) {
        return mouse_module_fail(m);
    }
    snapshot_module_close(m);
    // store has no way out of a phase above 3, and a larger timeout would turn negative as an int.
    if (phase > 3 || timeout > 0x7fffffff) {
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    t.phase = (int)phase;
    t.last_stored = (int)(stored & 0xff);
    t.edge_clock = mouse_extend_clock(edge, maincpu_clock);
    t.timeout = (int)timeout;
    t.displayed = -1;
    mouse_core_block_commit(core);
    neos_buttons.store(buttons);
    neos_right_button.store(right != 0);
    neos = t;
    return 0;
}

}  // namespace

void mouse_neos_capture_origin(void)
{
    uint16_t x = 0, y = 0;
    mouse_get_host_position(&x, &y);
    neos.origin_x = (uint8_t)(x >> 1);
    neos.origin_y = (uint8_t)(y >> 1);
}

void mouse_neos_init(long clock_rate)
{
    (void)clock_rate;
    neos_right_button.store(0);
    neos.last_stored = 255;
}

void mouse_neos_set_clock_rate(long clock_rate)
{
    // About 200 microseconds in cycles. The division comes first and truncates: 985248 gives 98,
    // and so a timeout of 196.
    neos.timeout = (int)(2 * (clock_rate / 10000));
}

int mouse_neos_register(void)
{
    joyport_device_t dev{};
    dev.name = "Mouse (NEOS)";
    dev.resource_id = JOYPORT_RES_ID_MOUSE;
    dev.pot_optional = 1;
    dev.needs_native_feature = 1;
    dev.device_type = JOYPORT_DEVICE_MOUSE;
    dev.output_bits = 0x10;
    dev.enable = enable;
    dev.read_digital = read;
    dev.store_digital = store;
    dev.read_potx = read_potx;
    dev.snapshot_write = write_module;
    dev.snapshot_read = read_module;
    return joyport_device_register(4, &dev);
}
