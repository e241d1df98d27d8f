// State shared by the keyboard matrix (keyboard*.cpp) and the keymap files
// (keymap*.cpp). Private to those files.
#pragma once

#include <cstdint>

#include "c64/keyboard/keyboard.h"
#include "framework/core/log.h"

#define KBD_ROWS 16
#define KBD_COLS 8

// Modifier keys of the emulated keyboard.
#define KEY_NONE   0
#define KEY_RSHIFT 1
#define KEY_LSHIFT 2
#define KEY_LCBM   3
#define KEY_LCTRL  4

#define KBD_JOY_KEYPAD_NUMKEYS 20
#define KBD_JOY_KEYSET_NUMKEYS 16

// The keymap: table and the definitions beside it.
struct keymap_state_t {
    keyboard_keyconv_t *table;   // keymap_count entries, then one with sym 0
    int count;
    int size;                    // capacity (the array holds size + 1 entries)

    int lshift_row, lshift_col;
    int rshift_row, rshift_col;
    int lcbm_row, lcbm_col;
    int lctrl_row, lctrl_col;
    int vshift, shiftl, vcbm, vctrl;
    int shiftlock_defined;

    int64_t restore_1, restore_2;
    uint32_t restore_1_flags, restore_2_flags;
    int64_t key_4080, key_caps;
    uint32_t key_4080_flags, key_caps_flags;
    int64_t joy_keypad[KBD_JOY_KEYPAD_NUMKEYS];
};

extern keymap_state_t keymap;
extern log_t keyboard_log;
extern log_t keymap_log;

// Table handling (keymap_table.cpp).
keyboard_keyconv_t *keymap_table_new(int *size_return);
void keymap_table_free(void);
void keymap_clear_definitions(void);
void keymap_clear_table(keymap_state_t *state);
int keymap_table_set(keymap_state_t *state, int64_t sym, int row, int column, uint32_t flags);
int keymap_table_remove(keymap_state_t *state, int64_t sym);

// Parsing into a given state (keymap_parse.cpp).
int keymap_parse_into(keymap_state_t *state, const char *name, int included, int depth);

// The joystick layer's key sets A (set 1) and B (set 2), direction 0-15.
int64_t keymap_joykey_get(int set, int direction);
void keymap_joykey_set(int set, int direction, int64_t sym);

// The keyboard side, for the keymap loader.
void keyboard_keymap_changed(void);
