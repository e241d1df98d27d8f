// Keyboard matrix: host key events are queued and applied to the latch matrix
// in their order from the "Keyboard" alarm, one event per firing after a
// random delay. Every change stays in the latch for at least one full
// keyboard scan of machine time before the next event is applied, so that a
// press and release the host delivers within a few milliseconds is still seen
// by the KERNAL, and a key typed twice is seen going up in between.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "c64/keyboard/keyboard_deps.h"
#include "c64/keyboard/keyboard_private.h"

log_t keyboard_log = LOG_ERR;
kbd_state_t kbd;

namespace {

constexpr int QUEUE_SIZE = KBD_QUEUE_SIZE;

void matrix_set(uint32_t *rows, uint32_t *cols, int row, int col, int pressed)
{
    if (pressed) {
        rows[row] |= 1u << col;
        cols[col] |= 1u << row;
    } else {
        rows[row] &= ~(1u << col);
        cols[col] &= ~(1u << row);
    }
}

bool is_modifier_position(int row, int col)
{
    return (row == keymap.lshift_row && col == keymap.lshift_col)
           || (row == keymap.rshift_row && col == keymap.rshift_col)
           || (row == keymap.lcbm_row && col == keymap.lcbm_col)
           || (row == keymap.lctrl_row && col == keymap.lctrl_col);
}

void set_modifier_key(int row, int col, bool down)
{
    if (row >= 0 && row < KBD_ROWS && col >= 0 && col < KBD_COLS) {
        matrix_set(kbd.latch.rows, kbd.latch.cols, row, col, down ? 1 : 0);
    }
}

void modifier_flags_recount(void)
{
    uint32_t all = 0;
    for (auto &row : kbd.keyconv_flags) {
        for (uint32_t f : row) {
            all |= f;
        }
    }
    kbd.deshift_needed = (all & KEYBOARD_FLAG_DESHIFT) != 0;
    kbd.vshift_needed = (all & KEYBOARD_FLAG_VSHIFT) != 0;
    kbd.vcbm_needed = (all & KEYBOARD_FLAG_VCBM) != 0;
    kbd.vctrl_needed = (all & KEYBOARD_FLAG_VCTRL) != 0;
    if (kbd.deshift_needed && kbd.vshift_needed) {
        log_warning(keyboard_log, "using deshift + virtual shift at the same time");
        kbd.vshift_needed = 0;
    }
}

// The `pressed` is 1 or 0; returns the entry a host key stands for, or nullptr.
const keyboard_keyconv_t *find_entry(int64_t sym, int mod)
{
    const keyboard_keyconv_t *taken = nullptr;
    for (int i = 0; i < keymap.count; i++) {
        const keyboard_keyconv_t &e = keymap.table[i];
        if (e.sym != sym) {
            continue;
        }
        if ((e.flags & KEYBOARD_FLAG_ALT_MAP) && !kbd.alternative) {
            continue;
        }
        if ((e.flags & KEYBOARD_FLAG_ALTGR) && !(mod & KEYBOARD_MOD_ALTGR)) {
            continue;
        }
        if ((e.flags & KEYBOARD_FLAG_NEEDSCTRL) && !(mod & KEYBOARD_MOD_CTRL)) {
            continue;
        }
        if ((e.flags & KEYBOARD_FLAG_NEEDSSHIFT) && !(mod & (KEYBOARD_MOD_LSHIFT | KEYBOARD_MOD_RSHIFT))) {
            continue;
        }
        taken = &e;
        if (!(e.flags & KEYBOARD_FLAG_ALLOW_OTHER)) {
            break;
        }
    }
    return taken;
}

// The entry a host key stands for when it names a position inside the
// matrix; nullptr without a keymap, an entry or a valid position.
const keyboard_keyconv_t *matrix_entry(int64_t sym, int mod)
{
    if (keymap.table == nullptr || keymap.count == 0) {
        return nullptr;
    }
    const keyboard_keyconv_t *e = find_entry(sym, mod);
    if (e == nullptr || e->row < 0 || e->column < 0 || e->row >= KBD_ROWS || e->column >= KBD_COLS) {
        return nullptr;
    }
    return e;
}

// The flags that make a key press or release the emulated modifiers.
constexpr uint32_t kCombineFlags = KEYBOARD_FLAG_VSHIFT | KEYBOARD_FLAG_DESHIFT
                                   | KEYBOARD_FLAG_VCBM | KEYBOARD_FLAG_VCTRL;

// How long a change of the latch stays before the next queued event: the
// KERNAL reads the keyboard 60 times a second, many programs once a frame,
// and a quarter of 1/60 s more covers the scan itself and a late interrupt.
uint64_t hold_cycles(void)
{
    uint64_t cps = machine_get_cycles_per_second();
    uint64_t cpf = machine_get_cycles_per_frame();
    uint64_t scan = cps / 60 > cpf ? cps / 60 : cpf;
    return scan + cps / 240;
}

// The first clock at which the next queued event may change the latch; after
// the clock went back (a snapshot) it waits at most one hold.
uint64_t next_change_clock(void)
{
    uint64_t latest = maincpu_clock + hold_cycles();
    return kbd.change_held_until < latest ? kbd.change_held_until : latest;
}

void change_made(void)
{
    kbd.change_held_until = maincpu_clock + hold_cycles();
}

uint64_t random_delay(uint64_t divisor)
{
    uint64_t cpf = machine_get_cycles_per_frame();
    uint64_t r = lib_unsigned_rand(1, (unsigned int)(cpf > 0 ? cpf : 1));
    uint64_t t = (maincpu_clock > kbd.key_delay_clock ? maincpu_clock : kbd.key_delay_clock)
                 + r / divisor + 1000;
    uint64_t limit = maincpu_clock + 2 * cpf;
    return t < limit ? t : limit;
}

bool queue_empty(void)
{
    return kbd.queue_head == kbd.queue_tail;
}

bool queue_full(void)
{
    return (kbd.queue_head + 1) % QUEUE_SIZE == kbd.queue_tail;
}

void queue_push(const keyboard_key_event_t &ev)
{
    kbd.queue[kbd.queue_head] = ev;
    kbd.queue_head = (kbd.queue_head + 1) % QUEUE_SIZE;
}

// Sets the alarm for the event at the tail: after the random delay, and not
// before the last change has been held.
void latch_schedule(void)
{
    if (kbd.keyboard_alarm == nullptr) {
        return;
    }
    alarm_unset(kbd.keyboard_alarm);
    int n = std::abs(kbd.queue_head - kbd.queue_tail);
    uint64_t t = random_delay(n == 0 ? 1 : (uint64_t)n);
    uint64_t held = next_change_clock();
    t = t > held ? t : held;
    kbd.key_delay_clock = t;
    alarm_set(kbd.keyboard_alarm, t);
}

void publish_and_record(void)
{
    change_made();
    keyboard_matrix_publish();
    event_record(KBD_EVENT_MATRIX, kbd.published.rows, sizeof kbd.published.rows);
}

// Everything the queued events built up in the latch, released; the
// joysticks are not part of it.
void matrix_clear(void)
{
    memset(&kbd.published, 0, sizeof kbd.published);
    memset(&kbd.latch, 0, sizeof kbd.latch);
    memset(kbd.keyconv_flags, 0, sizeof kbd.keyconv_flags);
    kbd.lshift_down = kbd.rshift_down = kbd.cbm_down = kbd.ctrl_down = 0;
    kbd.deshift_needed = kbd.vshift_needed = kbd.vcbm_needed = kbd.vctrl_needed = 0;
    kbd.modifiers_staged = false;
}

// A key that moves the emulated SHIFT, C= or CTRL (a deshift or virtual
// modifier key) takes two firings: on a press the modifiers change first and
// the key follows, on a release the key goes first and the modifiers follow.
// In one step, a KERNAL scan that reads one of the two rows before the change
// and the other after it would take the key under the wrong modifiers.
// Returns true when this firing changed the latch.
bool stage_modifiers(const keyboard_key_event_t &ev)
{
    const keyboard_keyconv_t *e = matrix_entry(ev.sym, ev.mod);
    if (e == nullptr || !(e->flags & kCombineFlags) || is_modifier_position(e->row, e->column)) {
        return false;
    }
    kbd_latch_t before = kbd.latch;
    if (ev.pressed) {
        kbd.keyconv_flags[e->row][e->column] |= e->flags & kCombineFlags;
        modifier_flags_recount();
        keyboard_modifiers_update();
    } else {
        matrix_set(kbd.latch.rows, kbd.latch.cols, e->row, e->column, 0);
    }
    return memcmp(&before, &kbd.latch, sizeof before) != 0;
}

void latch_handler(uint64_t offset, void *data)
{
    (void)offset;
    (void)data;
    alarm_unset(kbd.keyboard_alarm);
    if (queue_empty()) {
        return;
    }
    const keyboard_key_event_t ev = kbd.queue[kbd.queue_tail];
    if (ev.pressed != KBD_QUEUED_CLEAR && !kbd.modifiers_staged && stage_modifiers(ev)) {
        kbd.modifiers_staged = true;
        publish_and_record();
        latch_schedule();
        return;
    }
    kbd.modifiers_staged = false;
    int old_tail = kbd.queue_tail;
    kbd.queue_tail = (kbd.queue_tail + 1) % QUEUE_SIZE;

    if (ev.pressed == KBD_QUEUED_CLEAR) {
        matrix_clear();
    } else {
        // A press of the same key under other modifiers is released first;
        // nothing before a clear is still down.
        for (int i = (old_tail + QUEUE_SIZE - 1) % QUEUE_SIZE;
             i != kbd.queue_head && kbd.queue[i].pressed != KBD_QUEUED_CLEAR;
             i = (i + QUEUE_SIZE - 1) % QUEUE_SIZE) {
            const keyboard_key_event_t &earlier = kbd.queue[i];
            if (earlier.pressed == 1 && (int32_t)earlier.sym == (int32_t)ev.sym) {
                keyboard_key_apply(ev.sym, earlier.mod & ~ev.mod, 0);
                break;
            }
        }
        keyboard_key_apply(ev.sym, ev.mod, ev.pressed);
    }
    publish_and_record();
    if (!queue_empty()) {
        latch_schedule();
    }
}

// Whether a clear queued after this waiting event leaves the machine with
// nothing to see of it: another clear, or a key that moves only SHIFT, C= or
// CTRL, or no position at all (the modifiers that go with a hotkey).
bool superseded_by_clear(const keyboard_key_event_t &ev)
{
    if (ev.pressed == KBD_QUEUED_CLEAR) {
        return true;
    }
    const keyboard_keyconv_t *e = matrix_entry(ev.sym, ev.mod);
    return e == nullptr || is_modifier_position(e->row, e->column);
}

// Drops the newest waiting events that a clear about to be queued
// supersedes, down to the newest typed key. Every hotkey and every focus
// change queues a clear after the modifiers pressed with it; while the
// machine stands still (paused, advanced a frame at a time) these would pile
// up, each held for a scan, and hold back the keys typed after them.
void drop_superseded(void)
{
    while (!queue_empty()) {
        int newest = (kbd.queue_head + QUEUE_SIZE - 1) % QUEUE_SIZE;
        if (!superseded_by_clear(kbd.queue[newest])
            || (newest == kbd.queue_tail && kbd.modifiers_staged)) {
            return;
        }
        kbd.queue_head = newest;
    }
}

// The alarm is set from the first event that enters an empty queue until the
// queue is empty again; a later event waits its turn and does not move it.
void queue_event(const keyboard_key_event_t &ev)
{
    if (!queue_full()) {
        queue_push(ev);
    }
    if (kbd.keyboard_alarm != nullptr && kbd.keyboard_alarm->table_index < 0) {
        latch_schedule();
    }
}

void keypad_or_joystick_or_queue(int64_t sym, int mod, int pressed)
{
    if (kbd.joy_keypad_callback != nullptr) {
        for (int n = 0; n < KBD_JOY_KEYPAD_NUMKEYS; n++) {
            if (keymap.joy_keypad[n] == sym) {
                kbd.joy_keypad_callback(n / 5, n % 5, pressed);
                return;
            }
        }
    }
    for (int port = 1; port <= 11; port++) {
        char name[16];
        snprintf(name, sizeof name, "JoyDevice%d", port);
        int device = 0;
        if (!resources_exists(name) || resources_get_int(name, &device) < 0 || device < 1
            || device > 3) {
            continue;
        }
        int taken = pressed ? joystick_keyset_press((int)sym, device - 1, port - 1)
                            : joystick_keyset_release((int)sym, device - 1, port - 1);
        if (taken) {
            return;
        }
    }
    if (sym == kbd.last_sym && mod == kbd.last_mod && pressed == kbd.last_pressed) {
        return;  // host auto-repeat
    }
    if (!queue_full()) {
        kbd.last_sym = sym;
        kbd.last_mod = mod;
        kbd.last_pressed = pressed;
    }
    queue_event(keyboard_key_event_t{sym, mod, pressed});
}

void key_event(int64_t sym, int mod, int pressed)
{
    if (event_playback_active()) {
        return;
    }
    if (keyboard_custom_key_check(sym, pressed)) {
        return;
    }
    keypad_or_joystick_or_queue(sym, mod, pressed);
}

}  // namespace

