// Set-up shared by the keyboard, keymap and typed-text tests: the settings of
// the keyboard modules, the system-file path to the program's data directory
// (and an optional directory before it), and the keymap "gtk3_sym.okm".
#pragma once

#include <string>

namespace keyboard_test {

// Registers sysfile and keyboard settings on a fresh registry (unless
// `fresh_registry` is false), points "Directory" at `first_dir` (when not
// empty) and the source tree's data directory, and runs keyboard_init.
void init_modules(const std::string &first_dir = "", bool fresh_registry = true);

// The key value of a host key name.
int key(const char *name);

// Whether the published matrix has the key at (row, column) down, checked in
// both the row and the column words.
bool down(int row, int column);

}  // namespace keyboard_test
