// Key names of hotkeys files and their key values (the GDK key values).
// Modifier keys have no row: they cannot be hotkeys.
#pragma once

#include <cstddef>
#include <cstdint>

struct ui_hotkeys_keysym_t {
    const char *name;
    uint32_t keysym;
};

// The whole table, sorted by strcmp of the names.
const ui_hotkeys_keysym_t *ui_hotkeys_key_table(size_t *count);
// The first name in table order with that value; NULL when none.
const char *ui_hotkeys_keysym_name(uint32_t keysym);
// Case-sensitive; 0 when the name is unknown.
uint32_t ui_hotkeys_keysym_from_name(const char *name);

// Hotkey modifier bits: Alt 1, Command 2, Control 4, Hyper 8, Meta 16,
// Option 32, Shift 64, Super 128.
struct ui_hotkeys_modifier_t {
    uint32_t bit;
    const char *name;   // as written in files, between "<" and ">"
    const char *label;  // as shown to the user
};
// The eight modifiers in bit order.
const ui_hotkeys_modifier_t *ui_hotkeys_modifier_table(size_t *count);
// "Control ⌃+Shift ⇧+F12": the labels in the order Control, Alt, Option,
// Shift, Command, Super, Meta, Hyper, each with "+", then the key name. A new
// string (lib_free); NULL when the key has no name.
char *ui_hotkeys_label(uint32_t keysym, uint32_t mask);
// "<Control><Shift>" in bit order; empty for 0. A new string (lib_free).
char *ui_hotkeys_modmask_to_text(uint32_t mask);
