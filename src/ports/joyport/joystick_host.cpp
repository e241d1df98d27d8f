// The registry of host game controllers, their default mapping and the input
// events that run the inputs' actions.
#include "ports/joyport/joystick_host.h"

#include <algorithm>

#include "c64/keyboard/keyboard.h"
#include "framework/core/log.h"
#include "ports/joyport/joystick.h"
#include "ports/joyport/joystick_internal.h"
#include "ui/window/kbd.h"
#include "ui/actions/uiactions.h"

namespace {

// Keeps the list of host controllers and turns their raw input changes into actions. A driver
// creates a device, adds axes, buttons and hats to it, then registers it, which gives it a default
// mapping and a number: its position in the shared list. From then on, changes come in through the
// axis, button and hat event functions, which compare them with the stored state and run the press
// and release actions for the port the device is assigned to. Opening, polling and closing go
// through the driver's callbacks, and a missing callback is skipped.
struct registry_t {
    std::vector<joystick_device_t *> devices;
    joystick_driver_t driver{};
    size_t ui_position = 0;
    log_t log = LOG_DEFAULT;
};
// Never destroyed: the devices stay reachable until the program ends.
registry_t &reg = *new registry_t;

// Opened on first use; the handle is then kept for later calls.
log_t host_log(void)
{
    if (reg.log == LOG_DEFAULT) {
        reg.log = log_open("Joystick");
    }
    return reg.log;
}

// The lists hold raw pointers that the device owns, so its inputs go with it. The private data is
// handed to the driver registered now, so the driver that made it must still be in place.
void free_device(joystick_device_t *d)
{
    for (joystick_axis_t *a : d->axes) {
        delete a;
    }
    for (joystick_button_t *b : d->buttons) {
        delete b;
    }
    for (joystick_hat_t *h : d->hats) {
        delete h;
    }
    if (d->priv != nullptr && reg.driver.priv_free != nullptr) {
        reg.driver.priv_free(d->priv);
    }
    delete d;
}

// Takes the input in both outcomes: at the limit it is deleted, so the caller must not touch it
// after false. The first letter of `what` picks the singular for the warning.
template <class T>
bool add_input(joystick_device_t *device, std::vector<T *> &list, T *input, const char *what)
{
    if (list.size() >= JOYSTICK_MAX_INPUTS) {
        log_warning(host_log(), "maximum (%d) number of %s reached, ignoring %s '%s'",
                    JOYSTICK_MAX_INPUTS, what, what[0] == 'a' ? "axis" : what[0] == 'b' ? "button" : "hat",
                    input->name.c_str());
        delete input;
        return false;
    }
    input->device = device;
    list.push_back(input);
    return true;
}

template <class T>
void sort_inputs(std::vector<T *> &list)
{
    // Stable, so inputs with equal codes keep the order in which they were added. Codes 5, 3, 5
    // become 3, 5, 5 with the indexes 0, 1, 2.
    std::stable_sort(list.begin(), list.end(), [](const T *a, const T *b) { return a->code < b->code; });
    for (size_t i = 0; i < list.size(); ++i) {
        list[i]->index = (int)i;
    }
}

joystick_action_t pins_action(uint16_t pins)
{
    joystick_action_t a{};
    a.kind = JOY_ACTION_JOYSTICK;
    a.pins = pins;
    return a;
}

void default_mapping(joystick_device_t *d)
{
    // Bits 1, 2, 4 and 8 are up, down, left and right. The first hat wins, and the axes then get
    // no default; without a hat, axis 0 gives left and right and axis 1 up and down.
    if (!d->hats.empty()) {
        d->hats[0]->up_action = pins_action(1);
        d->hats[0]->down_action = pins_action(2);
        d->hats[0]->left_action = pins_action(4);
        d->hats[0]->right_action = pins_action(8);
    } else if (d->axes.size() >= 2) {
        d->axes[0]->negative_action = pins_action(4);
        d->axes[0]->positive_action = pins_action(8);
        d->axes[1]->negative_action = pins_action(1);
        d->axes[1]->positive_action = pins_action(2);
    }
    const uint16_t fire[3] = {16, 32, 64};
    // Buttons 0, 1 and 2 get 16, 32 and 64. A device with one button gets just 16, and buttons
    // from the fourth on get no default.
    for (size_t i = 0; i < 3 && i < d->buttons.size(); ++i) {
        d->buttons[i]->action = pins_action(fire[i]);
    }
}

const char *plural(size_t n, const char *one, const char *many)
{
    return n == 1 ? one : many;
}

// Gives -1 for a device that is not in the list, which joystick_set_axis_pot_value() then ignores.
int device_number(const joystick_device_t *d)
{
    for (size_t i = 0; i < reg.devices.size(); ++i) {
        if (reg.devices[i] == d) {
            return (int)i;
        }
    }
    return -1;
}

}  // namespace

