// Double Quick Brown Box. The register (any address of $DE00-$DEFF, write
// only): bits 0, 1, 3 and 5 select the 16 KiB bank, bit 2 asserts GAME (the
// upper 8 KiB is mapped), bit 4 enables writes, bit 6 asserts EXROM and bit 7
// switches the cartridge off. With the mode switch at 1 (C64) EXROM is held
// asserted. The RAM is always 256 KiB; the image holds DQBBSize KiB.
#include "cart/ramexp/dqbb.h"

#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/gamecart_common.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

// Keeps the expansion's RAM, decodes its register into bank and mapping flags, and turns those
// into a slot 1 memory mode. A register store runs decode() and then apply_config(), and the ROML
// and ROMH hooks index the RAM with the resulting bank. Settings drive the life cycle: activate()
// prepares the RAM and image, plug_in() adds the port, and switch_off() writes the image back
// before releasing both. Changes of size or file name on a running unit pass through reactivate().
// The hooks index `ram` without a check, so it must be filled whenever they can be called.
constexpr int kId = CARTRIDGE_DQBB;
constexpr size_t kRamSize = 256 * 1024;

std::vector<uint8_t> ram;  // empty while the DQBB is off
int size_kib = 16;
// Number of 16 KiB banks minus one: 0 for 16 KiB, 3 for 64 KiB, 15 for 256 KiB. It must change
// together with size_kib.
int bank_mask = 0;
uint8_t reg;
uint8_t bank;
uint8_t upper;
uint8_t writable;
uint8_t exrom;
uint8_t off;
int mode_switch = 1;
int enabled;
char *filename_setting;
int image_write;
bool image_owned;  // the file was loaded or created in this activation
log_t dqbb_log = LOG_DEFAULT;

size_t image_size(void)
{
    return (size_t)size_kib * 1024;
}

// Leaves the slot in plain RAM mode unless the unit is enabled and its off bit is clear. With the
// mode switch at 1, `ex` is true whatever bit 6 says, so Ultimax can be reached only with the
// switch at 0.
void apply_config(unsigned int flags)
{
    uint8_t mode = CMODE_RAM;
    if (enabled && !off) {
        bool ex = exrom || mode_switch;
        bool game = upper != 0;
        mode = ex ? (game ? CMODE_16KGAME : CMODE_8KGAME) : (game ? CMODE_ULTIMAX : CMODE_RAM);
    }
    cart_set_slot1_config(mode, mode, flags);
}

void decode(uint8_t value)
{
    // Gathers the scattered bits into a number from 0 to 15, then cuts it to the size. For 0x2B,
    // bits 0 and 1 give 3, bit 3 gives 4 and bit 5 gives 8, so bank 15; with 64 KiB the mask 3
    // leaves bank 3.
    bank = (uint8_t)(((value & 0x03) | ((value >> 1) & 0x04) | ((value >> 2) & 0x08)) & bank_mask);
    upper = (value >> 2) & 1;
    writable = (value >> 4) & 1;
    exrom = (value >> 6) & 1;
    off = (value >> 7) & 1;
}

void clear_state(void)
{
    bank = upper = writable = exrom = off = 0;
}

void dqbb_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    reg = value;
    decode(value);
    // Must follow decode(), since the mode is computed from the flags it has just set.
    apply_config(CMODE_WRITE);
}

// Serves the monitor: the device has no read handler, so this is how the last stored byte can be
// seen.
uint8_t dqbb_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int dqbb_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("$A000-$BFFF RAM: %s, cart status: %s\n", upper ? "mapped in" : "not mapped in",
                off ? "disabled" : (writable ? "read/write" : "read-only"));
    monitor_out("current bank: %d of %d\n", bank, size_kib / 16);
    return 0;
}

