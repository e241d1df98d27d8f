// Control ports: the "JOYPORT%d" snapshot module of a port, one byte holding
// the id of its device, followed by the device's own module.
#include <cstdio>

#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "ports/joyport/joyport_internal.h"

namespace {

// Saves and restores the choice of device on a control port. The writer stores the id of the
// current device, then lets that device append its own module; the reader checks version and id,
// selects the device, then calls the reader of whichever device the port holds afterwards. The id
// must come first, because it decides whose state follows.
constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;

}  // namespace

int joyport_snapshot_write_port(struct snapshot_s *s, int port)
{
    if (!joyport_port_ok(port)) {
        return -1;
    }
    char name[16];
    snprintf(name, sizeof name, "JOYPORT%d", port);
    snapshot_module_t *m = snapshot_module_create(s, name, VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, (uint8_t)joyport.current[port]) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    // A device without a writer has no state of its own to add, so a null callback counts as
    // success.
    const joyport_device_t &dev = joyport.devices[joyport.current[port]];
    return dev.snapshot_write != nullptr ? dev.snapshot_write(s, port) : 0;
}

int joyport_snapshot_read_port(struct snapshot_s *s, int port)
{
    if (!joyport_port_ok(port)) {
        return -1;
    }
    char name[16];
    snprintf(name, sizeof name, "JOYPORT%d", port);
    uint8_t major = 0;
    uint8_t minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, VERSION_MAJOR, VERSION_MINOR)) {
        log_error(LOG_DEFAULT, "Snapshot module %s version (%d.%d) newer than %d.%d.", name, major,
                  minor, VERSION_MAJOR, VERSION_MINOR);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t id = 0;
    int r = snapshot_module_read_byte(m, &id);
    snapshot_module_close(m);
    // The module is closed before the results are judged, so this return has nothing left to
    // release. Any version other than 0.0 ends here; newer ones were already turned away above
    // with their own error code.
    if (r < 0 || major != VERSION_MAJOR || minor != VERSION_MINOR) {
        return -1;
    }
    // An id past the device table would index outside it.
    if (!joyport_id_ok(id)) {
        log_error(LOG_DEFAULT, "Snapshot module %s: device id %d out of range.", name, id);
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    joyport_set_device(port, id);  // a refused selection is no failure
    // Looked up through the port's current entry and not through id: after a refused selection the
    // two can differ, and the reader must belong to the device really in place.
    const joyport_device_t &dev = joyport.devices[joyport.current[port]];
    return dev.snapshot_read != nullptr ? dev.snapshot_read(s, port) : 0;
}
