// The debug cartridge: test programs write their result to $D7FF; the
// program prints it with the cycles elapsed and exits with it as its status.
#include "cart/core/debugcart.h"

#include <cstdio>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"

namespace {

// Maps a write-only I/O source at $D7FF whose store handler prints the value and ends the process.
// The DebugCartEnable resource, set by -debugcart or +debugcart, goes through set_enabled, which
// adds the export entry and the I/O source or has disable() take both away. `enabled` and
// `list_item` hold that state between calls, and debugcart_detach reaches the same teardown
// without going through the resource.
int enabled;
io_source_list_t *list_item;

void debugcart_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    printf("DBGCART: exit(%d) cycles elapsed: %lu\n", value, (unsigned long)maincpu_clock);
    // Flushed before the exit call, so the result line gets out even if that path does not flush
    // stdio.
    fflush(stdout);
    archdep_okra_exit(value);
}

io_source_t debugcart_device = {"Debug Cartridge", IO_DETACH_RESOURCE, "DebugCartEnable",
                                0xd7ff, 0xd7ff, 0xff, 0, debugcart_store, nullptr, nullptr,
                                nullptr, CARTRIDGE_DEBUGCART, IO_PRIO_NORMAL, 0,
                                IO_MIRROR_NONE};
export_t export_res = {"Debug Cartridge", 0, 0, &debugcart_device, nullptr,
                       CARTRIDGE_DEBUGCART};

void disable(void)
{
    export_remove(&export_res);
    if (list_item != nullptr) {
        io_source_unregister(list_item);
    }
    // Cleared so that a later call cannot unregister the same source again.
    list_item = nullptr;
    enabled = 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    // Acts only on a change of state, so setting 1 twice still registers one entry. A failed
    // export_add returns before `enabled` changes.
    if (value && !enabled) {
        if (export_add(&export_res) < 0) {
            return -1;
        }
        list_item = io_source_register(&debugcart_device);
        enabled = 1;
    } else if (!value && enabled) {
        disable();
    }
    return 0;
}

const resource_int_t resources_int[] = {
    {"DebugCartEnable", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-debugcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DebugCartEnable",
     (resource_value_t)1, nullptr, "Enable Debug cartridge", nullptr},
    {"+debugcart", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DebugCartEnable",
     (resource_value_t)0, nullptr, "Disable Debug cartridge", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int debugcart_resources_init(void)
{
    return resources_register_int(resources_int);
}

int debugcart_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void debugcart_detach(void)
{
    if (enabled) {
        disable();
    }
}