void joystick_driver_register(const joystick_driver_t *driver)
{
    // Copied, so the caller's record need not stay alive. Null clears all callbacks. Devices
    // already in the list use the new callbacks too.
    reg.driver = driver != nullptr ? *driver : joystick_driver_t{};
}

joystick_device_t *joystick_device_new(void)
{
    joystick_device_t *d = new joystick_device_t;
    d->axes.reserve(8);
    d->buttons.reserve(32);
    d->hats.reserve(4);
    return d;
}

joystick_axis_t *joystick_axis_new(const char *name)
{
    joystick_axis_t *a = new joystick_axis_t;
    // A std::string cannot be made from a null pointer, so a null name becomes an empty one.
    a->name = name != nullptr ? name : "";
    return a;
}

joystick_button_t *joystick_button_new(const char *name)
{
    joystick_button_t *b = new joystick_button_t;
    b->name = name != nullptr ? name : "";
    return b;
}

joystick_hat_t *joystick_hat_new(const char *name)
{
    joystick_hat_t *h = new joystick_hat_t;
    h->name = name != nullptr ? name : "";
    return h;
}

bool joystick_device_add_axis(joystick_device_t *device, joystick_axis_t *axis)
{
    // After a refusal the axis is already deleted, so the thresholds can be set only past this
    // test.
    if (!add_input(device, device->axes, axis, "axes")) {
        return false;
    }
    // The driver must set minimum and maximum before adding the axis, as the thresholds are worked
    // out here.
    if (axis->minimum == -1 && axis->maximum == 1) {
        axis->digital = true;
        axis->low_threshold = -1;
        axis->high_threshold = 1;
    } else {
        // 64 bits, since a full int range has 2^32 values. The default -32768..32767 has 65536
        // values, so q is 16384 and the thresholds are -16384 and 16384; 0..255 gives 64 and 192.
        int64_t range = (int64_t)axis->maximum - axis->minimum + 1;
        int64_t q = range / 4;
        axis->low_threshold = (int)(axis->minimum + q);
        axis->high_threshold = (int)(axis->minimum + 3 * q);
    }
    return true;
}

bool joystick_device_add_button(joystick_device_t *device, joystick_button_t *button)
{
    return add_input(device, device->buttons, button, "buttons");
}

bool joystick_device_add_hat(joystick_device_t *device, joystick_hat_t *hat)
{
    return add_input(device, device->hats, hat, "hats");
}

bool joystick_device_register(joystick_device_t *d)
{
    // A controller needs a button and either a hat or two axes. A refused one is closed before it
    // is freed, because the callback still receives the device.
    if ((d->axes.size() < 2 && d->hats.empty()) || d->buttons.empty()) {
        if (reg.driver.close != nullptr) {
            reg.driver.close(d);
        }
        free_device(d);
        return false;
    }
    while (!d->name.empty() && (d->name.back() == ' ' || d->name.back() == '\t'
                                || d->name.back() == '\n' || d->name.back() == '\r')) {
        d->name.pop_back();
    }
    if (d->name.size() > 255) {
        d->name.resize(255);
    }
    // Sorting also numbers the inputs; with keep_order the lists and index fields stay as they
    // were. It must precede default_mapping(), which picks inputs by position.
    if (!d->keep_order) {
        sort_inputs(d->axes);
        sort_inputs(d->buttons);
        sort_inputs(d->hats);
    }
    default_mapping(d);
    // Runs after the defaults so that the driver can replace them. The device is not in the list
    // yet and has no number.
    if (reg.driver.customize != nullptr) {
        reg.driver.customize(d);
    }
    // Devices are appended one by one but removed all together, so a number stays valid until
    // joystick_devices_free().
    reg.devices.push_back(d);
    log_message(host_log(), "Registered device \"%s\" [%04x:%04x] (%zu %s, %zu %s, %zu %s)",
                d->name.c_str(), d->vendor, d->product, d->axes.size(),
                plural(d->axes.size(), "axis", "axes"), d->buttons.size(),
                plural(d->buttons.size(), "button", "buttons"), d->hats.size(),
                plural(d->hats.size(), "hat", "hats"));
    return true;
}