void keyboard_matrix_publish(void)
{
    if (network_connected()) {
        memcpy(kbd.published.rows, kbd.network.rows, sizeof kbd.published.rows);
        memcpy(kbd.published.cols, kbd.network.cols, sizeof kbd.published.cols);
    } else {
        memcpy(kbd.published.rows, kbd.latch.rows, sizeof kbd.published.rows);
        memcpy(kbd.published.cols, kbd.latch.cols, sizeof kbd.published.cols);
    }
    if (kbd.machine_callback != nullptr) {
        kbd.machine_callback(&kbd.published);
    }
}

void keyboard_modifiers_update(void)
{
    if (keymap.lshift_row >= 0) {
        bool down = (kbd.lshift_down && !kbd.deshift_needed)
                    || (kbd.vshift_needed && keymap.vshift == KEY_LSHIFT
                        && !(keymap.rshift_row >= 0 && kbd.rshift_down))
                    || (kbd.latch.shiftlock && keymap.shiftl == KEY_LSHIFT);
        set_modifier_key(keymap.lshift_row, keymap.lshift_col, down);
    }
    if (keymap.rshift_row >= 0) {
        bool down = (kbd.rshift_down && !kbd.deshift_needed)
                    || (kbd.vshift_needed && keymap.vshift == KEY_RSHIFT
                        && !(keymap.lshift_row >= 0 && kbd.lshift_down))
                    || (kbd.latch.shiftlock && keymap.shiftl == KEY_RSHIFT);
        set_modifier_key(keymap.rshift_row, keymap.rshift_col, down);
    }
    if (keymap.lcbm_row >= 0) {
        bool down = kbd.cbm_down || (kbd.vcbm_needed && keymap.vcbm == KEY_LCBM);
        set_modifier_key(keymap.lcbm_row, keymap.lcbm_col, down);
    }
    if (keymap.lctrl_row >= 0) {
        bool down = kbd.ctrl_down || (kbd.vctrl_needed && keymap.vctrl == KEY_LCTRL);
        set_modifier_key(keymap.lctrl_row, keymap.lctrl_col, down);
    }
}

