// Paddles (control-port device 2), the Microflyte Joystick (38) and the
// KoalaPad (10). Under the joystick source the pots are the host joystick's
// axis values and the fire buttons show on lines 2 and 3; under the mouse
// source they follow the host pointer while the mouse is on.  The KoalaPad
// always follows the mouse, its pot X inverted so that both grow toward the
// lower right.
#include "ports/joyport/paddles.h"

#include <atomic>

#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "ports/joyport/joyport.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/mouse.h"
#include "ports/joyport/mouse_internal.h"

namespace {

// Host buttons from the UI thread, active high: left bit 2, right bit 3.
std::atomic<uint8_t> paddle_buttons{0};

// Derives pot readings and button lines for three control-port devices from either the host
// pointer or the host joystick. Under the mouse source, a pot read takes the host position and
// moves a stored paddle value by the distance travelled since the previous read; the button bits
// arrive separately through an atomic. The stored value pair is indexed by axis, not by port, and
// is shared by all three devices. The source setting is kept per port and is consulted by the
// paddles and the Microflyte, not by the KoalaPad.
struct paddle_state_t {
    // The paddle position, which runs opposite to the pot reading: value 0 reads as 255 and value
    // 255 as 0.
    uint8_t value[2] = {0, 255};
    // The halved host coordinate at the last read; the next read measures its movement from here.
    int16_t last_half[2] = {0, 255};
    int input[2] = {0, 0};      // "PaddlesInput1", "PaddlesInput2": 1 joystick axes
};
paddle_state_t paddles;

bool on_control_port(int port)
{
    return port == 0 || port == 1;
}

uint8_t read_pot(int port, int pot)
{
    // The state has two input slots, so a port other than 0 or 1 must be turned away before it is
    // used as an index.
    if (!on_control_port(port)) {
        return 0xff;
    }
    if (paddles.input[port]) {
        return joystick_get_axis_pot_value(port, pot);
    }
    if (!mouse_is_enabled()) {
        return 0xff;
    }
    uint16_t x = 0, y = 0;
    mouse_get_host_position(&x, &y);
    // This read also updates the stored value. Repeating it without host motion gives the same
    // result, since the movement is then zero.
    return paddles_follow((int16_t)(pot == 0 ? x : y), &paddles.value[pot],
                          &paddles.last_half[pot]);
}

uint8_t paddles_read_potx(int port)
{
    return read_pot(port, 0);
}

uint8_t paddles_read_poty(int port)
{
    return read_pot(port, 1);
}

uint8_t paddles_read_digital(int port)
{
    if (!on_control_port(port)) {
        return 0xff;
    }
    uint8_t v;
    if (paddles.input[port]) {
        v = (uint8_t)(((uint8_t)~joystick_get_value_absolute(port) >> 2) | 0xf3);
    } else {
        v = mouse_is_enabled() ? (uint8_t)~paddle_buttons.load() : 0xff;
    }
    // The lines are active low while the display gets a set bit for an active line, hence the
    // inversion.
    joyport_display_joyport(port, JOYPORT_ID_PADDLES, (uint8_t)~v);
    return v;
}

// The Microflyte's lines carry throttle up, throttle down, brake, flaps and
// reset; its pots are read like the paddles'.
uint8_t microflyte_read_digital(int port)
{
    if (!on_control_port(port)) {
        return 0xff;
    }
    uint8_t v;
    if (paddles.input[port]) {
        v = (uint8_t)~joystick_get_value_absolute(port);
    } else {
        v = mouse_is_enabled() ? (uint8_t)~paddle_buttons.load() : 0xff;
    }
    joyport_display_joyport(port, JOYPORT_ID_MICROFLYTE, (uint8_t)~v);
    return v;
}

const joyport_mapping_t paddle_mapping = {
    "Paddle", {nullptr, nullptr, nullptr, nullptr, "Button 1", "Button 2"}, "Paddle 1", "Paddle 2"};
const joyport_mapping_t microflyte_mapping = {
    "Microflyte Joystick", {"Throttle Up", "Throttle Down", "Brake", "Flaps", "Reset"}, "Up/Down",
    "Left/Right"};

// Shared by the three devices; the KoalaPad registers no mapping.
int enable_device(int port, int id, const joyport_mapping_t *mapping)
{
    mouse_reset_positions();
    // Id 0 detaches the device. The mapping is cleared only for a device that passes one, so the
    // KoalaPad leaves the port's mapping alone.
    if (id == 0) {
        if (mapping != nullptr) {
            joyport_clear_mapping(port);
        }
        mouse_set_type(-1);
        return 0;
    }
    int type = mouse_type_from_device_id(id);
    // An id without a mouse type is refused before the mapping or the type is changed.
    if (type < 0) {
        return -1;
    }
    if (mapping != nullptr) {
        joyport_set_mapping(mapping, port);
    }
    mouse_set_type(type);
    // Same starting values as in the state's initialiser: pot X reads from 255 and pot Y from 0
    // until the host moves.
    paddles.value[0] = 0;
    paddles.value[1] = 255;
    return 0;
}

int paddles_enable(int port, int id)
{
    // On detaching, id is 0 and the paddle mapping is passed whichever device was there; that is
    // enough, because enable_device then just tests the pointer for null.
    return enable_device(port, id,
                         id == JOYPORT_ID_MICROFLYTE ? &microflyte_mapping : &paddle_mapping);
}

int koalapad_enable(int port, int id)
{
    return enable_device(port, id, nullptr);
}

uint8_t koalapad_read_digital(int port)
{
    // The KoalaPad depends on the mouse alone, so neither the port's source setting nor the
    // joystick is looked at.
    uint8_t v = mouse_is_enabled() ? (uint8_t)~paddle_buttons.load() : 0xff;
    joyport_display_joyport(port, JOYPORT_ID_KOALAPAD, (uint8_t)~v);
    return v;
}

uint8_t koalapad_pot(int pot)
{
    if (!mouse_is_enabled()) {
        return 0xff;
    }
    uint16_t x = 0, y = 0;
    mouse_get_host_position(&x, &y);
    uint8_t v = paddles_follow((int16_t)(pot == 0 ? x : y), &paddles.value[pot],
                               &paddles.last_half[pot]);
    // paddles_follow returns 255 minus the value, and inverting that gives the value back: for
    // value 100 it returns 155, and ~155 is 100.
    return pot == 0 ? (uint8_t)~v : v;
}

uint8_t koalapad_read_potx(int port)
{
    (void)port;
    return koalapad_pot(0);
}

uint8_t koalapad_read_poty(int port)
{
    (void)port;
    return koalapad_pot(1);
}

// "PADDLES" 1.0 and "KOALAPAD" 0.0: the mouse core block, then the paddle
// block.
int write_module(snapshot_t *s, const char *name, uint8_t major, uint8_t minor)
{
    snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
    if (m == nullptr) {
        return -1;
    }
    // Order and widths must match read_module. The source settings are resources and are not part
    // of the module.
    if (mouse_snapshot_write_core(m) < 0
        || snapshot_module_write_byte(m, paddle_buttons.load()) < 0
        || snapshot_module_write_byte(m, paddles.value[0]) < 0
        || snapshot_module_write_byte(m, paddles.value[1]) < 0
        || snapshot_module_write_word(m, (uint16_t)paddles.last_half[0]) < 0
        || snapshot_module_write_word(m, (uint16_t)paddles.last_half[1]) < 0) {
        return mouse_module_fail(m);
    }
    return snapshot_module_close(m);
}

int read_module(snapshot_t *s, const char *name, uint8_t major, uint8_t minor)
{
    snapshot_module_t *m = mouse_module_open(s, name, major, minor);
    if (m == nullptr) {
        return -1;
    }
    mouse_core_block_t core{};
    uint8_t buttons = 0, vx = 0, vy = 0;
    uint16_t hx = 0, hy = 0;
    // Everything is read into locals first; the live core, buttons and paddles are replaced after
    // the last read has succeeded.
    if (mouse_core_block_read(m, &core) < 0 || snapshot_module_read_byte(m, &buttons) < 0
        || snapshot_module_read_byte(m, &vx) < 0 || snapshot_module_read_byte(m, &vy) < 0
        || snapshot_module_read_word(m, &hx) < 0 || snapshot_module_read_word(m, &hy) < 0) {
        return mouse_module_fail(m);
    }
    snapshot_module_close(m);
    mouse_core_block_commit(core);
    paddle_buttons.store(buttons);
    paddles.value[0] = vx;
    paddles.value[1] = vy;
    // Halved coordinates can be negative; they are stored as unsigned words and get their sign
    // back here.
    paddles.last_half[0] = (int16_t)hx;
    paddles.last_half[1] = (int16_t)hy;
    return 0;
}

int paddles_snapshot_write(snapshot_t *s, int port)
{
    (void)port;
    return write_module(s, "PADDLES", 1, 0);
}

int paddles_snapshot_read(snapshot_t *s, int port)
{
    (void)port;
    return read_module(s, "PADDLES", 1, 0);
}

int koalapad_snapshot_write(snapshot_t *s, int port)
{
    (void)port;
    return write_module(s, "KOALAPAD", 0, 0);
}

int koalapad_snapshot_read(snapshot_t *s, int port)
{
    (void)port;
    return read_module(s, "KOALAPAD", 0, 0);
}

int set_input(int value, void *param)
{
    // The param is the port index given in the resource table, 0 or 1. Any nonzero setting is
    // stored as 1.
    paddles.input[(intptr_t)param] = value != 0;
    return 0;
}

// The index in the last column has to name the same element as the address in its row, because
// set_input writes through the index.
const resource_int_t resources[] = {
    {"PaddlesInput1", 0, RES_SHARING_SHARED, 0, &paddles.input[0], set_input, (void *)0},
    {"PaddlesInput2", 0, RES_SHARING_SHARED, 0, &paddles.input[1], set_input, (void *)1},
    {nullptr, 0, 0, 0, nullptr, nullptr, nullptr},
};

// Value 0 selects the mouse and 1 the joystick axes, matching what read_pot tests in the input
// field.
const cmdline_option_t options[] = {
    {"-paddles1inputmouse", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "PaddlesInput1",
     (resource_value_t)0, nullptr, "Use host mouse as input for paddles in port 1.", nullptr},
    {"-paddles1inputjoyaxis", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "PaddlesInput1",
     (resource_value_t)1, nullptr, "Use host joystick axis as input for paddles in port 1.",
     nullptr},
    {"-paddles2inputmouse", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "PaddlesInput2",
     (resource_value_t)0, nullptr, "Use host mouse as input for paddles in port 2.", nullptr},
    {"-paddles2inputjoyaxis", CMDLINE_SET_SETTING, 0, nullptr, nullptr, "PaddlesInput2",
     (resource_value_t)1, nullptr, "Use host joystick axis as input for paddles in port 2.",
     nullptr},
    CMDLINE_LIST_END,
};

}  // namespace

