// Joystick emulation: the joystick lines of every port, keyboard key sets and
// the host joystick devices.
#pragma once

#include <cstdint>

int joystick_resources_init(void);
int joystick_cmdline_options_init(void);
void joystick_resources_shutdown(void);
int joystick_init(void);

void joystick_host_poll(void);
void joystick_host_shutdown(void);

void joystick_clear_all(void);
void joystick_clear_keysets(void);
// Key set 0 numeric keypad, 1 set A, 2 set B; non-zero when the key belongs
// to the set (the port's lines have then been updated).
int joystick_check_set(int keysym, int keysetnum, unsigned int joyport);
int joystick_check_clr(int keysym, int keysetnum, unsigned int joyport);
void joystick_register_change_callback(void (*callback)(void));

void joystick_event_playback(uint64_t offset, void *data);
void joystick_event_delayed_playback(void *data);
void joystick_set_event_delay(int value);
