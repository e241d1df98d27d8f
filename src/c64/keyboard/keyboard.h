// The 64's keyboard: the 8x8 key matrix that CIA1 scans, fed from host keys
// through a keymap, the RESTORE key (NMI), shift lock, keyboard events for
// recording and network play, and the keymap files (".okm").
#pragma once

#include <cstdint>

struct snapshot_s;

// The published matrix: bit c of rows[r] (and bit r of cols[c]) is set while
// the key at row r, column c is down. CIA1 reads the low 8 bits of the first
// eight words of each.
typedef struct keyboard_matrix_s {
    uint32_t rows[16];
    uint32_t cols[8];
} keyboard_matrix_t;

// One keymap entry.
typedef struct keyboard_keyconv_s {
    int64_t sym;
    int32_t row;
    int32_t column;
    uint32_t flags;
} keyboard_keyconv_t;

// Keymap flags.
#define KEYBOARD_FLAG_VSHIFT     0x0001u  // combined with shift
#define KEYBOARD_FLAG_LSHIFT     0x0002u  // the left shift key
#define KEYBOARD_FLAG_RSHIFT     0x0004u  // the right shift key
#define KEYBOARD_FLAG_ALLOWSHIFT 0x0008u  // may be shifted or not
#define KEYBOARD_FLAG_DESHIFT    0x0010u  // released shift while down
#define KEYBOARD_FLAG_ALLOW_OTHER 0x0020u // another definition follows
#define KEYBOARD_FLAG_SHIFTLOCK  0x0040u  // the shift-lock key
#define KEYBOARD_FLAG_NEEDSSHIFT 0x0080u  // host shift required
#define KEYBOARD_FLAG_ALT_MAP    0x0100u  // alternative mapping
#define KEYBOARD_FLAG_ALTGR      0x0200u  // host AltGr required
#define KEYBOARD_FLAG_NEEDSCTRL  0x0400u  // host control required
#define KEYBOARD_FLAG_VCBM       0x0800u  // combined with CBM
#define KEYBOARD_FLAG_VCTRL      0x1000u  // combined with CTRL
#define KEYBOARD_FLAG_LCBM       0x2000u  // the CBM key
#define KEYBOARD_FLAG_LCTRL      0x4000u  // the CTRL key
#define KEYBOARD_FLAG_NO_TOGGLE  0x8000u  // no toggle switch emulated

// Host modifier bits passed with a key.
#define KEYBOARD_MOD_LSHIFT 0x01
#define KEYBOARD_MOD_RSHIFT 0x02
#define KEYBOARD_MOD_CTRL   0x0c
#define KEYBOARD_MOD_ALT    0x10
#define KEYBOARD_MOD_ALTGR  0x20

// Module life cycle.
int keyboard_resources_init(void);
int keyboard_cmdline_options_init(void);
void keyboard_init(void);
void keyboard_shutdown(void);

// Host keys (user-interface thread, main lock held).
void keyboard_key_pressed(int64_t key, int mod);
void keyboard_key_released(int64_t key, int mod);
void keyboard_key_clear(void);
void keyboard_set_matrix_key(int row, int column, int pressed);
void keyboard_clear_keymatrix(void);

void keyboard_register_machine(void (*callback)(const keyboard_matrix_t *matrix));
void keyboard_register_joy_keypad(void (*callback)(int row, int column, int pressed));

int keyboard_get_shiftlock(void);
void keyboard_set_shiftlock(int state);
int keyboard_statusbar_enabled(void);
void keyboard_alternative_set(int alternative);

// Custom toggle keys (slot 1 RESTORE1, slot 2 RESTORE2).
#define KBD_CUSTOM_NONE     0
#define KBD_CUSTOM_RESTORE1 1
#define KBD_CUSTOM_RESTORE2 2
#define KBD_CUSTOM_NUM      5
int keyboard_custom_key_get(int slot);
void keyboard_custom_key_toggle(int slot);
void keyboard_custom_key_set(int slot, int state);
void keyboard_custom_key_register(int slot, int (*handler)(int state), const char *name,
                                  int64_t *keysym, uint32_t *keyflags);

// What CIA1 reads.
const keyboard_matrix_t *keyboard_get_published_matrix(void);

// Recording, playback and network play.
void keyboard_event_playback(uint64_t offset, void *data);
void keyboard_restore_event_playback(uint64_t offset, void *data);
void keyboard_event_delayed_playback(void *data);
void keyboard_event_clear_playback(void);
void keyboard_event_unused_playback(int value);

int keyboard_snapshot_write_module(struct snapshot_s *s);
int keyboard_snapshot_read_module(struct snapshot_s *s);

// Machine side.
void c64keyboard_init(void);
void c64keyboard_restore_key(int level);
void c64keyboard_set_present(int flag);
int c64keyboard_is_present(void);

// Keymaps.
#define KBD_INDEX_SYM     0
#define KBD_INDEX_POS     1
#define KBD_INDEX_USERSYM 2
#define KBD_INDEX_USERPOS 3
#define KBD_INDEX_NUM     4

typedef struct keyboard_mapping_info_s {
    const char *name;
    int mapping;
    const char *code;
} keyboard_mapping_info_t;

int keyboard_keymap_parse(const char *name, int included);
int keyboard_keymap_load(int index);
int keyboard_keyconv_set(int64_t sym, int row, int column, uint32_t flags);
int keyboard_keymap_dump(const char *path);
char *keyboard_keymap_file_name(int kind, int mapping, int type);
int keyboard_keymap_lookup(int kind, int mapping, int type);
int keyboard_is_mapping_available(int mapping);
int keyboard_get_num_mappings(void);
const keyboard_mapping_info_t *keyboard_get_info_list(void);
int keyboard_keymap_resources_init(void);
int keyboard_keymap_cmdline_options_init(void);
void keyboard_keymap_init(void);
void keyboard_keymap_shutdown(void);
int keyboard_keymap_set(int64_t sym, int row, int column, uint32_t flags);
int keyboard_keymap_remove(int64_t sym);
const char *keyboard_keymap_setting_name(int index);
int keyboard_keymap_file_count(void);
