#include "c64/c64memhacks.h"

#include "framework/cmdline.h"
#include "framework/log.h"
#include "framework/resources.h"

namespace {

// 0 none, 1 C64 256K, 2 +60K, 3 +256K. The expansions themselves are not
// built yet, so only "none" can be selected.
int memory_hack = 0;

int set_memory_hack(int value, void *param)
{
    (void)param;
    if (value == memory_hack) {
        return 0;
    }
    if (value < 0 || value > 3) {
        return -1;
    }
    if (value != 0) {
        log_error(LOG_DEFAULT, "Memory expansion hack %d is not available.", value);
        return -1;
    }
    memory_hack = value;
    return 0;
}

const resource_int_t resources_int[] = {
    { "MemoryHack", 0, RES_SHARING_FIXED, 0, &memory_hack, set_memory_hack, nullptr },
    RESOURCE_INT_LIST_END
};

const cmdline_option_t cmdline_options[] = {
    { "-memoryexphack", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "MemoryHack",
      nullptr, "<device>",
      "Set the 'memory expansion hack' device (0: None, 1: C64 256K, 2: +60K, 3: +256K)",
      nullptr },
    CMDLINE_LIST_END
};

}  // namespace

int memhacks_resources_init(void)
{
    return resources_register_int(resources_int);
}

int memhacks_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

// No memory expansion is active: the 64's own RAM takes every store.
int c64_memhack_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    return 0;
}
