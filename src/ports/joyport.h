// The control ports and the devices plugged into them.
#pragma once

#include <cstdint>

struct snapshot_s;

// A control port's capabilities.
typedef struct joyport_port_s {
    const char *name;
    int has_pot;                  // POT lines wired
    int has_lp_support;           // light-pen line wired
    int can_host_adapter;         // a joystick adapter may be plugged in
    int accepts_adapter_devices;  // devices that need an adapter may use it
    int is_native;                // one of the machine's own ports
    int active;                   // present
} joyport_port_t;

#define JOYPORT_MAX_PORTS 10

int joyport_port_register(int port, joyport_port_t *props);
int joyport_devices_resources_init(void);
int joyport_cmdline_options_init(void);
void joyport_resources_shutdown(void);
void joyport_clear_devices(void);
void joyport_powerup(void);

// Index 0 = control port 1, 1 = control port 2.
uint8_t joyport_read_digital(int port);
void joyport_store_digital(int port, uint8_t val, uint8_t mask);
void joyport_set_paddle_selection(uint8_t bits);

int joyport_snapshot_write_module(struct snapshot_s *s, int port);
int joyport_snapshot_read_module(struct snapshot_s *s, int port);

// Shutdown hook of the port layer.
void ports_shutdown_hook(void);