io_source_t register_device = {"Double Quick Brown Box", IO_DETACH_RESOURCE, "DQBB", 0xde00,
                               0xdeff, 0xff, 0, dqbb_io1_store, nullptr, dqbb_io1_peek, dqbb_dump,
                               kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Double Quick Brown Box", 1, 1, &register_device, nullptr, kId};
CartPort port = {&entry, &register_device};

// The sizes are powers of two, which is what allows bank_mask to wrap bank numbers with a plain
// AND.
bool size_valid(int kib)
{
    return kib == 16 || kib == 32 || kib == 64 || kib == 128 || kib == 256;
}

void open_log(void)
{
    if (dqbb_log == LOG_DEFAULT) {
        dqbb_log = log_open("DQBB");
    }
}

bool has_file(void)
{
    return filename_setting != nullptr && *filename_setting != '\0';
}

// The RAM with the pattern, then the image loaded or, when missing, created.
// An image that exists but does not load is left alone.
int activate(void)
{
    open_log();
    ram.assign(kRamSize, 0);
    // The pattern covers the full 256 KiB, so whatever a smaller image does not overwrite still
    // has power-up contents.
    ramimage_pattern(ram.data(), ram.size());
    image_owned = false;
    if (!has_file()) {
        return 0;
    }
    if (util_file_load(filename_setting, ram.data(), image_size(), UTIL_FILE_LOAD_RAW) == 0) {
        log_message(dqbb_log, "loaded '%s'", filename_setting);
        image_owned = true;
        return 0;
    }
    if (util_file_exists(filename_setting)) {
        return 0;
    }
    if (ramimage_save(filename_setting, ram.data(), image_size()) < 0) {
        // Swapping with an empty vector gives the memory back and restores the rule that `ram` is
        // empty while the unit is off.
        std::vector<uint8_t>().swap(ram);
        return -1;
    }
    log_message(dqbb_log, "created '%s'", filename_setting);
    image_owned = true;
    return 0;
}

// Writes the image back when allowed; -1 when that failed (the RAM stays).
int write_back(void)
{
    // image_owned keeps a file that existed but failed to load from being overwritten with
    // unrelated RAM contents. Having nothing to write counts as success.
    if (ram.empty() || !image_owned || !image_write || !has_file()) {
        return 0;
    }
    if (ramimage_save(filename_setting, ram.data(), image_size()) < 0) {
        log_error(dqbb_log, "Writing DQBB image %s failed.", filename_setting);
        return -1;
    }
    return 0;
}

void release(void)
{
    std::vector<uint8_t>().swap(ram);
    image_owned = false;
}

int plug_in(void)
{
    if (port.add() < 0) {
        return -1;
    }
    enabled = 1;
    return 0;
}

void pull_out(void)
{
    port.remove();
    enabled = 0;
    // The flags are cleared after `enabled` drops, and apply_config() then falls through to plain
    // RAM mode.
    clear_state();
    apply_config(0);
}

int switch_on(void)
{
    if (activate() < 0) {
        return -1;
    }
    // The RAM is ready before the port is added; if the port refuses, the RAM is released again so
    // that no half-enabled state remains.
    if (plug_in() < 0) {
        release();
        return -1;
    }
    clear_state();
    apply_config(0);
    return 0;
}

int switch_off(void)
{
    // A failed save aborts the switch-off: the unit stays enabled with its RAM, so the contents
    // are not lost.
    if (write_back() < 0) {
        return -1;
    }
    release();
    pull_out();
    return 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    // Setting the current state again returns before the reset trigger, so only a real change asks
    // for a reset.
    if ((value != 0) == (enabled != 0)) {
        return 0;
    }
    cart_trigger_reset_on_change();
    return value ? switch_on() : switch_off();
}

// An enabled DQBB writes back and comes up again with the changed setting.
template <typename Change>
void reactivate(Change change)
{
    // While the unit is off there is no RAM or image to exchange, and the new value simply waits
    // for the next activation.
    if (!enabled) {
        change();
        return;
    }
    // Saving has to come before change(), because write_back() uses the file name and size that
    // change() replaces.
    write_back();
    release();
    change();
    // If the new image cannot be created, the unit is unplugged, since its RAM has already been
    // given up.
    if (activate() < 0) {
        pull_out();
    }
}

int set_size(int value, void *param)
{
    (void)param;
    if (!size_valid(value)) {
        return -1;
    }
    if (value == size_kib) {
        return 0;
    }
    reactivate([value] {
        size_kib = value;
        bank_mask = value / 16 - 1;
        // Going from 256 to 64 KiB while bank 13 is selected gives 13 & 3, which is bank 1.
        bank = (uint8_t)(bank & bank_mask);  // the selected bank stays inside the size
    });
    return 0;
}

int set_mode(int value, void *param)
{
    (void)param;
    // Any nonzero value counts as 1, which keeps the stored setting within the range the snapshot
    // reader accepts.
    mode_switch = value ? 1 : 0;
    if (enabled) {
        apply_config(0);
    }
    return 0;
}

int set_filename(const char *name, void *param)
{
    (void)param;
    return ramimage_set_name(&filename_setting, name, [](auto change) { reactivate(change); });
}

const resource_int_t resources_int[] = {
    {"DQBB", 0, RES_SHARING_SHARED, 0, &enabled, set_enabled, nullptr},
    {"DQBBSize", 16, RES_SHARING_SHARED, 0, &size_kib, set_size, nullptr},
    {"DQBBMode", 1, RES_SHARING_SHARED, 0, &mode_switch, set_mode, nullptr},
    {"DQBBImageWrite", 0, RES_SHARING_LOCAL, 0, &image_write, ramimage_set_image_write,
     &image_write},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"DQBBfilename", "", RES_SHARING_LOCAL, nullptr, &filename_setting, set_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-dqbb", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DQBB",
     (resource_value_t)1, nullptr, "Enable Double Quick Brown Box", nullptr},
    {"+dqbb", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DQBB",
     (resource_value_t)0, nullptr, "Disable Double Quick Brown Box", nullptr},
    {"-dqbbsize", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DQBBSize", nullptr,
     "<Size>", "Set Double Quick Brown Box RAM size (16/32/64/128/256kiB)", nullptr},
    {"-dqbbmode", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DQBBMode", nullptr,
     "<Mode>", "Set Double Quick Brown Box mode switch (0: C128, 1:C64)", nullptr},
    {"-dqbbimage", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "DQBBfilename",
     nullptr, "<Name>", "Specify Double Quick Brown Box filename", nullptr},
    {"-dqbbimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DQBBImageWrite",
     (resource_value_t)1, nullptr, "Allow writing to DQBB image", nullptr},
    {"+dqbbimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "DQBBImageWrite",
     (resource_value_t)0, nullptr, "Do not write to DQBB image", nullptr},
    CMDLINE_LIST_END};

}  // namespace