void keyboard_key_apply(int64_t sym, int mod, int pressed)
{
    const keyboard_keyconv_t *e = matrix_entry(sym, mod);
    if (e == nullptr) {
        return;
    }
    int row = e->row;
    int col = e->column;
    uint32_t flags = e->flags;
    if (pressed) {
        if (flags & KEYBOARD_FLAG_LSHIFT) {
            kbd.lshift_down = 1;
        }
        if (flags & KEYBOARD_FLAG_RSHIFT) {
            kbd.rshift_down = 1;
        }
        if (flags & KEYBOARD_FLAG_SHIFTLOCK) {
            kbd.latch.shiftlock ^= 1;
        }
        if ((flags & KEYBOARD_FLAG_LCBM) && keymap.lcbm_row >= 0) {
            kbd.cbm_down = 1;
        }
        if ((flags & KEYBOARD_FLAG_LCTRL) && keymap.lctrl_row >= 0) {
            kbd.ctrl_down = 1;
        }
        kbd.keyconv_flags[row][col] |= (flags & kCombineFlags) | KBD_FLAG_HELD;
        modifier_flags_recount();
        keyboard_modifiers_update();
    } else {
        if (flags & KEYBOARD_FLAG_LSHIFT) {
            kbd.lshift_down = 0;
        }
        if (flags & KEYBOARD_FLAG_RSHIFT) {
            kbd.rshift_down = 0;
        }
        bool held_by_lock = kbd.latch.shiftlock
                            && (((flags & KEYBOARD_FLAG_LSHIFT) && keymap.shiftl == KEY_LSHIFT)
                                || ((flags & KEYBOARD_FLAG_RSHIFT) && keymap.shiftl == KEY_RSHIFT));
        if ((flags & KEYBOARD_FLAG_SHIFTLOCK) && kbd.latch.shiftlock) {
            return;
        }
        if ((flags & KEYBOARD_FLAG_LCBM) && keymap.lcbm_row >= 0) {
            kbd.cbm_down = 0;
        }
        if ((flags & KEYBOARD_FLAG_LCTRL) && keymap.lctrl_row >= 0) {
            kbd.ctrl_down = 0;
        }
        kbd.keyconv_flags[row][col] &= ~flags & ~(KBD_FLAG_HELD | kCombineFlags);
        modifier_flags_recount();
        keyboard_modifiers_update();
        if (held_by_lock) {
            return;
        }
    }
    if (!is_modifier_position(row, col)) {
        matrix_set(kbd.latch.rows, kbd.latch.cols, row, col, pressed);
    }
    if (network_connected()) {
        network_event_record(KBD_EVENT_MATRIX, kbd.latch.rows, sizeof kbd.latch.rows);
    }
}

