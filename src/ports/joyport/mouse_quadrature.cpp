// The mice that report motion as quadrature phases on the joystick lines:
// the Amiga mouse, the Atari CX-22 trackball and the Atari ST mouse.  The
// phase of each axis changes every two units of the emulated position.
#include "ports/joyport/joyport.h"
#include "ports/joyport/mouse_internal.h"

namespace {

// Turns the emulated mouse position into levels on the low four joystick lines, for three devices
// that differ in how a phase becomes line levels. A read polls the mouse core, reduces both axes
// to phases 0..3 and recomputes the lines when a phase has moved; otherwise it reuses the cached
// value, and the current button bits are pulled low on top. One state object serves whichever port
// is read. A table of devices drives both registration and the choice of snapshot module.
struct quadrature_state_t {
    // Saved.
    uint8_t last_x = 0;
    uint8_t last_y = 0;       // the y phase XOR 3
    uint8_t last_value = 255;
    int32_t spare = 0;
    // Not saved.
    int displayed = -1;
};
quadrature_state_t quad;

// Neighbouring entries, last to first included, differ in one bit, so a step of one phase flips
// one line. The Amiga codes use bits 0 and 2, which leaves bits 1 and 3 free for the other axis
// after a shift by one.
const uint8_t amiga_gray[4] = {0, 1, 5, 4};
const uint8_t st_gray[4] = {0, 2, 3, 1};

uint8_t lines_for(int type, uint8_t qx, uint8_t ry)
{
    switch (type) {
    // With x = 4 and y = 6, qx is 2 and ry is 0: type 2 gives 5 << 1 = 0x0a and type 5 gives 0x03,
    // to which read adds the upper four bits.
    case 2: return (uint8_t)((amiga_gray[qx] << 1) | amiga_gray[ry]);
    case 5: return (uint8_t)((st_gray[ry] << 2) | st_gray[qx]);
    // An axis has a direction line (bit 0 or 2) and a line that flips at a phase step (bit 1 or
    // 3).
    case 4:
        return (uint8_t)((mouse_get_step_direction_x() > 0 ? 1 : 0) | ((qx & 1) << 1)
                         | (mouse_get_step_direction_y() > 0 ? 4 : 0) | ((ry & 1) << 3));
    default: return 0xff;
    }
}

uint8_t read(int port)
{
    if (!mouse_core.enabled) {
        return 0xff;
    }
    mouse_poll();
    uint16_t x = 0, y = 0;
    mouse_get_position(&x, &y);
    uint8_t qx = (uint8_t)((x >> 1) & 3);
    uint8_t qy = (uint8_t)((y >> 1) & 3);
    // The direction lines of type 4 are cached too, so they are sampled when a phase changes and
    // not on every read.
    if (qx != quad.last_x || (qy ^ 3) != quad.last_y) {
        quad.last_x = qx;
        quad.last_y = (uint8_t)(qy ^ 3);
        quad.last_value = (uint8_t)(lines_for(mouse_get_type(), qx, quad.last_y) | 0xf0);
    }
    uint8_t v = (uint8_t)(quad.last_value & ~quadrature_buttons.load());
    if (v != quad.displayed) {
        int id = mouse_device_id_from_type(mouse_get_type());
        if (id >= 0 && joyport_get_device(port) == id) {
            joyport_display_joyport(port, id, (uint8_t)~v);
        }
        quad.displayed = v;
    }
    return v;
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
    return 0;
}

int write_module(snapshot_t *s, const char *name, bool spare)
{
    snapshot_module_t *m = snapshot_module_create(s, name, 1, 0);
    if (m == nullptr) {
        return -1;
    }
    // The order of these writes is the module's format; read_module must read the same sequence,
    // with the extra dword last.
    if (mouse_snapshot_write_core(m) < 0
        || snapshot_module_write_byte(m, quadrature_buttons.load()) < 0
        || snapshot_module_write_byte(m, quad.last_x) < 0
        || snapshot_module_write_byte(m, quad.last_y) < 0
        || snapshot_module_write_byte(m, quad.last_value) < 0
        || (spare && snapshot_module_write_dword(m, (uint32_t)quad.spare) < 0)) {
        return mouse_module_fail(m);
    }
    return snapshot_module_close(m);
}

int read_module(snapshot_t *s, const char *name, bool spare)
{
    snapshot_module_t *m = mouse_module_open(s, name, 1, 0);
    if (m == nullptr) {
        return -1;
    }
    mouse_core_block_t core{};
    // The module is read into copies, so a failure halfway leaves the running mouse as it was.
    quadrature_state_t t = quad;
    uint8_t buttons = 0;
    uint32_t sp = 0;
    if (mouse_core_block_read(m, &core) < 0 || snapshot_module_read_byte(m, &buttons) < 0
        || snapshot_module_read_byte(m, &t.last_x) < 0 || snapshot_module_read_byte(m, &t.last_y) < 0
        || snapshot_module_read_byte(m, &t.last_value) < 0
        || (spare && snapshot_module_read_dword(m, &sp) < 0)) {
        return mouse_module_fail(m);
    }
    snapshot_module_close(m);
    mouse_core_block_commit(core);
    quadrature_buttons.store(buttons);
    t.last_x &= 3;
    t.last_y &= 3;
    if (spare) {
        t.spare = (int32_t)sp;
    }
    // No line value equals -1, so the next read reports to the display again.
    t.displayed = -1;
    quad = t;
    return 0;
}

struct module_row_t {
    int id;
    const char *name;
    const char *module;
    bool spare;
};
const module_row_t rows[] = {
    {5, "Mouse (Amiga)", "MOUSE_AMIGA", true},
    {6, "Trackball (Atari CX-22)", "MOUSE_CX22", false},
    {7, "Mouse (Atari ST)", "MOUSE_ST", true},
};

const module_row_t *row_of_port(int port)
{
    // The device now in the port selects the module; a port holding none of the three gives
    // nullptr, and the snapshot call then returns -1.
    int id = joyport_get_device(port);
    for (const module_row_t &r : rows) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

int snapshot_write(snapshot_t *s, int port)
{
    const module_row_t *r = row_of_port(port);
    return r != nullptr ? write_module(s, r->module, r->spare) : -1;
}

int snapshot_read(snapshot_t *s, int port)
{
    const module_row_t *r = row_of_port(port);
    return r != nullptr ? read_module(s, r->module, r->spare) : -1;
}

}  // namespace

void mouse_quadrature_init(void)
{
    quad.spare = 0;
}

int mouse_quadrature_register(void)
{
    for (const module_row_t &r : rows) {
        joyport_device_t dev{};
        dev.name = r.name;
        dev.resource_id = JOYPORT_RES_ID_MOUSE;
        dev.pot_optional = 1;
        dev.needs_native_feature = 1;
        dev.device_type = JOYPORT_DEVICE_MOUSE;
        dev.enable = enable;
        dev.read_digital = read;
        dev.snapshot_write = snapshot_write;
        dev.snapshot_read = snapshot_read;
        if (joyport_device_register(r.id, &dev) < 0) {
            return -1;
        }
    }
    return 0;
}