uint8_t paddles_follow(int16_t host, uint8_t *value, int16_t *last_half)
{
    // Halving the absolute coordinate, not the movement, keeps slow motion from being lost: going
    // 0, 1, 2 gives halves 0, 0, 1.
    int16_t half = (int16_t)(host / 2);
    // The last coordinate is updated even when the value is clamped, so turning back takes effect
    // at once. With value 250 and last half 100, host 220 gives 260, clamped to 255; host 216 then
    // gives 253 and a reading of 2.
    int16_t delta = (int16_t)(half + *value - *last_half);
    *value = (uint8_t)(delta < 0 ? 0 : delta > 255 ? 255 : delta);
    *last_half = half;
    return (uint8_t)(255 - *value);
}

int paddles_resources_init(void)
{
    joyport_device_t dev{};
    dev.name = "Paddles";
    dev.needs_native_feature = 1;
    dev.device_type = JOYPORT_DEVICE_PADDLES;
    dev.enable = paddles_enable;
    dev.read_digital = paddles_read_digital;
    dev.read_potx = paddles_read_potx;
    dev.read_poty = paddles_read_poty;
    dev.snapshot_write = paddles_snapshot_write;
    dev.snapshot_read = paddles_snapshot_read;
    return joyport_device_register(JOYPORT_ID_PADDLES, &dev);
}