joystick_axis_t *joystick_axis_from_code(joystick_device_t *device, uint32_t code)
{
    // When several axes share a code, the first in list order is returned.
    for (joystick_axis_t *a : device->axes) {
        if (a->code == code) {
            return a;
        }
    }
    return nullptr;
}

joystick_button_t *joystick_button_from_code(joystick_device_t *device, uint32_t code)
{
    for (joystick_button_t *b : device->buttons) {
        if (b->code == code) {
            return b;
        }
    }
    return nullptr;
}

joystick_hat_t *joystick_hat_from_code(joystick_device_t *device, uint32_t code)
{
    for (joystick_hat_t *h : device->hats) {
        if (h->code == code) {
            return h;
        }
    }
    return nullptr;
}

joystick_device_t *joystick_device_by_index(int index)
{
    if (index < 0 || (size_t)index >= reg.devices.size()) {
        log_warning(host_log(), "%s(): joystick index out of range (0-%zu)",
                    "joystick_device_by_index", reg.devices.size());
        return nullptr;
    }
    return reg.devices[(size_t)index];
}

int joystick_device_count(void)
{
    return (int)reg.devices.size();
}

bool joystick_device_open(joystick_device_t *device)
{
    // A null device or a driver without an open callback counts as a failed open.
    return device != nullptr && reg.driver.open != nullptr && reg.driver.open(device);
}

void joystick_device_close(joystick_device_t *device)
{
    if (device != nullptr && reg.driver.close != nullptr) {
        reg.driver.close(device);
    }
}

void joystick_ui_reset_device_list(void)
{
    reg.ui_position = 0;
}

// Walks the list by one shared position, so a new walk starts with
// joystick_ui_reset_device_list(). The value is 4 plus the device number: device 2 gives 6. At the
// end it returns null and leaves the value untouched.
const char *joystick_ui_get_next_device_name(int *value)
{
    if (reg.ui_position >= reg.devices.size()) {
        return nullptr;
    }
    *value = 4 + (int)reg.ui_position;
    return reg.devices[reg.ui_position++]->name.c_str();
}

void joystick_devices_free(void)
{
    for (joystick_device_t *d : reg.devices) {
        // Close comes first because the callback needs the device that free_device() destroys.
        // Pointers to devices, their inputs and their names are dead afterwards.
        joystick_device_close(d);
        free_device(d);
    }
    reg.devices.clear();
    reg.ui_position = 0;
}

void joystick_host_poll(void)
{
    if (reg.driver.poll == nullptr) {
        return;
    }
    for (joystick_device_t *d : reg.devices) {
        // A device without a port is not polled.
        if (d->port >= 0) {
            reg.driver.poll(d);
        }
    }
}

// --- events ------------------------------------------------------------------

void joystick_action_execute(const joystick_action_t *a, int port, int pressed)
{
    // Joystick lines and UI actions need a valid port; an emulated key is set even for port -1.
    bool assigned = port >= 0 && port < JOYSTICK_NUM_PORTS;
    switch (a->kind) {
    case JOY_ACTION_JOYSTICK:
        if (assigned) {
            if (pressed) {
                joystick_host_input_press(port, a->pins);
            } else {
                joystick_host_input_release(port, a->pins);
            }
        }
        break;
    case JOY_ACTION_KEYBOARD:
        keyboard_set_matrix_key(a->row, a->column, pressed);
        break;
    case JOY_ACTION_UI_ACTIVATE:
        if (assigned && pressed) {
            ui_trigger_settings_dialog();
        }
        break;
    case JOY_ACTION_UI_FUNCTION:
        if (assigned && pressed && a->action_id > 0) {
            ui_action_trigger(a->action_id);
        }
        break;
    // The map and pot kinds do nothing here; pots are fed from joystick_axis_value_event().
    default:
        break;
    }
}

