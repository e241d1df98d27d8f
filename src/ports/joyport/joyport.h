// The control ports: the table of devices that plug into them, the ports the
// machine has, the selection of each port's device ("JoyPort1Device" ...,
// "-controlport1device" ...) and the routing of CIA1's switch lines and the
// SID's pot lines to the selected device.
//
// Life cycle: the machine registers its ports (joyport_port_register, port 0
// first), then joyport_resources_init registers the devices and settings and
// joyport_cmdline_options_init the options.  Everything else runs on the
// emulation thread, or on the UI thread under the main lock.
#pragma once

#include <cstdint>

struct snapshot_s;

// Port indexes: 0 control port 1, 1 control port 2, 2..9 joystick adapter
// ports 1..8, 10 a port this machine never registers.
#define JOYPORT_MAX_PORTS   11
#define JOYPORT_MAX_DEVICES 44

#define JOYPORT_ID_NONE     0
#define JOYPORT_ID_JOYSTICK 1
#define JOYPORT_ID_PADDLES  2
#define JOYPORT_ID_KOALAPAD  10
#define JOYPORT_ID_MICROFLYTE 38
#define JOYPORT_ID_POWERPAD  42

// Host input a device consumes; two devices with the same one cannot be
// attached at once.
#define JOYPORT_RES_ID_NONE    0
#define JOYPORT_RES_ID_MOUSE   1
#define JOYPORT_RES_ID_SAMPLER 2
#define JOYPORT_RES_ID_KEYPAD  3

// Device types, the sort key of the device lists.
enum {
    JOYPORT_DEVICE_TYPE_NONE = 0,
    JOYPORT_DEVICE_JOYSTICK,
    JOYPORT_DEVICE_JOYSTICK_ADAPTER,
    JOYPORT_DEVICE_JOYPAD,
    JOYPORT_DEVICE_PADDLES,
    JOYPORT_DEVICE_MOUSE,
    JOYPORT_DEVICE_LIGHTPEN,
    JOYPORT_DEVICE_LIGHTGUN,
    JOYPORT_DEVICE_DRAWING_PAD,
    JOYPORT_DEVICE_KEYPAD,
    JOYPORT_DEVICE_SAMPLER,
    JOYPORT_DEVICE_RTC,
    JOYPORT_DEVICE_IO_SIMULATION = 13,
};

// A port of the machine, supplied at start-up and copied.
typedef struct joyport_port_s {
    const char *name;         // no name: not present on this machine
    int has_pot;              // the two pot lines are wired
    int has_lightpen;         // the light-pen line is wired
    int has_adapter_support;  // a joystick adapter may be plugged in here
    int has_output_support;   // devices that drive lines may be plugged in here
    int native_feature;       // granted or withheld by an adapter for its ports
    int active;               // the port exists right now
} joyport_port_t;

// A device, supplied at registration and copied.  Every operation may be
// absent.  Switch lines are active low: bit 0 up, 1 down, 2 left, 3 right,
// 4 fire.
typedef struct joyport_device_s {
    const char *name;
    int resource_id;
    int is_lightpen;
    int pot_optional;
    int needs_native_feature;
    int joystick_adapter_id;
    int device_type;
    uint8_t output_bits;
    int (*enable)(int port, int id);
    uint8_t (*read_digital)(int port);
    void (*store_digital)(int port, uint8_t value);
    uint8_t (*read_potx)(int port);
    uint8_t (*read_poty)(int port);
    void (*powerup)(int port);
    int (*snapshot_write)(struct snapshot_s *s, int port);
    int (*snapshot_read)(struct snapshot_s *s, int port);
    void (*hook)(int port, uint16_t value);
    uint16_t hook_mask;
} joyport_device_t;

// What the lines of a port's device mean, for the settings pages.
#define JOYPORT_MAX_PINS 12
typedef struct joyport_mapping_s {
    const char *name;
    const char *pin[JOYPORT_MAX_PINS];
    const char *pot_x;
    const char *pot_y;
} joyport_mapping_t;

// One entry of a device list; a list ends with an entry without a name.
typedef struct joyport_desc_s {
    const char *name;
    int id;
    int device_type;
} joyport_desc_t;

// Registration.
int joyport_sampler_resources_init(void);
int joyport_port_register(int port, const joyport_port_t *props);
int joyport_device_register(int id, const joyport_device_t *device);
int joyport_resources_init(void);
int joyport_cmdline_options_init(void);
void joyport_resources_shutdown(void);

// Selection.
int joyport_set_device(int port, int id);
int joyport_get_device(int port);
int set_joyport_cmdline_device(const char *text, int port);
char *build_joyport_string(int port);
joyport_desc_t *joyport_get_valid_devices(int port, int sort);
int joyport_device_is_valid_for_port(int port, int id);
const char *joyport_get_port_name(int port);
int joyport_port_has_pot(int port);
int joyport_port_is_active(int port);
void joyport_clear_devices(void);

// Line access.
uint8_t joyport_read_digital(int port);
void joyport_store_digital(int port, uint8_t value, uint8_t mask);
void joyport_set_pot_select(int select);
// The selection a restored CIA1 port A drives, with its lines settled.
void joyport_restore_pot_select(int select);
uint64_t joyport_get_pot_select_clock(void);
uint8_t joyport_read_potx(void);
uint8_t joyport_read_poty(void);
int joyport_pot_source_is_mouse(void);
void joyport_powerup(void);
void joyport_handle_joystick_hook(int port, uint16_t value);

// Two pot values on one line wired in parallel (pot select 3).
uint8_t joyport_combine_pots(uint8_t a, uint8_t b);

// The one joystick adapter that may be active.
int joystick_adapter_activate(uint8_t id, const char *name);
void joystick_adapter_deactivate(void);
void joystick_adapter_set_ports(int count, int native_feature);
void joystick_adapter_set_output_check_function(int (*check)(int port, uint8_t output_bits));
uint8_t joystick_adapter_get_id(void);
const char *joystick_adapter_get_name(void);
int joystick_adapter_is_snes(void);

// Mapping descriptions.
void joyport_set_mapping(const joyport_mapping_t *mapping, int port);
void joyport_clear_mapping(int port);
int joyport_port_has_mapping(int port);
const joyport_mapping_t *joyport_get_mapping(int port);

// Status display: element p + 1 of the display state is port p.
void joyport_display_joyport(int port, int id, uint16_t value);
const uint16_t *joyport_display_state(void);

// Snapshot modules "JOYPORT%d".
int joyport_snapshot_write_port(struct snapshot_s *s, int port);
int joyport_snapshot_read_port(struct snapshot_s *s, int port);

// The I/O simulation's lines and pots of a port (the monitor's "jpdb").
void joyport_io_sim_set_in_lines(int value, int port);
uint8_t joyport_io_sim_get_in_lines(int port);
uint8_t joyport_io_sim_get_out_lines(int port);
void joyport_io_sim_set_potx(int value, int port);
void joyport_io_sim_set_poty(int value, int port);
uint8_t joyport_io_sim_get_potx(int port);
uint8_t joyport_io_sim_get_poty(int port);

// Shutdown hook of the port layer.
void ports_shutdown_hook(void);
