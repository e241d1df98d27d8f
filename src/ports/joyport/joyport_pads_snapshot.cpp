// Snapshot modules of single bytes, for the adapters and pads.
#include <vector>

#include "framework/core/log.h"
#include "ports/joyport/joyport_pads.h"

// Stores and restores small devices as snapshot modules holding a plain run of bytes with no field
// names, so the order of the pointers is the format and must match between writer and reader. Each
// path out closes the module once it is open. The close result is returned here, so a failure at
// that point also fails the write.
int joyport_pads_write_bytes(snapshot_t *s, const char *name, uint8_t major, uint8_t minor,
                             std::initializer_list<const uint8_t *> bytes)
{
    snapshot_module_t *m = snapshot_module_create(s, name, major, minor);
    if (m == nullptr) {
        return -1;
    }
    for (const uint8_t *b : bytes) {
        if (snapshot_module_write_byte(m, *b) < 0) {
            snapshot_module_close(m);
            return -1;
        }
    }
    return snapshot_module_close(m);
}

int joyport_pads_read_bytes(snapshot_t *s, const char *name, uint8_t major, uint8_t minor,
                            std::initializer_list<uint8_t *> bytes)
{
    uint8_t vmajor = 0, vminor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name, &vmajor, &vminor);
    if (m == nullptr) {
        return -1;
    }
    // An equal or older version passes, but the same number of bytes is still expected from it.
    if (snapshot_version_is_bigger(vmajor, vminor, major, minor)) {
        log_error(LOG_DEFAULT, "Snapshot module %s version (%d.%d) newer than %d.%d.", name,
                  vmajor, vminor, major, minor);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    // The buffer keeps the caller's bytes unchanged if the module ends early.
    std::vector<uint8_t> read(bytes.size());
    for (uint8_t &b : read) {
        if (snapshot_module_read_byte(m, &b) < 0) {
            snapshot_module_close(m);
            return -1;
        }
    }
    snapshot_module_close(m);
    size_t i = 0;
    for (uint8_t *b : bytes) {
        *b = read[i++];
    }
    return 0;
}

// Returns -1 so that a caller can log, set the error and fail in one statement, as
// multijoy_read_snapshot does for a selection of 8.
int joyport_pads_refuse(const char *module, const char *field)
{
    log_error(LOG_DEFAULT, "Snapshot module %s: %s out of range.", module, field);
    snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
    return -1;
}
