// Serial-bus device slots: defaults of an empty slot, attaching and detaching.
#include "framework/machine/machine_bus.h"

#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/serial/serial.h"

#include "c64/bus/c64bus.h"

// Manages the sixteen serial-bus slots whose serial_t records come from serial_device_get. An
// empty slot still carries six callable operations, which report a missing device or do nothing.
// Attaching always empties the slot first and then installs the new operations; detaching puts the
// defaults back. The inuse flag decides whether there is anything to tear down.
#define MACHINE_BUS_SLOTS 16

static int default_getf(struct vdrive_s *vdrive, uint8_t *data, unsigned int secondary)
{
    return MACHINE_BUS_DEVICE_NOT_PRESENT;
}

static int default_putf(struct vdrive_s *vdrive, uint8_t data, unsigned int secondary)
{
    return MACHINE_BUS_DEVICE_NOT_PRESENT;
}

static int default_openf(struct vdrive_s *vdrive, const uint8_t *name, unsigned int length,
                         unsigned int secondary, struct cbmdos_cmd_parse_plus_s *cmd_parse)
{
    return MACHINE_BUS_DEVICE_NOT_PRESENT;
}

static int default_closef(struct vdrive_s *vdrive, unsigned int secondary)
{
    return MACHINE_BUS_DEVICE_NOT_PRESENT;
}

static void default_flushf(struct vdrive_s *vdrive, unsigned int secondary)
{
}

static void default_listenf(struct vdrive_s *vdrive, unsigned int secondary)
{
}

// Shared by start-up and detaching, so an emptied slot never keeps a pointer into the device that
// left.
static void set_default_operations(serial_t *p)
{
    p->getf = default_getf;
    p->putf = default_putf;
    p->openf = default_openf;
    p->closef = default_closef;
    p->flushf = default_flushf;
    p->listenf = default_listenf;
}

void machine_bus_init(void)
{
    for (unsigned int i = 0; i < MACHINE_BUS_SLOTS; i++) {
        serial_t *p = serial_device_get(i);
        // The name is not freed here, so this belongs before the first attach.
        p->inuse = 0;
        set_default_operations(p);
    }
    machine_bus_init_machine();
}

static void detach_slot(serial_t *p)
{
    // Makes a second detach harmless: the name is freed once.
    if (!p->inuse) {
        return;
    }
    p->inuse = 0;
    lib_free(p->name);
    // Attaching frees this pointer too, so it must not keep the old address.
    p->name = nullptr;
    set_default_operations(p);
}

int machine_bus_device_attach(unsigned int unit, const char *name,
                              machine_bus_getf_t getf, machine_bus_putf_t putf,
                              machine_bus_openf_t openf, machine_bus_closef_t closef,
                              machine_bus_flushf_t flushf, machine_bus_listenf_t listenf)
{
    // The number is unsigned, so a converted -1 becomes a huge value and is refused here as well.
    if (unit >= MACHINE_BUS_SLOTS) {
        return 1;
    }
    serial_t *p = serial_device_get(unit);
    // Done before the type test: a slot of type 0 also loses its former device and ends up with
    // the defaults.
    detach_slot(p);

    if (p->type != 0) {
        p->getf = getf;
        p->putf = putf;
        p->openf = openf;
        p->closef = closef;
        p->flushf = flushf;
        p->listenf = listenf;
        p->inuse = 1;
        lib_free(p->name);
        // The slot owns this copy, and a NULL name is stored as an empty string.
        p->name = lib_strdup(name != nullptr ? name : "");
    }
    std::memset(p->isopen, 0, sizeof(p->isopen));
    std::memset(p->nextok, 0, sizeof(p->nextok));
    return 0;
}

int machine_bus_device_detach(unsigned int unit)
{
    if (unit >= MACHINE_BUS_SLOTS) {
        log_error(LOG_DEFAULT, "Illegal device number %u.", unit);
        return -1;
    }
    detach_slot(serial_device_get(unit));
    return 0;
}
