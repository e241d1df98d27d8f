// The filesystem device. Not served yet.
#include "storage/fsdevice.h"

#include "framework/machine_bus.h"

int fsdevice_resources_init(void)
{
    return 0;
}

int fsdevice_cmdline_options_init(void)
{
    return 0;
}

void fsdevice_resources_shutdown(void)
{
}

// No host directory is served yet: the unit's slot is left empty, so the bus
// answers as with no device there.
int fsdevice_attach(unsigned int unit, unsigned int drive, const char *name)
{
    (void)drive;
    (void)name;
    return machine_bus_device_detach(unit) < 0 ? -1 : 0;
}
