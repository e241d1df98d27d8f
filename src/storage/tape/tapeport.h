// The tape port: the cassette lines between the machine and the one device
// plugged in. Devices register a descriptor by id (0 "None" is built in); the
// user picks one per port ("TapePort1Device"). The machine's line changes go
// down to the chosen device; a device drives the lines up with the
// tapeport_set_* and tapeport_trigger_flux_change calls.
#pragma once

struct snapshot_s;

#define TAPEPORT_MAX_PORTS 2
#define TAPEPORT_MAX_DEVICES 8

#define TAPEPORT_DEVICE_NONE 0
#define TAPEPORT_DEVICE_DATASETTE 1
#define TAPEPORT_DEVICE_TAPE_RTC 2
#define TAPEPORT_DEVICE_TAPECART 6

// Device kinds.
#define TAPEPORT_DEVICE_TYPE_NONE 0
#define TAPEPORT_DEVICE_TYPE_TAPE 1
#define TAPEPORT_DEVICE_TYPE_STORAGE 2
#define TAPEPORT_DEVICE_TYPE_RTC 3
#define TAPEPORT_DEVICE_TYPE_DONGLE 4

#define TAPEPORT_MACHINE_ALL 0xffff
#define TAPEPORT_PORT_1_MASK 1
#define TAPEPORT_PORT_2_MASK 2
#define TAPEPORT_PORT_ALL_MASK 3

// Every operation may be NULL.
typedef struct tapeport_device_s {
    const char *name;  // NULL: the id is not registered
    int device_type;
    int machine_mask;
    int port_mask;
    int (*enable)(int port, int value);
    void (*reset)(int port);
    void (*shutdown)(void);
    void (*set_motor)(int port, int flag);
    void (*toggle_write_bit)(int port, int write_bit);
    void (*set_sense_out)(int port, int sense);
    void (*set_read_out)(int port, int val);
    int (*write_snapshot)(int port, struct snapshot_s *s, int write_image);
    int (*read_snapshot)(int port, struct snapshot_s *s);
} tapeport_device_t;

typedef struct tapeport_device_list_s {
    const char *name;  // NULL ends a list
    int id;
    int device_type;
} tapeport_device_list_t;

// 0, or -1 for an id outside 1..7.
int tapeport_device_register(int id, const tapeport_device_t *device);

int tapeport_resources_init(int amount);
int tapeport_cmdline_options_init(void);
// Shuts the devices down (when the machine has a tape port).
void tapeport_resources_shutdown(void);
// Machine power-up: resets every port's device.
void tapeport_powerup(void);
// Whether the machine model has a tape port.
void tapeport_set_present(int flag);
int tapeport_is_enabled(void);
int tapeport_valid_port(int port);

// 0, or -1 when the device cannot be selected there.
int tapeport_set_device(int port, int id);
int tapeport_get_device(int port);
// The option's value: a name ("none", "datasette", "tape", "rtc",
// "tapecart") or a number; -1 when neither.
int tapeport_device_option(const char *text, int port);
// A new list (free with lib_free): "None" first, then every device the port
// takes, sorted by kind and name when asked.
tapeport_device_list_t *tapeport_get_device_list(int port, int sort);
const char *tapeport_get_device_kind_name(int kind);

// The computer's lines to the port (port 0 is the machine's tape port).
void tapeport_set_motor(int port, int flag);
void tapeport_toggle_write_bit(int port, int write_bit);
void tapeport_set_sense_out(int port, int sense);

// Lines driven by a device (only port 0 reaches the machine).
void tapeport_trigger_flux_change(unsigned int on, int port);
void tapeport_set_read_in(int val, int port);
void tapeport_set_tape_sense(int sense, int port);
void tapeport_set_write_in(int val, int port);
void tapeport_set_motor_in(int val, int port);

int tapeport_snapshot_write_module(struct snapshot_s *s, int save_image);
int tapeport_snapshot_read_module(struct snapshot_s *s);
