// Serial-bus device slots 0 to 15: virtual devices (virtual drive, filesystem
// device, printers) install themselves with a name and six operations.
#pragma once

#include <cstdint>

struct vdrive_s;
struct cbmdos_cmd_parse_plus_s;

// The first argument is the unit's virtual drive (units 8 and above) or NULL.
typedef int (*machine_bus_getf_t)(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary);
typedef int (*machine_bus_putf_t)(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary);
typedef int (*machine_bus_openf_t)(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length,
                                   unsigned int secondary, struct cbmdos_cmd_parse_plus_s *cmd_parse);
typedef int (*machine_bus_closef_t)(struct vdrive_s *vdrive, unsigned int secondary);
typedef void (*machine_bus_flushf_t)(struct vdrive_s *vdrive, unsigned int secondary);
typedef void (*machine_bus_listenf_t)(struct vdrive_s *vdrive, unsigned int secondary);

// Status of an empty slot: device not present.
#define MACHINE_BUS_DEVICE_NOT_PRESENT 0x80

// Sets every slot to "not in use" with the default operations, then runs the
// machine's bus set-up.
void machine_bus_init(void);

// 1 for a device number above 15, else 0 (a slot whose device type is 0 keeps
// its defaults).
int machine_bus_device_attach(unsigned int unit, const char *name,
                              machine_bus_getf_t getf, machine_bus_putf_t putf,
                              machine_bus_openf_t openf, machine_bus_closef_t closef,
                              machine_bus_flushf_t flushf, machine_bus_listenf_t listenf);
// -1 (with a log error) for a device number above 15, else 0.
int machine_bus_device_detach(unsigned int unit);
