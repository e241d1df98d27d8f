// The custom toggle keys and the RESTORE key. RESTORE is not in the matrix:
// a press is applied after a random delay through the "Restore" alarm and
// gives one NMI edge; a release that comes first cancels it.
#include <cstring>

#include "c64/keyboard/keyboard_deps.h"
#include "c64/keyboard/keyboard_private.h"

namespace {

// Turns host keys into custom toggle states, and the two RESTORE slots into delayed level changes.
// A matching key updates its slot's state and calls the slot's handler, which records a network
// event when connected and otherwise arms the restore alarm. When the alarm fires, it applies the
// level to the machine and records it. Both RESTORE slots share one set of level and pending
// flags, and a local press has no effect until keyboard_restore_alarm_init has created the alarm.
struct keyboard_custom_key_t {
    const char *name;
    int (*func)(int state);
    int id;
    int last_pressed;
    int state;
    // Points at the live key definition, so a changed keymap takes effect without registering
    // again.
    int64_t *keysym;
    uint32_t *keyflags;
};

keyboard_custom_key_t custom_keys[KBD_CUSTOM_NUM] = {
    {"NONE", nullptr, 0, 0, 0, nullptr, nullptr},
    {"RESTORE1", nullptr, 1, 0, 0, nullptr, nullptr},
    {"RESTORE2", nullptr, 2, 0, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, nullptr, nullptr},
};

// 1 from a local press until the alarm has applied it or a release has cancelled it.
int restore_level = 0;
int restore_release_pending = 0;
int restore_down = 0;
int32_t restore_sent = 0;
// Last state given to each RESTORE handler; -1 lets the first call through whatever its state.
int restore_last[2] = {-1, -1};

int restore_source = -1;
int keyboard_present = 1;

// A larger divisor shrinks the random part of the delay: 16 leaves a sixteenth of what 1 gives.
// Storing the result in key_delay_clock makes the next delay count from it, within the two-frame
// cap.
void restore_alarm_set(uint64_t divisor)
{
    if (kbd.restore_alarm == nullptr) {
        return;
    }
    uint64_t t = keyboard_delay_clock(divisor);
    kbd.key_delay_clock = t;
    alarm_set(kbd.restore_alarm, t);
}

void keyboard_restore_pressed(void)
{
    restore_sent = 1;
    if (network_connected()) {
        // While connected, only the event is sent; the local alarm is not armed.
        network_event_record(KBD_EVENT_RESTORE, &restore_sent, sizeof restore_sent);
    } else if (!restore_down) {
        restore_level = 1;
        restore_release_pending = 0;
        restore_alarm_set(1);
    }
    restore_down = 1;
}

void keyboard_restore_released(void)
{
    restore_sent = 0;
    if (network_connected()) {
        network_event_record(KBD_EVENT_RESTORE, &restore_sent, sizeof restore_sent);
    } else if (restore_down) {
        if (restore_level == 1) {
            // the press has not been applied yet: cancel it
            restore_release_pending = 1;
            restore_level = 0;
            restore_alarm_set(16);
        } else {
            restore_alarm_set(1);
        }
    }
    restore_down = 0;
}

// Drops repeats of the same state for each key separately. The return value becomes the slot's
// stored state.
int restore_handler(int which, int state)
{
    if (state == restore_last[which]) {
        return state;
    }
    restore_last[which] = state;
    if (state) {
        keyboard_restore_pressed();
        return 1;
    }
    keyboard_restore_released();
    return 0;
}

int restore1_handler(int state)
{
    return restore_handler(0, state);
}

int restore2_handler(int state)
{
    return restore_handler(1, state);
}

void restore_alarm_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    // Must come before the code below, which may arm the alarm again.
    alarm_unset(kbd.restore_alarm);
    int32_t level = restore_level;
    machine_set_restore_key(level);
    event_record(KBD_EVENT_RESTORE, &level, sizeof level);
    // A held key fires twice: first with level 1, then, after this rearming, with level 0, so the
    // press ends even if the key stays down. A cancelled press fires with level 0 both times.
    if (restore_level == 1 && !restore_release_pending) {
        restore_level = 0;
        restore_alarm_set(1);
    } else if (restore_release_pending) {
        restore_level = 0;
        restore_release_pending = 0;
        restore_alarm_set(16);
    }
    restore_release_pending = 0;
}

bool usable(const keyboard_custom_key_t &k)
{
    return k.keysym != nullptr && k.keyflags != nullptr && k.func != nullptr;
}

// On the C64 the light pen input shares a CIA1 port line with the keyboard and a joystick port, so
// a change in either calls for a new check.
void c64keyboard_matrix_changed(const keyboard_matrix_t *matrix)
{
    (void)matrix;
    cia1_check_lightpen();
}