void joystick_axis_value_event(joystick_axis_t *axis, int value)
{
    int v = value;
    int dir;
    if (axis->digital) {
        int test = axis->inverted ? -v : v;
        dir = test < 0 ? -1 : (v != 0 ? 1 : 0);
    } else {
        if (axis->inverted) {
            uint32_t span = (uint32_t)axis->maximum - (uint32_t)axis->minimum + 1u;
            uint32_t half = span == 0 ? 0x7fffffffu : span >> 1;
            v = (int)((uint32_t)axis->maximum - ((uint32_t)v + half));
        }
        // A value equal to a threshold counts as deflected: with 16384 as the high one, 16384
        // gives 1 and 16383 gives 0.
        dir = v <= axis->low_threshold ? -1 : (v >= axis->high_threshold ? 1 : 0);
    }
    joystick_device_t *d = axis->device;
    // Comes before the direction test, since a pot must follow movements that stay between the
    // thresholds. On a 0..1023 axis, 512 gives 512 * 255 / 1023 = 127. An empty range gives 0x80.
    if (axis->pot_mapping != 0 && d != nullptr) {
        int64_t span = (int64_t)axis->maximum - axis->minimum;
        int64_t pos = (int64_t)v - axis->minimum;
        int pot = span > 0 ? (int)std::clamp<int64_t>(pos * 255 / span, 0, 255) : 0x80;
        joystick_set_axis_pot_value(device_number(d), axis->index, (uint8_t)pot);
    }
    // Without this, every report of a held axis would run its press action again.
    if (dir == axis->direction) {
        return;
    }
    int port = d != nullptr ? d->port : -1;
    // The old direction is released before the new one is pressed. If both drive the same key, the
    // other order would leave it up.
    if (axis->direction == 1) {
        joystick_action_execute(&axis->positive_action, port, 0);
    } else if (axis->direction == -1) {
        joystick_action_execute(&axis->negative_action, port, 0);
    }
    if (dir == 1) {
        joystick_action_execute(&axis->positive_action, port, 1);
    } else if (dir == -1) {
        joystick_action_execute(&axis->negative_action, port, 1);
    }
    axis->direction = dir;
}

void joystick_button_event(joystick_button_t *button, int value)
{
    // A repeated report of the same value runs no action.
    if (value == button->value) {
        return;
    }
    button->value = value;
    int port = button->device != nullptr ? button->device->port : -1;
    joystick_action_execute(&button->action, port, value != 0);
}

void joystick_hat_event(joystick_hat_t *hat, int bits)
{
    int port = hat->device != nullptr ? hat->device->port : -1;
    const joystick_action_t *actions[4] = {&hat->up_action, &hat->down_action, &hat->left_action,
                                           &hat->right_action};
    // Bits 0 to 3 are up, down, left and right, and releases run before presses. Going from 1 to 8
    // releases up, then presses right; from 1 to 9 up stays held and right is pressed.
    for (int i = 0; i < 4; ++i) {
        if ((hat->bits & (1 << i)) && !(bits & (1 << i))) {
            joystick_action_execute(actions[i], port, 0);
        }
    }
    for (int i = 0; i < 4; ++i) {
        if (!(hat->bits & (1 << i)) && (bits & (1 << i))) {
            joystick_action_execute(actions[i], port, 1);
        }
    }
    hat->bits = bits;
}

void joystick_set_axis_pot_value(int device, int axis, uint8_t value)
{
    if (device < 0 || (size_t)device >= reg.devices.size()) {
        return;
    }
    joystick_device_t *d = reg.devices[(size_t)device];
    // Pot values are stored for ports 0 and 1 alone.
    if (d->port < 0 || d->port > 1 || axis < 0 || (size_t)axis >= d->axes.size()) {
        return;
    }
    int mapping = d->axes[(size_t)axis]->pot_mapping;
    // Mapping 1 goes to pot 0 and mapping 2 to pot 1; other values store nothing.
    if (mapping == 1 || mapping == 2) {
        joystick_store_axis_pot(d->port, mapping - 1, value);
    }
}