void keyboard_alarms_init(void)
{
    kbd.keyboard_alarm = nullptr;
    kbd.restore_alarm = nullptr;
    if (maincpu_alarm_context == nullptr) {
        return;
    }
    kbd.keyboard_alarm = alarm_new(maincpu_alarm_context, "Keyboard", latch_handler, nullptr);
    keyboard_restore_alarm_init();
}

uint64_t keyboard_delay_clock(uint64_t divisor)
{
    return random_delay(divisor);
}

void keyboard_key_pressed(int64_t key, int mod)
{
    key_event(key, mod, 1);
}

void keyboard_key_released(int64_t key, int mod)
{
    key_event(key, mod, 0);
}

void keyboard_set_matrix_key(int row, int column, int pressed)
{
    if (row >= 0) {
        if (row >= KBD_ROWS || column < 0 || column >= KBD_COLS) {
            return;
        }
        matrix_set(kbd.latch.rows, kbd.latch.cols, row, column, pressed ? 1 : 0);
        kbd.key_delay_clock = random_delay(2);
        keyboard_matrix_publish();
        return;
    }
    int64_t sym = -1;
    if (row == -3 && column == 0) {
        sym = keymap.restore_1;
    } else if (row == -3 && column == 1) {
        sym = keymap.restore_2;
    } else if (row == -4 && column == 0) {
        sym = keymap.key_4080;
    } else if (row == -4 && column == 1) {
        sym = keymap.key_caps;
    } else if (row == -5 && column >= 0 && column < KBD_JOY_KEYPAD_NUMKEYS) {
        sym = keymap.joy_keypad[column];
    } else {
        return;
    }
    key_event(sym, 0, pressed ? 1 : 0);
}

