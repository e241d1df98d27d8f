// The memory expansion hacks: the "MemoryHack" selection, the image files
// the three share, their part of the table build, injected stores, reset,
// shutdown and the "C64MEMHACKS" snapshot module.
#include "c64/memory/c64memhacks.h"

#include "c64/memory/c64mem_internal.h"
#include "c64/memory/c64memhacks_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/ramimage.h"
#include <algorithm>

#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "video/vicii/vicii.h"

bool memhacks_machine_ready = false;

namespace {

// 0 none, 1 C64 256K, 2 +60K, 3 +256K.
int memory_hack = 0;

int enable(int hack, int on, int from_snapshot)
{
    switch (hack) {
        case 1:
            return c64_256k_enable(on, from_snapshot);
        case 2:
            return plus60k_enable(on, from_snapshot);
        case 3:
            return plus256k_enable(on, from_snapshot);
        default:
            return 0;
    }
}

int set_memory_hack(int value, void *param)
{
    (void)param;
    if (value == memory_hack) {
        return 0;
    }
    if (value < 0 || value > 3) {
        return -1;
    }
    // A failed switch-off keeps the old expansion; a failed switch-on leaves
    // none, so no table reaches an expansion without RAM.
    if (enable(memory_hack, 0, 0) < 0) {
        return -1;
    }
    memory_hack = 0;
    int rc = enable(value, 1, 0);
    if (rc == 0) {
        memory_hack = value;
    }
    // The tables must not reach the RAM just freed, not even until the
    // reset that was asked for.
    if (memhacks_machine_ready) {
        mem_initialize_memory();
    }
    return rc < 0 ? -1 : 0;
}

const resource_int_t resources_int[] = {
    {"MemoryHack", 0, RES_SHARING_FIXED, 0, &memory_hack, set_memory_hack, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-memoryexphack", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "MemoryHack",
     nullptr, "<device>",
     "Set the 'memory expansion hack' device (0: None, 1: C64 256K, 2: +60K, 3: +256K)", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int memhacks_resources_init(void)
{
    if (plus60k_resources_init() < 0 || plus256k_resources_init() < 0
        || c64_256k_resources_init() < 0) {
        return -1;
    }
    return resources_register_int(resources_int);
}

int memhacks_cmdline_options_init(void)
{
    if (plus60k_cmdline_options_init() < 0 || plus256k_cmdline_options_init() < 0
        || c64_256k_cmdline_options_init() < 0) {
        return -1;
    }
    return cmdline_register_options(cmdline_options);
}

void memhacks_resources_shutdown(void)
{
    plus60k_resources_shutdown();
    plus256k_resources_shutdown();
    c64_256k_resources_shutdown();
}

void memhacks_init(void)
{
    memhacks_machine_ready = true;
    // The VIC-II was set up after an expansion chosen at start.
    c64_256k_vicii_view();
    plus256k_vicii_view();
}

void memhacks_vicii_plain(void)
{
    if (c64_256k_active() || plus256k_active()) {
        vicii_set_ram_base(mem_ram);
    }
}

void memhacks_vicii_view(void)
{
    c64_256k_vicii_view();
    plus256k_vicii_view();
}

void memhacks_reset(void)
{
    plus60k_reset();
    plus256k_reset();
    c64_256k_reset();
}

void memhacks_shutdown(void)
{
    memhacks_machine_ready = false;
    enable(memory_hack, 0, 1);
}

void memhacks_expansion_lost(void)
{
    memory_hack = 0;
    if (memhacks_machine_ready) {
        mem_initialize_memory();
    }
}

void memhacks_install_handlers(void)
{
    if (plus60k_active()) {
        plus60k_install();
    } else if (plus256k_active()) {
        plus256k_install();
    } else if (c64_256k_active()) {
        c64_256k_install();
    }
}

int c64_memhack_store(uint16_t addr, uint8_t value)
{
    if (memory_hack == 3 && plus256k_active()) {
        plus256k_store_by_address(addr, value);
        return 1;
    }
    if (memory_hack == 2 && plus60k_active()) {
        plus60k_store_by_address(addr, value);
        return 1;
    }
    if (memory_hack == 1 && c64_256k_active()) {
        c64_256k_store_by_address(addr, value);
        return 1;
    }
    return 0;
}

uint8_t c64_memhack_peek(uint16_t addr)
{
    if (memory_hack == 3 && plus256k_active()) {
        return plus256k_read_by_address(addr);
    }
    if (memory_hack == 2 && plus60k_active()) {
        return plus60k_read_by_address(addr);
    }
    if (memory_hack == 1 && c64_256k_active()) {
        return c64_256k_read_by_address(addr);
    }
    return mem_ram[addr];
}

/* ------------------------------------------------------------------------ */
/* Image files */

int memhack_image_load(log_t log, const char *label, const char *filename,
                       std::vector<uint8_t> &ram)
{
    if (filename == nullptr || *filename == '\0') {
        return 0;
    }
    if (util_file_load(filename, ram.data(), ram.size(), UTIL_FILE_LOAD_RAW) == 0) {
        log_message(log, "Reading %s image %s.", label, filename);
        return 0;
    }
    log_message(log, "Reading %s image %s failed.", label, filename);
    if (util_file_exists(filename)) {
        // Not ours to overwrite: a file of another size, or unreadable.
        return -1;
    }
    std::fill(ram.begin(), ram.end(), 0);
    if (ramimage_save(filename, ram.data(), ram.size()) < 0) {
        log_message(log, "Creating %s image %s failed.", label, filename);
        return -1;
    }
    log_message(log, "Creating %s image %s.", label, filename);
    return 0;
}

int memhack_image_write(log_t log, const char *label, const char *filename,
                        const std::vector<uint8_t> &ram)
{
    if (filename == nullptr || *filename == '\0' || ram.empty()) {
        return 0;
    }
    if (ramimage_save(filename, ram.data(), ram.size()) < 0) {
        log_error(log, "Writing %s image %s failed.", label, filename);
        return -1;
    }
    log_message(log, "Writing %s image %s.", label, filename);
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Table build */

bool memhack_is_ram_store(mem_store_func_t f)
{
    return f == mem_ram_store || f == vicii_ram_store_sync || f == vicii_ram_store_sync_39ff
           || f == vicii_ram_store_sync_3fff || f == mem_ram_store_ff;
}

void memhack_replace_ram_handlers(unsigned int first, unsigned int last,
                                  mem_read_func_t (*read_for)(unsigned int page),
                                  mem_store_func_t (*store_for)(unsigned int page,
                                                                mem_store_func_t old))
{
    mem_config_tables_t &t = mem_config_tables;
    for (unsigned int config = 0; config < NUM_CONFIGS; config++) {
        for (unsigned int page = first; page <= last; page++) {
            if (t.read[config][page] == mem_ram_read) {
                t.read[config][page] = read_for(page);
                t.base[config][page] = nullptr;
            }
            for (unsigned int bank = 0; bank < NUM_VBANKS; bank++) {
                mem_store_func_t old = t.store[bank][config][page];
                mem_store_func_t now = store_for(page, old);
                if (now != nullptr) {
                    t.store[bank][config][page] = now;
                }
            }
        }
    }
}

/* ------------------------------------------------------------------------ */
/* Snapshot "C64MEMHACKS" */

namespace {

constexpr const char *kSnapName = "C64MEMHACKS";

}  // namespace

int memhack_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, (uint8_t)memory_hack) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    if (snapshot_module_close(m) < 0) {
        return -1;
    }
    switch (memory_hack) {
        case 1:
            return c64_256k_snapshot_write(s);
        case 2:
            return plus60k_snapshot_write(s);
        case 3:
            return plus256k_snapshot_write(s);
        default:
            return 0;
    }
}

int memhack_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, kSnapName, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_version_is_bigger(major, minor, 0, 0)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t hack = 0;
    int bad = snapshot_module_read_byte(m, &hack) < 0;
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    int old = memory_hack;
    if (old != 0) {
        enable(old, 0, 1);
        memory_hack = 0;
        mem_initialize_memory();
    }
    if (hack == 0 || hack > 3) {
        if (hack > 3) {
            mem_initialize_memory();
        }
        return 0;
    }
    memory_hack = hack;
    int rc = hack == 1 ? c64_256k_snapshot_read(s)
             : hack == 2 ? plus60k_snapshot_read(s) : plus256k_snapshot_read(s);
    if (rc < 0) {
        memory_hack = 0;
        mem_initialize_memory();
        return -1;
    }
    mem_initialize_memory();
    return 0;
}
