// Joystick emulation: the joystick value of every port (16 bits, active high:
// bit 0 up, 1 down, 2 left, 3 right, 4 fire, 5-11 fire 2 to fire 8), changed
// by key sets, host devices, event playback and network play.  A change is
// pending until the "Joystick" alarm latches it, 1 to one frame's cycles
// later; the machine sees only latched values, through the control-port
// device "Joystick".
#pragma once

#include <cstdint>

#define JOYSTICK_NUM_PORTS   11
#define JOYSTICK_ALL_PORTS   11  // "last port" of a change that covers all

// Joystick bits.
#define JOYSTICK_UP    0x01
#define JOYSTICK_DOWN  0x02
#define JOYSTICK_LEFT  0x04
#define JOYSTICK_RIGHT 0x08
#define JOYSTICK_FIRE  0x10

// Key-set slots: 0 fire, 1 south-west, 2 south, 3 south-east, 4 west, 5 east,
// 6 north-west, 7 north, 8 north-east, 9..15 fire 2 .. fire 8.
#define JOYSTICK_KEYSET_NUM_KEYS 16

// Life cycle.
int joystick_resources_init(void);
int joystick_cmdline_options_init(void);
void joystick_resources_shutdown(void);
int joystick_init(void);
// Drops the latch alarm and the host devices.
void joystick_close(void);
int joystick_joyport_register(void);

// Host joystick devices: polled from vsync, closed at shutdown.
void joystick_host_poll(void);
void joystick_host_shutdown(void);

// Value changes.
void joystick_set_value_absolute(int port, uint16_t value);
void joystick_set_value_or(int port, uint16_t value);
void joystick_set_value_and(int port, uint16_t value);
void joystick_clear(int port);
void joystick_clear_all(void);

// A host input (button, axis or hat direction of a host device) holding or
// letting go of joystick bits on a port.  Each bit counts the inputs that
// hold it: it stays pressed until the last one lets go.
void joystick_host_input_press(int port, uint16_t pins);
void joystick_host_input_release(int port, uint16_t pins);

// Key sets: set 0 numeric keypad, 1 and 2 the "KeySet1..." and "KeySet2..."
// settings.  1 when the key belongs to the set (the key then does not reach
// the emulated keyboard).
int joystick_keyset_press(int key, int set, int port);
int joystick_keyset_release(int key, int set, int port);
void joystick_clear_keysets(void);

// Reads.
uint16_t joystick_get_value_absolute(int port);
uint8_t joystick_get_axis_pot_value(int port, int pot);

// Network play and events.
void joystick_event_playback(uint64_t offset, void *data);  // 22 bytes
void joystick_set_netplay_delay(int cycles);
void joystick_event_delayed_playback(void *data);  // 28 bytes

// Devices and the machine.
void joystick_set_hook(int port, int on, uint16_t mask);
void joystick_set_latch_hook(void (*hook)(void));
void joystick_set_snes_mapping(int port);
