// Host game controllers: the registry of devices with their axes, buttons
// and hats, the driver contract, the input events and what each input's
// actions do (joystick lines, emulated keys, UI actions, pots), and the
// joystick mapping files ("JoyMapFile").
//
// Everything runs on the emulation thread (start-up, settings changes under
// the main lock, the vsync step).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum {
    JOY_ACTION_NONE = 0,
    JOY_ACTION_JOYSTICK,
    JOY_ACTION_KEYBOARD,
    JOY_ACTION_MAP,
    JOY_ACTION_UI_ACTIVATE,
    JOY_ACTION_UI_FUNCTION,
    JOY_ACTION_POT_AXIS,
    JOY_ACTION_MAX = JOY_ACTION_POT_AXIS
};

typedef struct joystick_action_s {
    int kind;
    uint16_t pins;
    int row, column, flags;
    int action_id;
    int pot;
} joystick_action_t;

struct joystick_device_s;

typedef struct joystick_axis_s {
    uint32_t code;
    std::string name;
    int index = 0;
    int direction = 0;
    int minimum = -32768, maximum = 32767;
    bool digital = false;
    joystick_action_t negative_action{}, positive_action{};
    int pot_mapping = 0;
    bool inverted = false;
    int low_threshold = 0, high_threshold = 0;
    struct joystick_device_s *device = nullptr;
} joystick_axis_t;

typedef struct joystick_button_s {
    uint32_t code;
    std::string name;
    int value = 0;
    int index = 0;
    joystick_action_t action{};
    struct joystick_device_s *device = nullptr;
} joystick_button_t;

typedef struct joystick_hat_s {
    uint32_t code;
    std::string name;
    int index = 0;
    joystick_action_t up_action{}, down_action{}, left_action{}, right_action{};
    int bits = 0;
    struct joystick_device_s *device = nullptr;
} joystick_hat_t;

typedef struct joystick_device_s {
    std::string name;
    std::string node;
    uint16_t vendor = 0, product = 0;
    std::vector<joystick_axis_t *> axes;
    std::vector<joystick_button_t *> buttons;
    std::vector<joystick_hat_t *> hats;
    bool keep_order = false;
    int port = -1;
    void *priv = nullptr;
} joystick_device_t;

typedef struct joystick_driver_s {
    bool (*open)(joystick_device_t *device);
    void (*poll)(joystick_device_t *device);
    void (*close)(joystick_device_t *device);
    void (*priv_free)(void *priv);
    void (*customize)(joystick_device_t *device);
} joystick_driver_t;

#define JOYSTICK_MAX_INPUTS 1024

void joystick_driver_register(const joystick_driver_t *driver);
joystick_device_t *joystick_device_new(void);
joystick_axis_t *joystick_axis_new(const char *name);
joystick_button_t *joystick_button_new(const char *name);
joystick_hat_t *joystick_hat_new(const char *name);
bool joystick_device_add_axis(joystick_device_t *device, joystick_axis_t *axis);
bool joystick_device_add_button(joystick_device_t *device, joystick_button_t *button);
bool joystick_device_add_hat(joystick_device_t *device, joystick_hat_t *hat);
// Takes the device; false when refused (the device is then freed).
bool joystick_device_register(joystick_device_t *device);
joystick_axis_t *joystick_axis_from_code(joystick_device_t *device, uint32_t code);
joystick_button_t *joystick_button_from_code(joystick_device_t *device, uint32_t code);
joystick_hat_t *joystick_hat_from_code(joystick_device_t *device, uint32_t code);
joystick_device_t *joystick_device_by_index(int index);
int joystick_device_count(void);
bool joystick_device_open(joystick_device_t *device);
void joystick_device_close(joystick_device_t *device);
void joystick_ui_reset_device_list(void);
const char *joystick_ui_get_next_device_name(int *value);
// Closes and frees every device.
void joystick_devices_free(void);

// Input events from the drivers.
void joystick_axis_value_event(joystick_axis_t *axis, int value);
void joystick_button_event(joystick_button_t *button, int value);
void joystick_hat_event(joystick_hat_t *hat, int bits);
void joystick_action_execute(const joystick_action_t *action, int port, int pressed);
// A host axis with a pot mapping stores its value (0..255) as its port's pot.
void joystick_set_axis_pot_value(int device, int axis, uint8_t value);

// Mapping files.
int joystick_mapping_load(const char *filename);
int joystick_mapping_dump(const char *filename);
// A mapping page: "Ax0, I1", "Bt2", "Multiple" or none (one shared buffer),
// and clearing mappings.
const char *joystick_get_joystick_mapping_string(const joystick_device_t *device, uint16_t pins);
const char *joystick_get_pot_mapping_string(const joystick_device_t *device, int pot);
// which 0: the input that opens the settings; else the "map" input.
const char *joystick_get_extra_mapping_string(int which);
void joystick_set_axis_pot_mapping(joystick_device_t *device, int axis, int pot);
void joystick_clear_axis_pot_mapping(joystick_device_t *device, int pot);
void joystick_clear_pin_mapping(joystick_device_t *device, uint16_t pins);
void joystick_axis_clear_mappings(joystick_axis_t *axis);
void joystick_button_clear_mapping(joystick_button_t *button);
void joystick_hat_clear_mappings(joystick_hat_t *hat);
void joystick_device_clear_mappings(joystick_device_t *device);

// Files are read once the device list exists (from joystick_init on).
void joystick_mapping_set_ready(bool ready);
// "JoyMapFile".
int joystick_mapping_resources_init(void);
const char *joystick_mapping_file(void);
// UI action names for kind 5: the id of a name (0 when unknown) and back.
extern int (*joystick_ui_action_get_id)(const char *name);
extern const char *(*joystick_ui_action_get_name)(int id);

// The Linux evdev driver: scans `dir` for "event*" nodes and registers the
// game controllers.  The system calls go through `joystick_evdev_sys`.
struct joystick_evdev_sys_t {
    int (*open)(const char *path, int flags);
    int (*close)(int fd);
    long (*read)(int fd, void *buf, unsigned long count);
    int (*ioctl)(int fd, unsigned long request, void *arg);
};
extern joystick_evdev_sys_t joystick_evdev_sys;
void joystick_evdev_init(const char *dir);