void c64keyboard_joystick_changed(void)
{
    cia1_check_lightpen();
}

}  // namespace

// Returns true when a custom key takes the event. The first usable slot with this sym wins, so a
// later slot with the same sym is not reached.
bool keyboard_custom_key_check(int64_t sym, int pressed)
{
    for (auto &k : custom_keys) {
        if (!usable(k) || *k.keysym != sym) {
            continue;
        }
        int new_state;
        if (*k.keyflags & KEYBOARD_FLAG_NO_TOGGLE) {
            new_state = pressed;
        } else {
            // Flips only on a new press: press gives 0 to 1, release keeps 1, the next press gives
            // 0. A repeated press while the key is down changes nothing.
            new_state = k.state ^ ((pressed != 0 && pressed != k.last_pressed) ? 1 : 0);
        }
        k.last_pressed = pressed;
        if (new_state != k.state) {
            k.state = new_state;
            log_message(keyboard_log, "%s %s: now %s", k.name, pressed ? "down" : " up ",
                        new_state ? "locked" : "released");
            // The handler has the last word on the state that is kept.
            k.state = k.func(k.state);
        }
        return true;
    }
    return false;
}

void keyboard_custom_keys_init(void)
{
    keyboard_custom_key_register(KBD_CUSTOM_RESTORE1, restore1_handler, "RESTORE1",
                                 &keymap.restore_1, &keymap.restore_1_flags);
    keyboard_custom_key_register(KBD_CUSTOM_RESTORE2, restore2_handler, "RESTORE2",
                                 &keymap.restore_2, &keymap.restore_2_flags);
}

void keyboard_restore_alarm_init(void)
{
    kbd.restore_alarm = alarm_new(maincpu_alarm_context, "Restore", restore_alarm_handler, nullptr);
    restore_level = 0;
    restore_release_pending = 0;
    restore_down = 0;
    restore_last[0] = restore_last[1] = -1;
    for (auto &k : custom_keys) {
        k.last_pressed = 0;
        k.state = 0;
    }
}

// The name and both pointers are stored as given, so what they point to must outlive the slot's
// use. The slot's current state is not reset.
void keyboard_custom_key_register(int slot, int (*handler)(int state), const char *name,
                                  int64_t *keysym, uint32_t *keyflags)
{
    if (slot < 0 || slot >= KBD_CUSTOM_NUM) {
        return;
    }
    keyboard_custom_key_t &k = custom_keys[slot];
    k.func = handler;
    k.name = name;
    k.keysym = keysym;
    k.keyflags = keyflags;
}

int keyboard_custom_key_get(int slot)
{
    return (slot >= 0 && slot < KBD_CUSTOM_NUM) ? custom_keys[slot].state : 0;
}

// Works without a key definition and leaves last_pressed alone, so the next key press still counts
// as new.
void keyboard_custom_key_toggle(int slot)
{
    if (slot < 0 || slot >= KBD_CUSTOM_NUM) {
        return;
    }
    keyboard_custom_key_t &k = custom_keys[slot];
    k.state = !k.state;
    if (k.func != nullptr) {
        k.state = k.func(k.state);
    }
}

void keyboard_custom_key_set(int slot, int state)
{
    if (slot < 0 || slot >= KBD_CUSTOM_NUM) {
        return;
    }
    keyboard_custom_key_t &k = custom_keys[slot];
    k.state = k.func != nullptr ? k.func(state) : state;
}

// data must hold a 32-bit level, as the alarm handler records it. It is applied at once, without
// another random delay.
void keyboard_restore_event_playback(uint64_t offset, void *data)
{
    (void)offset;
    int32_t level = 0;
    memcpy(&level, data, sizeof level);
    machine_set_restore_key(level);
}

void c64keyboard_init(void)
{
    restore_source = interrupt_source_new(maincpu_int_status, "RestoreKEY");
    keyboard_register_machine(c64keyboard_matrix_changed);
    joystick_set_latch_hook(c64keyboard_joystick_changed);
}

// NMI is edge triggered, so the line is raised and dropped at the same clock; left raised, it
// would give no edge for the next press. Level 0 does nothing.
void c64keyboard_restore_key(int level)
{
    if (level == 0 || maincpu_int_status == nullptr) {
        return;
    }
    interrupt_set_nmi(maincpu_int_status, restore_source, 1, maincpu_clock);
    interrupt_set_nmi(maincpu_int_status, restore_source, 0, maincpu_clock);
}

void c64keyboard_set_present(int flag)
{
    keyboard_present = flag ? 1 : 0;
}

int c64keyboard_is_present(void)
{
    return keyboard_present;
}
