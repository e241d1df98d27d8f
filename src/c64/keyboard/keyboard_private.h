// State of the keyboard matrix module. Private to keyboard*.cpp.
#pragma once

#include <cstdint>

#include "c64/keyboard/keyboard_internal.h"

struct alarm_s;

// Room for 255 events: at one event per hold a burst of quick typing waits
// here until the machine has seen every key.
#define KBD_QUEUE_SIZE 256
#define KBD_FLAG_HELD 0x40000000u   // the position is held by a mapped key

// Event record types.
#define KBD_EVENT_MATRIX  1
#define KBD_EVENT_RESTORE 2
#define KBD_EVENT_CLEAR   15

// The `pressed` of a queued event: 1 press, 0 release, or this for a clear
// of every key.
#define KBD_QUEUED_CLEAR (-1)

struct keyboard_key_event_t {
    int64_t sym;
    int32_t mod;
    int32_t pressed;
};

struct kbd_latch_t {
    uint32_t rows[KBD_ROWS];
    uint32_t cols[KBD_COLS];
    int32_t shiftlock;
};

struct kbd_state_t {
    keyboard_matrix_t published;
    kbd_latch_t latch;
    keyboard_matrix_t network;
    uint32_t keyconv_flags[KBD_ROWS][KBD_COLS];

    uint8_t lshift_down, rshift_down, cbm_down, ctrl_down;
    int32_t deshift_needed, vshift_needed, vcbm_needed, vctrl_needed;

    keyboard_key_event_t queue[KBD_QUEUE_SIZE];
    int queue_head, queue_tail;
    int64_t last_sym;
    int32_t last_mod, last_pressed;
    uint64_t key_delay_clock;
    // The last change a queued event made stays in the latch until this clock.
    uint64_t change_held_until;
    // The event at the tail has had its first half applied (a modifier key's
    // modifiers on a press, its key on a release); the rest follows at the
    // next firing.
    bool modifiers_staged;

    struct alarm_s *keyboard_alarm;
    struct alarm_s *restore_alarm;

    int alternative;
    bool clear_pending;
    void (*machine_callback)(const keyboard_matrix_t *matrix);
    void (*joy_keypad_callback)(int row, int column, int pressed);
};

extern kbd_state_t kbd;

// keyboard.cpp
void keyboard_matrix_publish(void);
void keyboard_modifiers_update(void);
void keyboard_key_apply(int64_t sym, int mod, int pressed);
void keyboard_clear_all(void);
void keyboard_alarms_init(void);
// min (max (clock, key delay clock) + r / divisor + 1000, clock + 2 frames).
uint64_t keyboard_delay_clock(uint64_t divisor);

// keyboard_restore.cpp
bool keyboard_custom_key_check(int64_t sym, int pressed);
void keyboard_custom_keys_init(void);
void keyboard_restore_alarm_init(void);
