// The virtual drives' snapshot modules. They carry no data: they mark which
// units and drives held an image; the images themselves come back through
// the attach layer.
#include "storage/vdrive/vdrive_snapshot.h"

#include "drive/core/drive.h"

#include <cstdio>
#include <string>

#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "storage/autostart/attach.h"
#include "storage/vdrive/vdrive.h"

namespace {

#define VDRIVE_SNAP_MAJOR 2
#define VDRIVE_SNAP_MINOR 0

log_t vdrive_snapshot_log = LOG_DEFAULT;

// A unit whose true drive emulation setting cannot be read, or that has no
// true drive type, counts as virtual.
bool unit_is_virtual(int unit)
{
    int value = 0;
    if (drive_get_type((unsigned int)unit - 8) == 0) {
        return true;
    }
    if (!resources_exists(("Drive" + std::to_string(unit) + "TrueEmulation").c_str())
        || resources_get_int_sprintf("Drive%iTrueEmulation", &value, unit) < 0) {
        return true;
    }
    return value == 0;
}

void module_name(char *name, size_t size, int unit)
{
    std::snprintf(name, size, "VDRIVEIMAGE%i", unit);
}

}  // namespace

void vdrive_snapshot_init(void)
{
    vdrive_snapshot_log = log_open("VDriveSnapshot");
}

int vdrive_snapshot_module_write(snapshot_t *s)
{
    for (int unit = 8; unit <= 11; ++unit) {
        if (!unit_is_virtual(unit)) {
            continue;
        }
        vdrive_t *vdrive = file_system_get_vdrive((unsigned int)unit);
        for (unsigned int drive = 0; drive < 2; ++drive) {
            if (vdrive == nullptr || vdrive_get_image(vdrive, drive) == nullptr) {
                continue;
            }
            char name[32];
            module_name(name, sizeof name, unit);
            snapshot_module_t *m =
                snapshot_module_create(s, name, VDRIVE_SNAP_MAJOR, VDRIVE_SNAP_MINOR);
            if (m == nullptr || snapshot_module_close(m) < 0) {
                return -1;
            }
        }
    }
    return 0;
}

int vdrive_snapshot_module_read(snapshot_t *s)
{
    for (int unit = 8; unit <= 11; ++unit) {
        if (!unit_is_virtual(unit)) {
            continue;
        }
        for (int drive = 0; drive < 2; ++drive) {
            char name[32];
            module_name(name, sizeof name, unit);
            uint8_t major = 0;
            uint8_t minor = 0;
            snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
            if (m == nullptr) {
                // Units without images write nothing: not an error.
                snapshot_set_error(SNAPSHOT_NO_ERROR);
                return 0;
            }
            // A newer writer may have put state here that this reader would lose.
            if (major != VDRIVE_SNAP_MAJOR || minor != VDRIVE_SNAP_MINOR) {
                snapshot_module_close(m);
                if (snapshot_version_is_bigger(major, minor, VDRIVE_SNAP_MAJOR,
                                               VDRIVE_SNAP_MINOR)) {
                    log_error(vdrive_snapshot_log,
                              "Snapshot module version (%d.%d) newer than %d.%d.", major, minor,
                              VDRIVE_SNAP_MAJOR, VDRIVE_SNAP_MINOR);
                    snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
                    return -1;
                }
                // Older versions carried no data either.
                continue;
            }
            if (snapshot_module_close(m) < 0) {
                return -1;
            }
        }
    }
    return 0;
}
