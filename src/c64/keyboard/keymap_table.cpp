// The keymap table and the modifier definitions kept beside it.
#include <cstdio>
#include <cstring>

#include "c64/keyboard/keyboard_internal.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"

// Maps host key symbols to keyboard matrix positions through a growable array that a zero entry
// ends, with the special-key state kept in the same struct. The functions that take a state
// pointer work on whichever keymap they are given; the wrappers without one act on the global
// keymap here. Allocation happens on first use, in keymap_clear_table or keymap_table_set, and
// keymap_table_free returns to that unallocated state. The joystick key sets are not kept in the
// table but read and written as settings.
keymap_state_t keymap = {
    nullptr, 0, 0,
    -1, -1, -1, -1, -1, -1, -1, -1,
    KEY_NONE, KEY_NONE, KEY_NONE, KEY_NONE, 0,
    -1, -1, KEYBOARD_FLAG_NO_TOGGLE, KEYBOARD_FLAG_NO_TOGGLE,
    -1, -1, 0, 0,
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
};

namespace {

constexpr int KEYMAP_INITIAL_SIZE = 149;

// The joystick layer's key-set settings "KeySet1Fire" ..., by slot.
const char *const joykey_direction_names[KBD_JOY_KEYSET_NUMKEYS] = {
    "Fire", "SouthWest", "South", "SouthEast", "West", "East", "NorthWest", "North",
    "NorthEast", "Fire2", "Fire3", "Fire4", "Fire5", "Fire6", "Fire7", "Fire8",
};

}  // namespace

// The size handed back leaves out the extra slot, which is reserved for the end marker. lib_calloc
// zeroes the memory, so a new table is already a valid empty one. The caller owns it.
keyboard_keyconv_t *keymap_table_new(int *size_return)
{
    auto *table = static_cast<keyboard_keyconv_t *>(
        lib_calloc((size_t)KEYMAP_INITIAL_SIZE + 1, sizeof(keyboard_keyconv_t)));
    *size_return = KEYMAP_INITIAL_SIZE;
    return table;
}

// Null pointer and zero size make the next clear or set allocate afresh. The special-key fields
// keep their values.
void keymap_table_free(void)
{
    lib_free(keymap.table);
    keymap.table = nullptr;
    keymap.count = 0;
    keymap.size = 0;
}

// An existing table keeps its grown capacity; only the count and the end marker go back to the
// start.
void keymap_clear_table(keymap_state_t *state)
{
    if (state->table == nullptr) {
        state->table = keymap_table_new(&state->size);
    }
    state->count = 0;
    state->table[0] = keyboard_keyconv_t{0, 0, 0, 0};

    state->restore_1 = -1;
    state->restore_2 = -1;
    state->restore_1_flags = KEYBOARD_FLAG_NO_TOGGLE;
    state->restore_2_flags = KEYBOARD_FLAG_NO_TOGGLE;
    state->key_4080 = -1;
    state->key_caps = -1;
    state->key_4080_flags = 0;
    state->key_caps_flags = 0;
    state->shiftl = KEY_NONE;
    state->vshift = KEY_NONE;
    state->vcbm = KEY_NONE;
    state->vctrl = KEY_NONE;
    state->lshift_row = state->lshift_col = -1;
    state->rshift_row = state->rshift_col = -1;
    state->lcbm_row = state->lcbm_col = -1;
    state->lctrl_row = state->lctrl_col = -1;
    state->shiftlock_defined = 0;
    for (auto &k : state->joy_keypad) {
        k = -1;
    }
}

void keymap_clear_definitions(void)
{
    keymap_clear_table(&keymap);
}

// Rows run from 0 to 15 and columns from 0 to 7; anything else gives -1 and leaves the table
// unchanged.
int keymap_table_set(keymap_state_t *state, int64_t sym, int row, int column, uint32_t flags)
{
    if (row > 15 || column > 7 || row < 0 || column < 0) {
        return -1;
    }
    if (state->table == nullptr) {
        state->table = keymap_table_new(&state->size);
        state->count = 0;
    }
    // An entry that allows no further definition is replaced.
    for (int i = 0; i < state->count; i++) {
        keyboard_keyconv_t &e = state->table[i];
        // The flags tested are those of the stored entry, not the new ones. If the stored entry
        // has either flag, the same symbol is appended again and so can have several positions.
        if (e.sym == sym && !(e.flags & (KEYBOARD_FLAG_ALLOW_OTHER | KEYBOARD_FLAG_ALT_MAP))) {
            e.row = row;
            e.column = column;
            e.flags = flags;
            return 0;
        }
    }
    // Grows by half, from 149 to 223 and then 334 entries. The allocation is one larger than size,
    // so the end marker still fits when count reaches size.
    if (state->count == state->size) {
        state->size += state->size / 2;
        state->table = static_cast<keyboard_keyconv_t *>(
            lib_realloc(state->table, ((size_t)state->size + 1) * sizeof(keyboard_keyconv_t)));
    }
    state->table[state->count] = keyboard_keyconv_t{sym, row, column, flags};
    state->count++;
    state->table[state->count] = keyboard_keyconv_t{0, 0, 0, 0};
    return 0;
}

int keymap_table_remove(keymap_state_t *state, int64_t sym)
{
    if (sym < 0 || state->table == nullptr) {
        return -1;
    }
    for (int i = 0; i < state->count; i++) {
        if (state->table[i].sym == sym) {
            state->count--;
            // The last entry fills the gap, so removal changes the table order. With duplicates of
            // a symbol, only the first one found goes.
            state->table[i] = state->table[state->count];
            state->table[state->count] = keyboard_keyconv_t{0, 0, 0, 0};
            return 0;
        }
    }
    return -1;
}

// Set is 1 or 2 and direction is a slot in the name table, so set 2 with slot 2 reads
// "KeySet2South". A bad argument or an unreadable setting gives 0, the same as a setting that
// holds 0.
int64_t keymap_joykey_get(int set, int direction)
{
    if (set < 1 || set > 2 || direction < 0 || direction >= KBD_JOY_KEYSET_NUMKEYS) {
        return 0;
    }
    char name[32];
    snprintf(name, sizeof name, "KeySet%d%s", set, joykey_direction_names[direction]);
    int value = 0;
    if (resources_get_int(name, &value) < 0) {
        return 0;
    }
    return value;
}

void keymap_joykey_set(int set, int direction, int64_t sym)
{
    if (set < 1 || set > 2 || direction < 0 || direction >= KBD_JOY_KEYSET_NUMKEYS) {
        return;
    }
    char name[32];
    snprintf(name, sizeof name, "KeySet%d%s", set, joykey_direction_names[direction]);
    resources_set_int(name, (int)sym);
}

int keyboard_keyconv_set(int64_t sym, int row, int column, uint32_t flags)
{
    return keymap_table_set(&keymap, sym, row, column, flags);
}

int keyboard_keymap_remove(int64_t sym)
{
    return keymap_table_remove(&keymap, sym);
}
