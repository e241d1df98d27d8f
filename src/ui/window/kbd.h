// The host keyboard and mouse: key names and key values (GDK's), the key
// handler of the main windows and the emulated mouse's host side.
#pragma once

#include <cstdint>

struct _GdkEventKey;

void kbd_host_init(void);
// GDK's key value for a key name; -1 for an unknown name.
int kbd_keyval_from_name(const char *name);
// GDK's name of a key value, or NULL.
const char *kbd_keyval_name(int keyval);
// The event's key value as the key handlers see it (Clear is KP_Begin,
// KP_Separator is KP_Decimal).
int kbd_fix_keyval(struct _GdkEventKey *event);
// The numeric keypad's key values for the joystick key sets (11 entries).
void kbd_numpad_keyvals_init(int *keyvals);

typedef struct mouse_func_s {
    void (*mbl)(int pressed);
    void (*mbr)(int pressed);
    void (*mbm)(int pressed);
    void (*mbu)(int pressed);
    void (*mbd)(int pressed);
} mouse_func_t;

int mousedrv_resources_init(const mouse_func_t *funcs);
int mousedrv_cmdline_options_init(void);
void mousedrv_init(void);
void mousedrv_mouse_changed(void);
// Button 0 left, 1 middle, 2 right, 3 wheel up, 4 wheel down.
void mousedrv_button_dispatch(int button, int pressed);

// Triggers the settings window (a host joystick button mapped to it).
void ui_trigger_settings_dialog(void);
