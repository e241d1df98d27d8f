// The memory expansion hacks: the "MemoryHack" selection, the image files
// the three share, their part of the table build, injected stores, reset,
// shutdown and the "C64MEMHACKS" snapshot module.
#include "c64/memory/c64memhacks.h"

#include "c64/bus/c64_iosources.h"
#include "c64/bus/c64io.h"
#include "c64/memory/c64mem_internal.h"
#include "c64/memory/c64memhacks_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/ramimage.h"
#include <algorithm>
#include <cstring>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "video/vicii/vicii.h"

// Keeps at most one of three RAM expansions selected and routes table building, injected stores,
// peeks, reset and snapshots to it. A switch takes the old expansion out, brings the new one in
// and, once the machine is up, rebuilds the memory tables so that no handler points at freed RAM.
// memory_hack holds the selection while each expansion holds its own active flag, and the store
// and peek paths want both to agree. The helpers further down do the shared work on a
// memhack_expansion_t: loading and writing the image file, swapping I/O sources and replacing RAM
// handlers in the tables. memhacks_machine_ready stays false until memhacks_init, so settings
// applied before that neither rebuild tables nor ask for a reset.
bool memhacks_machine_ready = false;

namespace {

// 0 none, 1 C64 256K, 2 +60K, 3 +256K.
int memory_hack = 0;

// Any number outside 1-3 succeeds without doing anything, so callers can switch from or to "none"
// without a special case.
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

// Going from 1 to 3 runs enable(1, 0, 0), sets memory_hack to 0, runs enable(3, 1, 0) and only
// then stores 3. If the last switch fails, the selection stays 0 and the caller gets -1.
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

// The expansions' own settings are registered before "MemoryHack", and the first failure ends the
// sequence.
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

// Only the two 256K expansions are asked, as only they have a view to set again in
// memhacks_vicii_view; the +60K has none.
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

// Clearing the flag first keeps the switch-off from rebuilding tables or asking for a reset on a
// machine that is going away.
void memhacks_shutdown(void)
{
    memhacks_machine_ready = false;
    enable(memory_hack, 0, 1);
}

// The caller must have cleared the expansion's active flag already, as memhack_lost does, because
// memhacks_install_handlers goes by that flag and would otherwise put the handlers back.
void memhacks_expansion_lost(void)
{
    memory_hack = 0;
    if (memhacks_machine_ready) {
        mem_initialize_memory();
    }
}

void memhacks_install_handlers(void)
{
    // Has to come before the first table entry is touched, and runs even when no expansion is
    // active.
    mem_store_watch_tables_changing();
    if (plus60k_active()) {
        plus60k_install();
    } else if (plus256k_active()) {
        plus256k_install();
    } else if (c64_256k_active()) {
        c64_256k_install();
    }
}

// The number alone is not enough: memhack_snapshot_read_module sets memory_hack before the
// expansion's reader has run, and until the expansion is active the store must go to the 64's RAM.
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

bool c64_memhack_active(void)
{
    return memory_hack != 0;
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
/* Switching an expansion */

int memhack_resources_init(memhack_expansion_t *x, const resource_string_t *strings,
                           const resource_int_t *ints)
{
    // Opened only while the handle still has its default value, so a second init does not open a
    // second log.
    if (x->log == LOG_DEFAULT) {
        x->log = log_open(x->log_name);
    }
    if (resources_register_string(strings) < 0) {
        return -1;
    }
    return ints != nullptr ? resources_register_int(ints) : 0;
}

void memhack_resources_shutdown(memhack_expansion_t *x)
{
    lib_free(x->filename);
    // Cleared so that later code sees "no name" instead of a pointer to freed memory.
    x->filename = nullptr;
}

// Unplugs whatever enable_plugs says, and rebuilds the tables last, when active is already false.
void memhack_lost(memhack_expansion_t *x)
{
    // Without RAM the expansion cannot stay in the map.
    x->active = false;
    x->plug(false);
    memhacks_expansion_lost();
}

int memhack_set_filename(const char *name, void *param)
{
    auto *x = static_cast<memhack_expansion_t *>(param);
    if (x->filename != nullptr && name != nullptr && strcmp(name, x->filename) == 0) {
        return 0;
    }
    if (name != nullptr && *name != '\0' && util_check_filename_access(name) < 0) {
        return -1;
    }
    // The old name is still set here, so the RAM is written back to the old file. Changing from
    // a.bin to b.bin saves a.bin, stores the new name, then loads b.bin.
    if (x->active && x->deactivate() < 0) {
        return -1;
    }
    util_string_set(&x->filename, name != nullptr ? name : "");
    // active was left true across the deactivate, so it still tells that the RAM has to come back.
    // The new name is kept even if that fails; the loss shows as "MemoryHack" 0, not as an error
    // from this setter.
    if (x->active && x->activate() < 0) {
        memhack_lost(x);
    }
    return 0;
}

int memhack_enable(memhack_expansion_t *x, int on, int from_snapshot)
{
    // Any non-zero value counts as on. Asking for the state already in force touches neither the
    // image nor the bus and causes no reset.
    if ((on != 0) == x->active) {
        return 0;
    }
    // active changes only after success, so a failed switch leaves the flag as it was.
    if (on ? x->activate() < 0 : x->deactivate() < 0) {
        return -1;
    }
    x->active = on != 0;
    if (x->enable_plugs) {
        x->plug(x->active);
    }
    if (!from_snapshot && memhacks_machine_ready) {
        machine_trigger_reset(MACHINE_RESET_MODE_HARD);
    }
    return 0;
}

// One side leaves before the other registers, so the standard sources and the pair are not on the
// bus together. vicii_item stands for both handles: while it is set, a repeated call with own does
// not register the pair twice.
void memhack_sources(memhack_sources_t *io, bool own)
{
    if (own) {
        c64_io_vicii_sources_unregister();
        if (io->vicii_item == nullptr) {
            io->vicii_item = io_source_register(io->vicii);
            io->reg_item = io_source_register(io->reg);
        }
        return;
    }
    if (io->vicii_item != nullptr) {
        io_source_unregister(io->vicii_item);
        io_source_unregister(io->reg_item);
        io->vicii_item = io->reg_item = nullptr;
    }
    c64_io_vicii_sources_register();
}

int memhack_vicii_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return vicii_dump();
}

int memhack_ram_open(memhack_expansion_t *x, const char *installed, size_t size,
                     std::vector<uint8_t> &ram)
{
    ram.assign(size, 0);
    log_message(x->log, "%s", installed);
    if (memhack_image_load(x->log, x->label, x->filename, ram) < 0) {
        // Swapping with an empty vector gives the storage back; clear() would keep the capacity.
        std::vector<uint8_t>().swap(ram);
        return -1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Image files */

int memhack_image_load(log_t log, const char *label, const char *filename,
                       std::vector<uint8_t> &ram)
{
    // Without a name the expansion runs on the RAM as it stands, and this counts as success.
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
    // A failed load may have left some bytes behind; clearing them makes the RAM and the new file
    // agree.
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
    // RAM that is already freed must not replace a good image with an empty file.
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
    // Goes by the handler's address, so I/O, ROM or cartridge stores are told apart from RAM
    // without knowing the configuration.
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
            // Both ends of the page range are included: first 0x10 and last 0xcf cover
            // $1000-$CFFF. Only pages that read plain RAM change, so ROM, I/O and cartridge pages
            // stay.
            if (t.read[config][page] == mem_ram_read) {
                t.read[config][page] = read_for(page);
                // The direct pointer would bypass the new read handler, so it is dropped.
                t.base[config][page] = nullptr;
            }
            for (unsigned int bank = 0; bank < NUM_VBANKS; bank++) {
                mem_store_func_t old = t.store[bank][config][page];
                // Each store entry is offered, RAM or not. store_for must return nullptr for those
                // it does not take over, and memhack_is_ram_store is the test for that.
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

// The selection gets a module of its own, closed before the expansion writes its data, so that the
// reader knows which expansion to call.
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
    snapshot_module_t *m = snapshot_module_open_upto(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    uint8_t hack = 0;
    int bad = snapshot_module_read_byte(m, &hack) < 0;
    // Closed before the result is looked at, so both outcomes release the module.
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    int old = memory_hack;
    if (old != 0) {
        // Switched off even when the snapshot selects the same expansion, as its RAM is about to
        // be replaced. The last argument marks a snapshot, so no reset is asked for.
        enable(old, 0, 1);
        memory_hack = 0;
        mem_initialize_memory();
    }
    // Numbers above 3 are treated like 0: no expansion, and the read still succeeds.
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
    // The rebuild comes after the reader, when the expansion's active flag can bring its handlers
    // in.
    mem_initialize_memory();
    return 0;
}
