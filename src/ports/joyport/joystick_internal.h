// State of the joystick emulation shared by its files.
#pragma once

#include <cstdint>

#include "framework/core/alarm.h"
#include "framework/core/log.h"
#include "ports/joyport/joystick.h"

// The change record, also the data of network event 3 (28 bytes on the wire).
struct joystick_change_t {
    int32_t last_port;
    uint16_t values[JOYSTICK_NUM_PORTS];
};

struct joystick_state_t {
    // Saved: the latched values (in the "JOYSTICK%d" modules).
    uint16_t latched[JOYSTICK_NUM_PORTS];
    // Pending changes and the network copy.
    joystick_change_t pending;
    joystick_change_t network;
    int network_delay;
    // Device "Joystick" and the hooks of other devices.
    int displayed[JOYSTICK_NUM_PORTS];
    int hook_on[JOYSTICK_NUM_PORTS];
    uint16_t hook_mask[JOYSTICK_NUM_PORTS];
    uint16_t hook_last[JOYSTICK_NUM_PORTS];
    // Settings.
    int autofire[JOYSTICK_NUM_PORTS];
    int autofire_mode[JOYSTICK_NUM_PORTS];
    int autofire_speed[JOYSTICK_NUM_PORTS];
    int device[JOYSTICK_NUM_PORTS];
    int keyset[3][JOYSTICK_KEYSET_NUM_KEYS];  // set 0 from the keypad, 1 and 2 settings
    int keyset_enable;
    int opposite_enable;
    // Key-set state.
    int pressed[3][JOYSTICK_KEYSET_NUM_KEYS];
    int vertical_mask[3];
    int horizontal_mask[3];
    // Host inputs holding each bit.
    int refcount[JOYSTICK_NUM_PORTS][12];
    uint8_t axis_pot[2][2];
    alarm_t *alarm;
    void (*latch_hook)(void);
    log_t log = LOG_DEFAULT;
    int initialized;
};

extern joystick_state_t joy;

void joystick_fill_numpad_keyset(void);
// Takes a change record received from the network play peer into the
// latched values.
void joystick_latch_network_copy(const joystick_change_t &copy, uint16_t *latched);

// The pot values of a host axis (ports 0 and 1).
void joystick_store_axis_pot(int port, int pot, uint8_t value);
// The setter of "JoyDevice1" ...: opens a host device first, then switches.
int joystick_host_select(int port, int value);