int dqbb_resources_init(void)
{
    return ramimage_resources_register(resources_string, resources_int);
}

int dqbb_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void dqbb_resources_shutdown(void)
{
    ramimage_name_free(&filename_setting);
}

int dqbb_cart_enabled(void)
{
    return enabled;
}

int dqbb_enable(void)
{
    return resources_set_int("DQBB", 1) < 0 ? -1 : 0;
}

int dqbb_disable(void)
{
    return resources_set_int("DQBB", 0);
}

void dqbb_detach(void)
{
    resources_set_int("DQBB", 0);
}

int dqbb_bin_attach(const char *filename, uint8_t *rawcart)
{
    // Reads the file into rawcart before any setting is touched, so an unreadable file leaves the
    // current configuration alone.
    if (util_file_load(filename, rawcart, image_size(), UTIL_FILE_LOAD_RAW) < 0) {
        return -1;
    }
    // While off, storing the name is enough, as enabling below makes activate() load the file.
    // While on, the name must go through its setting, whose callback saves the old image and loads
    // the new one; enabling is then a no-op.
    if (!enabled) {
        util_string_set(&filename_setting, filename);
    } else if (resources_set_string("DQBBfilename", filename) < 0) {
        return -1;
    }
    return resources_set_int("DQBB", 1);
}

void dqbb_config_setup(const uint8_t *rawcart)
{
    ramimage_fill(ram, rawcart, image_size());
}

const char *dqbb_get_file_name(void)
{
    return ramimage_name(filename_setting);
}

int dqbb_bin_save(const char *filename)
{
    // Refuses when there is no RAM or no name, so dqbb_flush_image() fails with -1 if no file is
    // configured.
    if (ram.empty() || filename == nullptr || *filename == '\0') {
        return -1;
    }
    return ramimage_save(filename, ram.data(), image_size());
}

int dqbb_flush_image(void)
{
    return dqbb_bin_save(filename_setting);
}

void dqbb_config_init(void)
{
    // Back to bank 0 with writes disabled; the RAM contents are not touched.
    clear_state();
    if (enabled) {
        apply_config(0);
    }
}

void dqbb_reset(void)
{
    dqbb_config_init();
}

void dqbb_powerup(void)
{
    // With a file configured, the contents survive a power cycle; without one, the RAM returns to
    // its pattern.
    if (!has_file() && !ram.empty()) {
        ramimage_pattern(ram.data(), ram.size());
    }
}

void dqbb_shutdown(void)
{
    release();
}

/* ------------------------------------------------------------------------ */
/* Slot 1 memory */

uint8_t dqbb_roml_read(uint16_t addr)
{
    // Each 16 KiB bank holds its ROML half first. With bank 2, $8010 reads offset 0x8000 + 0x10 =
    // 0x8010.
    return ram[(size_t)bank * 0x4000 + (addr & 0x1fff)];
}

