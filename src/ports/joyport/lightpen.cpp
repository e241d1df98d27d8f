// Light pens (types 0, 1, 2, 5) and light guns (3, 4); see lightpen.h.
#include "ports/joyport/lightpen.h"

#include <atomic>

#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport.h"

namespace {

// Device id and type differ by this amount: ids 11 to 16 are types 0 to 5.
constexpr int FIRST_ID = 11;
constexpr int TYPES = 6;

struct pen_type_t {
    const char *name;
    bool right_button_triggers;  // else every frame
    uint16_t line_mask;          // the low five bits are lines
    int x_offset, y_offset;
    int device_type;
};
// The row index is the type number, which is stored in snapshots and added to FIRST_ID. Reordering
// the rows would change both, as well as break TYPE_MAGNUM and TYPE_INKWELL.
const pen_type_t types[TYPES] = {
    {"Light Pen (up trigger)", true, 0x01, 0, 0, JOYPORT_DEVICE_LIGHTPEN},
    {"Light Pen (left trigger)", true, 0x04, 0, 0, JOYPORT_DEVICE_LIGHTPEN},
    {"Light Pen (Datel)", true, 0x04, 20, -5, JOYPORT_DEVICE_LIGHTPEN},
    {"Light Gun (Magnum Light Phaser)", false, 32, 30, -10, JOYPORT_DEVICE_LIGHTGUN},
    {"Light Gun (Stack Light Rifle)", false, 0x04, 20, 0, JOYPORT_DEVICE_LIGHTGUN},
    {"Light Pen (Inkwell)", false, 0x2004, 20, 0, JOYPORT_DEVICE_LIGHTPEN},
};

constexpr int TYPE_MAGNUM = 3;
constexpr int TYPE_INKWELL = 5;

// One pen state for all ports.
struct lightpen_state_t {
    int enabled = 0;
    // Saved.
    int type = -1;
    std::atomic<uint8_t> lines{0};   // active high
    std::atomic<int> buttons{0};
    std::atomic<int> poty_button{0};
    int spare = 0;
    // The machine's callbacks.
    lightpen_timing_callback_t timing[2] = {nullptr, nullptr};
    lightpen_trigger_callback_t trigger = nullptr;
};
lightpen_state_t pen;

// Gives -1 when no pen is plugged in, so callers can tell that from a real id.
int device_id(void)
{
    return pen.type >= 0 && pen.type < TYPES ? FIRST_ID + pen.type : -1;
}

// Takes bit 0 as the left button and bit 2 as the right. The type indexes the table, so a pen must
// be plugged in; lightpen_update checks that. The Magnum reports its left button on POTY alone,
// the Inkwell its right button there and its left on a line, the others just the left on a line.
void update_buttons(int buttons)
{
    bool left = (buttons & 1) != 0;
    bool right = (buttons & 4) != 0;
    pen.buttons = buttons;
    pen.spare = 0;
    if (pen.type == TYPE_MAGNUM && left) {
        pen.poty_button = 1;
        return;
    }
    pen.poty_button = pen.type == TYPE_INKWELL && right ? 1 : 0;
    if (pen.type == TYPE_MAGNUM) {
        return;
    }
    uint8_t mask = (uint8_t)(types[pen.type].line_mask & 0x1f);
    uint8_t old = pen.lines;
    // Touches the type's own line and keeps the rest. A Datel pen with the left button held goes
    // from 0x00 to 0x04, and the port then reads 0xfb.
    uint8_t v = left ? (uint8_t)(old | mask) : (uint8_t)(old & ~mask);
    // The display is refreshed on a change alone, since this runs with each pointer update.
    if (v != old) {
        pen.lines = v;
        joyport_display_joyport(-1, device_id(), v);
    }
}

uint8_t read_digital(int port)
{
    uint8_t v = pen.lines;
    int id = device_id();
    // The port is shown as this pen's when the pen is the device attached to it; the value is
    // returned either way.
    if (id >= 0 && joyport_get_device(port) == id) {
        joyport_display_joyport(port, id, v);
    }
    return (uint8_t)~v;
}

// Pressed reads as 0x00; released, or with no pen enabled, as 0xff.
uint8_t read_poty(int port)
{
    (void)port;
    return pen.enabled && pen.poty_button ? 0x00 : 0xff;
}

// A foreign id is refused before anything changes. Id 0 unplugs the pen and sets the type to -1,
// which makes device_id return -1 too.
int enable(int port, int id)
{
    (void)port;
    if (id != 0 && (id < FIRST_ID || id >= FIRST_ID + TYPES)) {
        return -1;
    }
    pen.enabled = id != 0;
    pen.type = id != 0 ? id - FIRST_ID : -1;
    // A pen plugged in or pulled out has no button held: what an earlier
    // pen held does not stay on the lines.
    pen.lines = 0;
    pen.buttons = 0;
    pen.poty_button = 0;
    pen.spare = 0;
    return 0;
}

constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;

int write_snapshot(snapshot_t *s, int port)
{
    (void)port;
    snapshot_module_t *m = snapshot_module_create(s, "LIGHTPEN", VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    // read_snapshot takes the fields in this same order and width. With no pen the type goes out
    // as 255, which the reader refuses.
    if (snapshot_module_write_byte(m, pen.lines) < 0
        || snapshot_module_write_byte(m, (uint8_t)pen.type) < 0
        || snapshot_module_write_dword(m, (uint32_t)pen.buttons) < 0
        || snapshot_module_write_dword(m, (uint32_t)pen.poty_button) < 0
        || snapshot_module_write_dword(m, (uint32_t)pen.spare) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

// The type must be the attached device's: another would index past the
// type table or disagree with the port.
int read_snapshot(snapshot_t *s, int port)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "LIGHTPEN", &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, VERSION_MAJOR, VERSION_MINOR)) {
        log_error(LOG_DEFAULT, "Snapshot module LIGHTPEN version (%d.%d) newer than %d.%d.", major,
                  minor, VERSION_MAJOR, VERSION_MINOR);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t lines = 0, type = 0;
    uint32_t buttons = 0, poty = 0, spare = 0;
    int bad = snapshot_module_read_byte(m, &lines) < 0 || snapshot_module_read_byte(m, &type) < 0
              || snapshot_module_read_dword(m, &buttons) < 0
              || snapshot_module_read_dword(m, &poty) < 0
              || snapshot_module_read_dword(m, &spare) < 0;
    // Closed before the result is tested, so that both outcomes release the module.
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    if (type >= TYPES || FIRST_ID + type != joyport_get_device(port)) {
        log_error(LOG_DEFAULT, "Snapshot module LIGHTPEN: type %d does not fit the port.", type);
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    // Nothing is stored until all fields are read and the type is accepted, so a refused snapshot
    // leaves the pen as it was. Line bits above the low five are dropped.
    pen.lines = lines & 0x1f;
    pen.type = type;
    pen.buttons = (int)buttons;
    pen.poty_button = poty != 0;
    pen.spare = (int)spare;
    return 0;
}

}  // namespace

// Forgets the callbacks, so it has to run before they are registered.
void lightpen_init(void)
{
    pen.timing[0] = pen.timing[1] = nullptr;
    pen.trigger = nullptr;
}

int lightpen_register_timing_callback(lightpen_timing_callback_t timing_callback, int window)
{
    if (window < 0 || window > 1) {
        return -1;
    }
    pen.timing[window] = timing_callback;
    return 0;
}

// Until this and the window's timing callback are set, lightpen_update does nothing, not even for
// the buttons.
int lightpen_register_trigger_callback(lightpen_trigger_callback_t trigger_callback)
{
    pen.trigger = trigger_callback;
    return 0;
}

void lightpen_update(int window, int x, int y, int buttons)
{
    if (window < 0 || window > 1 || !pen.enabled || pen.type < 0
        || pen.timing[window] == nullptr || pen.trigger == nullptr) {
        return;
    }
    // Buttons come before the position tests, so a release is noticed even when the pointer is
    // outside the window, where a coordinate is negative.
    update_buttons(buttons);
    if (x < 0 || y < 0) {
        return;
    }
    const pen_type_t &t = types[pen.type];
    // The offset can push a valid point out of range, hence the second test: for the Magnum y = 5
    // becomes -5 and no trigger follows, while (100, 50) becomes (130, 40).
    x += t.x_offset;
    y += t.y_offset;
    if (x < 0 || y < 0) {
        return;
    }
    // The types flagged in the table trigger while the right button is held; the others do so on
    // each update with a valid position.
    if (t.right_button_triggers && !(buttons & 4)) {
        return;
    }
    // The window's callback turns the position into a clock value; 0 means there is no moment to
    // trigger at.
    uint64_t clk = pen.timing[window](x, y);
    if (clk != 0) {
        pen.trigger(clk);
    }
}

int lightpen_enabled(void)
{
    return pen.enabled;
}

int lightpen_resources_init(void)
{
    for (int type = 0; type < TYPES; ++type) {
        joyport_device_t dev{};
        dev.name = types[type].name;
        dev.resource_id = JOYPORT_RES_ID_MOUSE;
        dev.is_lightpen = 1;
        dev.needs_native_feature = 1;
        dev.device_type = types[type].device_type;
        // These two types report a button through POTY, so their pot is not optional and they get
        // a reader; the other types get none.
        bool pot = type == TYPE_MAGNUM || type == TYPE_INKWELL;
        dev.pot_optional = pot ? 0 : 1;
        dev.enable = enable;
        dev.read_digital = read_digital;
        dev.read_poty = pot ? read_poty : nullptr;
        dev.snapshot_write = write_snapshot;
        dev.snapshot_read = read_snapshot;
        if (joyport_device_register(FIRST_ID + type, &dev) < 0) {
            return -1;
        }
    }
    return 0;
}
