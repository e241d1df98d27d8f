// The user port: CIA2's port B, PA2 and PA3, the PC2 handshake, FLAG, both
// CIAs' serial lines and reset, with one emulated device plugged in at a time
// ("UserportDevice", "-userportdevice").
#pragma once

#include <cstdint>

struct snapshot_s;

// The machine's port: five capability flags and the FLAG-input handler.
typedef struct userport_port_props_s {
    int has_pa2;
    int has_pa3;
    void (*set_flag)(uint8_t level);
    int has_pc;
    int has_sp12;
    int has_reset;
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
    int (*snapshot_write)(struct snapshot_s *s);
    int (*snapshot_read)(struct snapshot_s *s);
} userport_device_t;

#define USERPORT_MAX_DEVICES 29

enum {
    USERPORT_DEVICE_NONE = 0,
    USERPORT_DEVICE_PRINTER = 1,
    USERPORT_DEVICE_RS232_MODEM = 2,
    USERPORT_DEVICE_DAC = 12,
    USERPORT_DEVICE_DIGIMAX = 13,
    USERPORT_DEVICE_4BIT_SAMPLER = 14,
    USERPORT_DEVICE_8BSS = 15,
    USERPORT_DEVICE_RTC_58321A = 16,
    USERPORT_DEVICE_RTC_DS1307 = 17,
    USERPORT_DEVICE_DRIVE_PAR_CABLE = 21,
    USERPORT_DEVICE_IO_SIMULATION = 22,
    USERPORT_DEVICE_WIC64 = 23,
    USERPORT_DEVICE_SPACEBALLS = 24,
};

int userport_port_register(userport_port_props_t *props);
// Ids 1..28; the descriptor is copied.
int userport_device_register(int id, userport_device_t *device);
int userport_resources_init(void);
int userport_cmdline_options_init(void);
void userport_resources_shutdown(void);
void userport_reset(void);
void userport_powerup(void);
// The machine model has a user port or not.
void userport_enable(int flag);

int userport_get_active_device(void);
struct userport_desc_s {
    const char *name;  // "" ends the list
    int id;
    int device_type;
};
// A new list (delete[]) of every registered device including "None".
struct userport_desc_s *userport_get_valid_devices(int sorted);
const char *userport_get_device_type_desc(int type);

// The active device's lines; without one a store does nothing and a read
// gives the value it was given.
void userport_store_pbx(uint8_t value, int pulse);
uint8_t userport_read_pbx(uint8_t orig);
void userport_store_pa2(uint8_t value);
uint8_t userport_read_pa2(uint8_t orig);
void userport_store_pa3(uint8_t value);
uint8_t userport_read_pa3(uint8_t orig);
void userport_store_sp1(uint8_t value);
uint8_t userport_read_sp1(uint8_t orig);
void userport_store_sp2(uint8_t value);
uint8_t userport_read_sp2(uint8_t orig);
// The device pulses FLAG (non-zero).
void userport_set_flag(uint8_t value);

int userport_snapshot_write_module(struct snapshot_s *s);
int userport_snapshot_read_module(struct snapshot_s *s);

// The sound devices' chips, registered at machine initialisation.
void userport_dac_sound_init(void);
void userport_digimax_sound_init(void);
// The outside of the I/O simulation (the monitor's "updb").
void userport_io_sim_set_pbx_in(uint8_t value);
uint8_t userport_io_sim_get_pbx_out(void);
