// State of the control-port framework shared by its files.
#pragma once

#include <cstdint>

#include "ports/joyport/joyport.h"

struct joyport_state_t {
    // Settings: the ports and the devices the machine has.
    joyport_port_t ports[JOYPORT_MAX_PORTS];
    joyport_device_t devices[JOYPORT_MAX_DEVICES];
    int current[JOYPORT_MAX_PORTS];  // storage of "JoyPort1Device" ...
    // Saved with the machine (through the devices' own modules).
    uint8_t last_stored[JOYPORT_MAX_PORTS];
    int pot_select;
    uint64_t pot_select_clock;
    // Rebuilt: pot routing, computed once on the first pot read.
    int pot_port[2] = {-1, -1};
    int some_port_has_pots = -1;
    // The active joystick adapter.
    uint8_t adapter_id;
    const char *adapter_name;
    int adapter_ports;
    int (*adapter_output_check)(int port, uint8_t output_bits);
    // Mapping descriptions and status display.
    joyport_mapping_t mapping[JOYPORT_MAX_PORTS];
    int has_mapping[JOYPORT_MAX_PORTS];
    uint16_t display[JOYPORT_MAX_PORTS + 1];
};

extern joyport_state_t joyport;

inline bool joyport_port_ok(int port)
{
    return port >= 0 && port < JOYPORT_MAX_PORTS;
}

inline bool joyport_id_ok(int id)
{
    return id >= 0 && id < JOYPORT_MAX_DEVICES;
}
