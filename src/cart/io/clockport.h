// The clock-port device registry: cartridges with a clock port (Retro Replay,
// MMC64, MMC Replay, IDE64) name a plugged module by id, open it here under
// their own name and forward the accesses of their 16-register window
// (registers 0-15) to it. The one module is the RR-Net (ids 2 and 3, the
// latter the MK3 with its identification bytes); it drives the CS8900a
// through its owner, so one RR-Net at most is open at a time.
#pragma once

#include <cstdint>
#include <string>

#include "framework/settings/cmdline.h"

constexpr int CLOCKPORT_DEVICE_NONE = 0;
constexpr int CLOCKPORT_DEVICE_RRNET = 2;
constexpr int CLOCKPORT_DEVICE_RRNET_MK3 = 3;

typedef struct clockport_supported_device_s {
    int32_t id;
    const char *name;
} clockport_supported_device_t;

// The choices of the owners' clock-port settings, ended by id -1.
extern const clockport_supported_device_t clockport_supported_devices[];

typedef struct clockport_device_s {
    const char *owner;  // the owner's own constant name, not copied
    void (*store)(uint16_t address, uint8_t value, void *context);
    // sets *valid to 1 when the device drives the bus, leaves it otherwise
    uint8_t (*read)(uint16_t address, int *valid, void *context);
    uint8_t (*peek)(uint16_t address, void *context);
    void (*reset)(void *context);
    int (*dump)(void *context);
    void (*close)(struct clockport_device_s *device);
    void *device_context;
} clockport_device_t;

// Fills `help` with the choices by id ("Clockport device. (0: None, 2: RRNet,
// 3: RRNet MK3)") and makes it the help text of the option `name` in the
// owner's table; `help` lives as long as the registered table.
void clockport_option_help(cmdline_option_t *options, const char *name, std::string &help);
// Closes the owner's device, when there is one, and forgets it.
void clockport_device_close(clockport_device_t **device);
// An owner's clock-port setting: the same id stays, an id of no row is
// refused (-1); while the owner is on its device is closed and the new one
// opened, and a refused open leaves none with id 0 (-1).
int clockport_set_owner_device(int value, int *id, clockport_device_t **device, bool owner_on,
                               const char *owner);
// The display name of the row with that id, "Unknown" when none has it.
const char *clockport_get_device_name(int id);
// A new open device, or null (id not 2 or 3, an RR-Net already open, or the
// CS8900a refused). The owner calls device->close to end it.
clockport_device_t *clockport_device_open(int id, const char *owner);
