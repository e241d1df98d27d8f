// What a mapping page shows and edits: which input of a host device drives
// given joystick pins or a pot, which input opens the settings or maps, and
// clearing mappings.  The texts share one buffer: each call overwrites the
// previous text.
#include <cstdio>

#include "ports/joyport/joystick_host.h"

namespace {

// Shared by describe and the pot lookup, so a caller that needs two texts at once must copy the
// first. The longest form, such as "J0, Ax3, I1", fits in 50 bytes even with the widest int
// values.
char text[50];

// Outcome of one or more scans. The fields after count describe the first hit and mean nothing
// while count is 0; later hits raise the count alone.
struct match_t {
    int count = 0;
    const char *kind = nullptr;  // "Ax", "Ht", "Bt"
    int input = 0;
    int sub = -1;                // direction, -1 for a button
    int device = 0;
};

void consider(match_t &m, bool hit, int device, const char *kind, int input, int sub)
{
    if (hit) {
        if (++m.count == 1) {
            m.kind = kind;
            m.input = input;
            m.sub = sub;
            m.device = device;
        }
    }
}

// Offers each action of one device to pred. An axis passes sub 0 for positive and 1 for negative,
// a hat 0 to 3 for up, down, left and right. The match is not reset here, so several devices can
// be gathered into one.
template <class Pred>
void scan(const joystick_device_t *d, int device, match_t &m, Pred pred)
{
    for (size_t k = 0; k < d->axes.size(); ++k) {
        consider(m, pred(d->axes[k]->positive_action), device, "Ax", (int)k, 0);
        consider(m, pred(d->axes[k]->negative_action), device, "Ax", (int)k, 1);
    }
    for (size_t k = 0; k < d->buttons.size(); ++k) {
        consider(m, pred(d->buttons[k]->action), device, "Bt", (int)k, -1);
    }
    for (size_t k = 0; k < d->hats.size(); ++k) {
        const joystick_hat_t *h = d->hats[k];
        const joystick_action_t *dirs[4] = {&h->up_action, &h->down_action, &h->left_action,
                                            &h->right_action};
        for (int i = 0; i < 4; ++i) {
            consider(m, pred(*dirs[i]), device, "Ht", (int)k, i);
        }
    }
}

// Null means no hit, and several hits give a fixed word instead of the buffer. A single hit on
// device 1, hat 0, left gives "J1, Ht0, I2", or "Ht0, I2" without the device.
const char *describe(const match_t &m, bool with_device)
{
    if (m.count == 0) {
        return nullptr;
    }
    if (m.count > 1) {
        return "Multiple";
    }
    if (with_device) {
        if (m.sub < 0) {
            snprintf(text, sizeof text, "J%d, %s%d", m.device, m.kind, m.input);
        } else {
            snprintf(text, sizeof text, "J%d, %s%d, %s%d", m.device, m.kind, m.input, "I", m.sub);
        }
    } else if (m.sub < 0) {
        snprintf(text, sizeof text, "%s%d", m.kind, m.input);
    } else {
        snprintf(text, sizeof text, "%s%d, %s%d", m.kind, m.input, "I", m.sub);
    }
    return text;
}

// Resetting the kind is enough for the lookups above and below, which test it before pins; the old
// pins value stays behind.
void clear_action(joystick_action_t &a)
{
    a.kind = JOY_ACTION_NONE;
}

}  // namespace

// The pin mask must match exactly: an action with pins 0x05 is not found when asked for 0x01.
const char *joystick_get_joystick_mapping_string(const joystick_device_t *d, uint16_t pins)
{
    match_t m;
    scan(d, 0, m, [pins](const joystick_action_t &a) {
        return a.kind == JOY_ACTION_JOYSTICK && a.pins == pins;
    });
    return describe(m, false);
}

// An axis stores pot + 1 so that 0 can mean unmapped: pot 1 is looked up as 2. When several axes
// drive the pot, the last one is named rather than "Multiple".
const char *joystick_get_pot_mapping_string(const joystick_device_t *d, int pot)
{
    int found = -1;
    for (size_t k = 0; k < d->axes.size(); ++k) {
        if (d->axes[k]->pot_mapping == pot + 1) {
            found = (int)k;
        }
    }
    if (found < 0) {
        return nullptr;
    }
    snprintf(text, sizeof text, "Ax%d", found);
    return text;
}

// One match collects the hits of all devices, so a mapping on device 0 and another on device 1
// count as "Multiple".
const char *joystick_get_extra_mapping_string(int which)
{
    int kind = which == 0 ? JOY_ACTION_UI_ACTIVATE : JOY_ACTION_MAP;
    match_t m;
    for (int i = 0; i < joystick_device_count(); ++i) {
        scan(joystick_device_by_index(i), i, m,
             [kind](const joystick_action_t &a) { return a.kind == kind; });
    }
    return describe(m, true);
}

// An axis out of range is ignored. Other axes already on this pot keep it; clear the pot first if
// one axis alone is to drive it.
void joystick_set_axis_pot_mapping(joystick_device_t *d, int axis, int pot)
{
    if (axis >= 0 && (size_t)axis < d->axes.size()) {
        d->axes[(size_t)axis]->pot_mapping = pot + 1;
    }
}

void joystick_clear_axis_pot_mapping(joystick_device_t *d, int pot)
{
    for (joystick_axis_t *a : d->axes) {
        if (a->pot_mapping == pot + 1) {
            a->pot_mapping = 0;
        }
    }
}

// Uses the same exact test as joystick_get_joystick_mapping_string, which therefore finds nothing
// for these pins afterwards.
void joystick_clear_pin_mapping(joystick_device_t *d, uint16_t pins)
{
    auto clear = [pins](joystick_action_t &a) {
        if (a.kind == JOY_ACTION_JOYSTICK && a.pins == pins) {
            a.kind = JOY_ACTION_NONE;
            a.pins = 0;
        }
    };
    for (joystick_axis_t *a : d->axes) {
        clear(a->positive_action);
        clear(a->negative_action);
    }
    for (joystick_button_t *b : d->buttons) {
        clear(b->action);
    }
    for (joystick_hat_t *h : d->hats) {
        clear(h->up_action);
        clear(h->down_action);
        clear(h->left_action);
        clear(h->right_action);
    }
}

void joystick_axis_clear_mappings(joystick_axis_t *axis)
{
    clear_action(axis->positive_action);
    clear_action(axis->negative_action);
    axis->pot_mapping = 0;
}

void joystick_button_clear_mapping(joystick_button_t *button)
{
    clear_action(button->action);
}

void joystick_hat_clear_mappings(joystick_hat_t *hat)
{
    clear_action(hat->up_action);
    clear_action(hat->down_action);
    clear_action(hat->left_action);
    clear_action(hat->right_action);
}

void joystick_device_clear_mappings(joystick_device_t *d)
{
    for (joystick_axis_t *a : d->axes) {
        joystick_axis_clear_mappings(a);
    }
    for (joystick_button_t *b : d->buttons) {
        joystick_button_clear_mapping(b);
    }
    for (joystick_hat_t *h : d->hats) {
        joystick_hat_clear_mappings(h);
    }
}