void keyboard_clear_all(void)
{
    matrix_clear();
    joystick_clear_all();
    joystick_clear_keysets();
}

void keyboard_key_clear(void)
{
    if (event_playback_active()) {
        return;
    }
    if (network_connected()) {
        network_event_record(KBD_EVENT_CLEAR, nullptr, 0);
        return;
    }
    // A key queued before the clear must not come down after it: while
    // events wait (or the last change has not been held yet), the matrix is
    // cleared in its turn. A full queue is dropped and cleared at once.
    joystick_clear_all();
    joystick_clear_keysets();
    kbd.last_sym = -1;
    kbd.last_mod = -1;
    kbd.last_pressed = -1;
    drop_superseded();
    bool now = queue_full() || (queue_empty() && maincpu_clock >= next_change_clock());
    if (now || kbd.keyboard_alarm == nullptr) {
        kbd.queue_tail = kbd.queue_head;
        if (kbd.keyboard_alarm != nullptr) {
            alarm_unset(kbd.keyboard_alarm);
        }
        matrix_clear();
        change_made();
        return;
    }
    queue_event(keyboard_key_event_t{-1, 0, KBD_QUEUED_CLEAR});
}

void keyboard_clear_keymatrix(void)
{
    memset(&kbd.published, 0, sizeof kbd.published);
    memset(&kbd.latch, 0, sizeof kbd.latch);
}

int keyboard_get_shiftlock(void)
{
    return kbd.latch.shiftlock;
}

void keyboard_set_shiftlock(int state)
{
    if (!keymap.shiftlock_defined) {
        return;
    }
    kbd.latch.shiftlock = state ? 1 : 0;
    keyboard_modifiers_update();
    keyboard_matrix_publish();
}

void keyboard_alternative_set(int alternative)
{
    kbd.alternative = alternative;
}

const keyboard_matrix_t *keyboard_get_published_matrix(void)
{
    return &kbd.published;
}

void keyboard_register_machine(void (*callback)(const keyboard_matrix_t *matrix))
{
    kbd.machine_callback = callback;
}

void keyboard_register_joy_keypad(void (*callback)(int row, int column, int pressed))
{
    kbd.joy_keypad_callback = callback;
}

void keyboard_keymap_changed(void)
{
}
