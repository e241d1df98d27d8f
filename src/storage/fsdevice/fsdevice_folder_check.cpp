// Whether a host folder named for a unit is the one the unit serves: a true
// drive, traps that are off or a disk image keep the folder out of use, and
// a user who named one is told why at once instead of finding a SAVE that
// went nowhere.
#include <cstdio>
#include <cstring>
#include <string>

#include "c64/bus/c64bus.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "storage/fsdevice/fsdevice.h"

namespace {

// A setting of the unit; 0 when this machine has none.
int unit_setting(const char *format, unsigned int unit)
{
    char name[40];
    snprintf(name, sizeof name, format, unit);
    int value = 0;
    if (resources_exists(name)) {
        resources_get_int(name, &value);
    }
    return value;
}

}  // namespace

std::string fsdevice_folder_unused_reason(unsigned int unit)
{
    const char *dir = fsdevice_get_path(unit);
    std::string folder = dir != nullptr ? dir : "";
    // The factory folder was named by nobody.
    if (folder.empty() || folder == ".") {
        return "";
    }
    bool true_drive = unit_setting("Drive%uTrueEmulation", unit) && unit_setting("Drive%uType", unit) != 0;
    bool traps = unit_setting("TrapDevice%u", unit) != 0;
    bool bus_device = unit_setting("BusDevice%u", unit) != 0;
    char text[1024];
    if (true_drive) {
        snprintf(text, sizeof text,
                 "Unit %u is a true drive: the host folder `%s' is used when its true drive emulation is off "
                 "(\"+drive%utruedrive\")%s.",
                 unit, folder.c_str(), unit,
                 traps || bus_device ? "" : (" and its virtual device traps are on (\"-trapdevice"
                                             + std::to_string(unit) + "\")").c_str());
        return text;
    }
    if (!traps && !bus_device) {
        snprintf(text, sizeof text,
                 "Unit %u has no virtual device traps: the host folder `%s' is used when they are on "
                 "(\"-trapdevice%u\").",
                 unit, folder.c_str(), unit);
        return text;
    }
    if (machine_bus_device_type_get(unit) != 1) {
        snprintf(text, sizeof text, "Unit %u serves a disk image: the host folder `%s' is used once it is detached.",
                 unit, folder.c_str());
        return text;
    }
    return "";
}

void fsdevice_check_folder(unsigned int unit)
{
    std::string why = fsdevice_folder_unused_reason(unit);
    if (!why.empty()) {
        log_warning(LOG_DEFAULT, "%s", why.c_str());
    }
}

void fsdevice_check_folders(void)
{
    for (unsigned int unit = 8; unit <= 11; ++unit) {
        fsdevice_check_folder(unit);
    }
}
