// The host keyboard: key names and key values of the user interface.
#pragma once

void kbd_host_init(void);
// The key value for a key name; negative for an unknown name.
int kbd_keyval_from_name(const char *name);
// The key name written into keymap files, or NULL.
const char *kbd_keyval_name(int keyval);