void dqbb_roml_store(uint16_t addr, uint8_t value)
{
    // Write protection concerns the cartridge RAM alone: the store goes on to mem_store_all_ram()
    // in either case.
    if (writable) {
        ram[(size_t)bank * 0x4000 + (addr & 0x1fff)] = value;
    }
    mem_store_all_ram(addr, value);
}

uint8_t dqbb_romh_read(uint16_t addr)
{
    // The upper half starts 0x2000 into the bank. The mask gives $A123 and $E123 the same offset,
    // 0x123, so one hook serves both the 16K and the Ultimax position.
    return ram[(size_t)bank * 0x4000 + 0x2000 + (addr & 0x1fff)];
}

void dqbb_romh_store(uint16_t addr, uint8_t value)
{
    if (writable) {
        ram[(size_t)bank * 0x4000 + 0x2000 + (addr & 0x1fff)] = value;
    }
    mem_store_all_ram(addr, value);
}

int dqbb_peek_mem(uint16_t addr, uint8_t *value)
{
    // The emptiness test comes before the read hooks because they index the RAM unchecked.
    if (off || ram.empty()) {
        return 0;
    }
    if (addr >= 0x8000 && addr <= 0x9fff) {
        *value = dqbb_roml_read(addr);
        return 1;
    }
    if ((addr >= 0xa000 && addr <= 0xbfff) || addr >= 0xe000) {
        *value = dqbb_romh_read(addr);
        return 1;
    }
    return 0;
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTDQBB" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 1;
constexpr const char *kSnapName = "CARTDQBB";

}  // namespace

int dqbb_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // 256 does not fit the size byte: it is written as 0.
    int bad = snapshot_module_write_byte(m, (uint8_t)enabled) < 0
              || snapshot_module_write_byte(m, writable) < 0
              || snapshot_module_write_byte(m, upper) < 0 || snapshot_module_write_byte(m, off) < 0
              || snapshot_module_write_byte(m, reg) < 0 || snapshot_module_write_byte(m, exrom) < 0
              || snapshot_module_write_byte(m, (uint8_t)(size_kib & 0xff)) < 0
              || snapshot_module_write_byte(m, bank) < 0
              || snapshot_module_write_byte(m, (uint8_t)mode_switch) < 0
              || snapshot_module_write_byte_array(m, ram.data(), (unsigned int)image_size()) < 0;
    return (snapshot_module_close(m) < 0 || bad) ? -1 : 0;
}

int dqbb_snapshot_read_module(snapshot_t *s)
{
    // Everything is read and checked before the running unit is touched, so a bad module leaves it
    // as it was.
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    // Order as written: enabled, writable, upper, off, register, exrom, size, bank, mode switch.
    uint8_t f[9] = {};
    int bad = 0;
    for (uint8_t &b : f) {
        // After the first failure the remaining reads are skipped and `bad` stays set.
        bad = bad || snapshot_module_read_byte(m, &b) < 0;
    }
    int kib = f[6] == 0 ? 256 : f[6];
    // The bank must lie inside the size: 64 KiB has four banks, so f[7] may be at most 3.
    bad = bad || !size_valid(kib) || f[7] >= kib / 16 || f[8] > 1;
    // The flags must be 0 or 1. Index 4 is left out because the raw register may hold any byte.
    for (int i : {0, 1, 2, 3, 5}) {
        bad = bad || f[i] > 1;
    }
    std::vector<uint8_t> contents;
    if (!bad) {
        // Allocates the full 256 KiB although the module holds only the configured size; the rest
        // stays zero.
        contents.assign(kRamSize, 0);
        bad = snapshot_module_read_byte_array(m, contents.data(), (unsigned int)kib * 1024) < 0;
    }
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    if (enabled) {
        // Drops the old RAM without writing it back; pull_out() then removes the port so that
        // plug_in() can add it again.
        release();
        pull_out();
    }
    // Together with clearing image_owned, this keeps write_back() from putting the snapshot's
    // contents over the user's image file.
    resources_set_int("DQBBImageWrite", 0);
    size_kib = kib;
    bank_mask = kib / 16 - 1;
    mode_switch = f[8];
    ram = std::move(contents);
    image_owned = false;
    if (plug_in() < 0) {
        release();
        return -1;
    }
    // The flags are restored after pull_out(), which would have cleared them.
    writable = f[1];
    upper = f[2];
    off = f[3];
    reg = f[4];
    exrom = f[5];
    bank = f[7];
    return 0;
}
