// The user port and its devices.
#pragma once

#include <cstdint>

struct snapshot_s;

// The machine's user port: which lines it has, and its FLAG-pin handler.
typedef struct userport_port_props_s {
    int has_pa2;
    int has_pa3;
    void (*set_flag)(uint8_t level);
    int has_pc;
    int has_sp12;
    int has_reset;
    int has_9v;
} userport_port_props_t;

// A user-port device: its name, kind and operations (any may be NULL).
typedef struct userport_device_s {
    const char *name;
    int joystick_adapter_id;
    int device_type;
    int (*enable)(int value);
    uint8_t (*read_pbx)(uint8_t orig);
    void (*store_pbx)(uint8_t value, int pulse);
    uint8_t (*read_pa2)(uint8_t orig);
    void (*store_pa2)(uint8_t value);
    uint8_t (*read_pa3)(uint8_t orig);
    void (*store_pa3)(uint8_t value);
    int needs_pc;
    void (*store_sp1)(uint8_t value);
    uint8_t (*read_sp1)(uint8_t orig);
    void (*store_sp2)(uint8_t value);
    uint8_t (*read_sp2)(uint8_t orig);
    void (*reset)(void);
    void (*powerup)(void);
    int (*write_snapshot)(struct snapshot_s *s);
    int (*read_snapshot)(struct snapshot_s *s);
} userport_device_t;

#define USERPORT_MAX_DEVICES 64

int userport_port_register(userport_port_props_t *props);
int userport_device_register(int id, userport_device_t *device);
int userport_resources_init(void);
int userport_cmdline_options_init(void);
void userport_resources_shutdown(void);
void userport_reset(void);
void userport_powerup(void);
void userport_set_present(int flag);

// The active device's lines; without one a store does nothing and a read
// gives the idle value.
void userport_store_pbx(uint8_t value, int pulse);
uint8_t userport_read_pbx(uint8_t orig);
void userport_store_pa2(uint8_t value);
uint8_t userport_read_pa2(uint8_t orig);
void userport_store_pa3(uint8_t value);
uint8_t userport_read_pa3(uint8_t orig);
void userport_cia1_store_sdr(uint8_t value);
uint8_t userport_cia1_read_sdr(uint8_t orig);
void userport_cia2_store_sdr(uint8_t value);
uint8_t userport_cia2_read_sdr(uint8_t orig);

int userport_snapshot_write_module(struct snapshot_s *s);
int userport_snapshot_read_module(struct snapshot_s *s);

void userport_dac_sound_init(void);
void userport_digimax_sound_init(void);
