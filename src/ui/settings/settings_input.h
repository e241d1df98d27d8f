// What the input device pages offer beyond their page functions.
// UI thread only.
#pragma once

#include <gtk/gtk.h>

// The dialog that defines the keys of keyset joystick 1 (A) or 2 (B).
void keyset_dialog_show(int keyset);

// Forgets the keymap save dialog's last folder and file (UI teardown).
void keyboard_page_shutdown(void);
