// Reader of hotkeys files (".ohk"): one statement a line, either a binding
// (an action name, then "<Modifier>"s and a key name) or a directive (!clear,
// !debug, !else, !endif, !if <condition>, !include <path>, !undef <hotkey>,
// !warning <text>). Conditions use the symbols of ui_hotkeys_bexpr_symbols_init,
// which must have run. The reader touches no widget: what a statement does to
// the hotkeys goes through the slots of the operations record.
#pragma once

#include <cstdint>

#include "framework/core/log.h"

struct ui_hotkeys_parse_ops_t {
    // Binds a key to a valid action; false when it cannot be stored.
    bool (*bind)(int action_id, uint32_t keysym, uint32_t mask);
    void (*clear_all)(void);
    // The action bound to exactly that key and modifiers, or -1.
    int (*find)(uint32_t keysym, uint32_t mask);
    void (*clear)(int action_id);
    log_t log;  // errors, warnings and debug lines
};

// Reads the file and everything it includes; false at the first error, with
// the bindings made before it kept. Every call starts with debugging off, no
// open !if and lines processed.
bool ui_hotkeys_parse(const char *path, const ui_hotkeys_parse_ops_t *ops);

// Reads "<Control><Shift>F12" at the start of text (text after the key name is
// ignored). False with the error text in error (at least 1024 bytes).
bool ui_hotkeys_parse_hotkey(const char *text, uint32_t *keysym, uint32_t *mask, char *error);

// The latest error the last parse logged ("file:line: message"), or "".
const char *ui_hotkeys_parse_last_error(void);