int paddles_resources_settings_init(void)
{
    return resources_register_int(resources);
}

int koalapad_resources_init(void)
{
    joyport_device_t dev{};
    dev.name = "KoalaPad";
    dev.resource_id = JOYPORT_RES_ID_MOUSE;
    dev.needs_native_feature = 1;
    dev.device_type = JOYPORT_DEVICE_DRAWING_PAD;
    dev.enable = koalapad_enable;
    dev.read_digital = koalapad_read_digital;
    dev.read_potx = koalapad_read_potx;
    dev.read_poty = koalapad_read_poty;
    dev.snapshot_write = koalapad_snapshot_write;
    dev.snapshot_read = koalapad_snapshot_read;
    return joyport_device_register(JOYPORT_ID_KOALAPAD, &dev);
}

void paddles_set_button(uint8_t bit, int pressed)
{
    // The bit argument is a mask, not a bit number: 0x04 is the left button and 0x08 the right.
    mouse_set_bit(paddle_buttons, bit, pressed);
}

int microflyte_resources_init(void)
{
    joyport_device_t dev{};
    dev.name = "Microflyte Joystick";
    dev.needs_native_feature = 1;
    dev.device_type = JOYPORT_DEVICE_PADDLES;
    // The pots, the enabling and the snapshot module are the paddles' own; the digital read is
    // what differs.
    dev.enable = paddles_enable;
    dev.read_digital = microflyte_read_digital;
    dev.read_potx = paddles_read_potx;
    dev.read_poty = paddles_read_poty;
    dev.snapshot_write = paddles_snapshot_write;
    dev.snapshot_read = paddles_snapshot_read;
    return joyport_device_register(JOYPORT_ID_MICROFLYTE, &dev);
}

int paddles_cmdline_options_init(void)
{
    return cmdline_register_options(options);
}
