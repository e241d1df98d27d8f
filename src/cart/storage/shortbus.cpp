// The IDE64's short bus: its two devices' settings, attach and detach, and
// the "SHORTBUS" snapshot module that says which of them were on.
#include "cart/storage/shortbus.h"

#include "cart/core/cart_internal.h"
#include "cart/core/gamecart_common.h"
#include "cart/storage/shortbus_internal.h"
#include "framework/snapshot/snapshot.h"

namespace {

constexpr const char *kSnapName = "SHORTBUS";

}  // namespace

int shortbus_resources_init(void)
{
    if (shortbus_digimax_resources_init() < 0) {
        return -1;
    }
    return shortbus_etfe_resources_init();
}

int shortbus_cmdline_options_init(void)
{
    if (shortbus_digimax_cmdline_options_init() < 0) {
        return -1;
    }
    return shortbus_etfe_cmdline_options_init();
}

void shortbus_resources_shutdown(void)
{
    shortbus_digimax_resources_shutdown();
    shortbus_etfe_resources_shutdown();
}

void shortbus_register(void)
{
    shortbus_digimax_register();
    shortbus_etfe_register();
}

void shortbus_unregister(void)
{
    shortbus_digimax_unregister();
    shortbus_etfe_unregister();
}

void shortbus_reset(void)
{
    shortbus_etfe_reset();
}

/* ------------------------------------------------------------------------ */
/* Snapshot "SHORTBUS": the count of enabled devices, then a flag and a
   reserved byte for each; the ETFE keeps nothing, so it refuses both ways. */

int shortbus_write_snapshot(snapshot_t *s)
{
    uint8_t digimax = shortbus_digimax_enabled() ? 1 : 0;
    uint8_t etfe = shortbus_etfe_enabled() ? 1 : 0;
    if (cart_write_module(s, kSnapName, 0, 0, {uint8_t(digimax + etfe), digimax, 0, etfe, 0}, {}) < 0) {
        return -1;
    }
    if (etfe) {
        snapshot_set_error(SNAPSHOT_MODULE_NOT_IMPLEMENTED);
        return -1;
    }
    return digimax ? shortbus_digimax_write_snapshot(s) : 0;
}

int shortbus_read_snapshot(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, kSnapName, &major, &minor);
    if (m == nullptr) {
        // An IDE64 snapshot from before the short bus: nothing was on it.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        return 0;
    }
    if (snapshot_version_is_bigger(major, minor, 0, 0)) {
        snapshot_module_close(m);
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        return -1;
    }
    uint8_t fields[5];
    std::vector<std::vector<uint8_t>> none;
    int bad = cart_read_module_fields(m, fields, 5, none);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    if (fields[0] == 0) {
        return 0;
    }
    if (fields[3] != 0) {
        return -1;
    }
    return fields[1] != 0 ? shortbus_digimax_read_snapshot(s) : 0;
}
