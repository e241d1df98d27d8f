// Expert Cartridge. The switch: off (nothing mapped), prg (the RAM as an 8 KiB
// game ROM, writable) and on (each NMI the CPU takes maps the RAM as ultimax
// memory at $8000-$9FFF and $E000-$FFFF; an access to $DE00/$DE01 toggles it
// and makes it read-only). The RAM is read from its image file when the
// cartridge is enabled and written back (when allowed) when it is disabled.
#include "cart/freezer/expert.h"

#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/gamecart_common.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "framework/core/util.h"
#include "monitor/monitor.h"

namespace {

// Emulates an 8 KiB RAM cartridge with a three-way switch, from its settings and image file to its
// memory accesses. Enabling loads the image into ram and adds the port; disabling writes the image
// back, frees ram and removes the port. In mode on, an NMI or freeze maps the RAM in and makes it
// writable, and the I/O-1 register then toggles its visibility. The memory hooks at the end decide
// each access from the mode, ram_mapped and ram_writable. An empty ram means there is nothing to
// show, and accesses fall through to the computer's memory.
constexpr int kId = 6;
constexpr size_t kRamSize = 0x2000;
constexpr int kModeOff = 0;
constexpr int kModePrg = 1;
constexpr int kModeOn = 2;
constexpr unsigned int kMapFlags = CMODE_RELEASE_FREEZE | CMODE_PHI2_RAM;

std::vector<uint8_t> ram;  // empty while the cartridge is disabled
// Changed only by plug_in and pull_out, so it follows the port being present.
int enabled;
int mode = kModePrg;
// Lets the I/O-1 register toggle the RAM; it has an effect only in mode on.
int reg_enabled;
int ram_writable;
// Counts only in mode on; in mode prg the low area is visible whatever this says.
int ram_mapped;
// Where the RAM goes back to: 1 raw, 2 .crt, 0 nowhere (after a snapshot
// load, or an existing file that did not read: that file is never replaced).
int file_type;
char *filename_setting;
int image_write;

bool visible_low(void)
{
    return mode == kModePrg || (mode == kModeOn && ram_mapped);
}

bool visible_high(void)
{
    return mode == kModeOn && ram_mapped;
}

bool has_file(void)
{
    return filename_setting != nullptr && *filename_setting != '\0';
}

void map_in(void)
{
    if (mode == kModeOn) {
        cart_set_slot1_config(CMODE_RAM, CMODE_ULTIMAX, kMapFlags);
        // All three flags are set on each call, so an NMI also brings back a RAM that was toggled
        // away or made read-only.
        reg_enabled = ram_writable = ram_mapped = 1;
    }
}

void nmi_ack(uint64_t clk)
{
    (void)clk;
    map_in();
}

void toggle(void)
{
    if (mode == kModeOn && reg_enabled) {
        // The slot stays in Ultimax mode even when the RAM is being hidden; the read hooks then
        // pass accesses on to the computer's memory.
        cart_set_slot1_config(CMODE_RAM, CMODE_ULTIMAX, kMapFlags);
        ram_mapped = !ram_mapped;
        // Cleared in both directions. After an NMI the RAM is mapped and writable; the first
        // access hides it, the second shows it again, but read-only until the next NMI, freeze or
        // reset.
        ram_writable = 0;
    }
}

void expert_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    toggle();
}

// Declared ahead, since its body needs register_device and that device's initialiser needs its
// address.
uint8_t expert_io1_read(uint16_t addr);

uint8_t expert_io1_peek(uint16_t addr)
{
    (void)addr;
    // Does not toggle, so looking at the register from the monitor leaves the mapping alone.
    return 0;
}

int expert_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    static const char *const names[] = {"off", "prg", "on"};
    // mode indexes the table, so it must stay within 0 to 2; set_mode and the snapshot reader both
    // reject other values.
    monitor_out("Cartridge mode: %s, Register is %s\n", names[mode], reg_enabled ? "enabled" : "disabled");
    monitor_out("RAM: %s, %s\n", ram_mapped ? "mapped in" : "not mapped in", ram_writable ? "writeable" : "readonly");
    return 0;
}

io_source_t register_device = {"Expert Cartridge", IO_DETACH_CART, nullptr, 0xde00, 0xde01, 0xff, 0,
                               expert_io1_store, expert_io1_read, expert_io1_peek, expert_dump,
                               kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Expert Cartridge", 1, 1, &register_device, nullptr, kId};
CartPort port = {&entry, &register_device};

uint8_t expert_io1_read(uint16_t addr)
{
    (void)addr;
    // The read toggles the RAM but is not answered by the cartridge, so the flag stays clear and
    // the 0 returned is no register value.
    register_device.io_source_valid = 0;
    toggle();
    return 0;
}

void fresh_ram(void)
{
    // A buffer that already exists keeps its contents; only a missing one gets the start-up
    // pattern.
    if (ram.empty()) {
        ram.assign(kRamSize, 0);
        ramimage_pattern(ram.data(), ram.size());
    }
}

const RamCrtImage kImage = {kId, 1, 0, "Expert Cartridge"};

int write_image(const char *name, int type)
{
    return ramimage_write_crt_or_raw(name, type, kImage, ram);
}

int image_attach(void)
{
    // The buffer comes first, so an Expert without an image file still has its 8 KiB of RAM.
    fresh_ram();
    if (!has_file()) {
        return 0;
    }
    return ramimage_crt_load(filename_setting, kImage, "Expert Cartridge", ram, &file_type);
}

void image_detach(void)
{
    if (ram.empty()) {
        return;
    }
    // Must come before the swap, which discards the contents.
    ramimage_crt_write_back(filename_setting, image_write, kImage, "Expert Cartridge", ram, file_type);
    // Swapping with an empty vector releases the storage and makes ram.empty() true, which the
    // rest of the code reads as no RAM present.
    std::vector<uint8_t>().swap(ram);
}

int plug_in(void)
{
    // The flag and the NMI callback are set only once the port has been accepted, so a refusal
    // leaves the cartridge disabled.
    if (port.add() < 0) {
        return -1;
    }
    enabled = 1;
    interrupt_set_nmi_ack_callback(maincpu_int_status, nmi_ack);
    return 0;
}

void pull_out(void)
{
    port.remove();
    enabled = 0;
}

int set_enabled(int value, void *param)
{
    (void)param;
    value = value ? 1 : 0;
    // Setting the same state again neither reloads the image nor triggers a reset.
    if (value == enabled) {
        return 0;
    }
    if (!value) {
        // The image is written back while the cartridge is still in place; then the port goes and
        // the slot is cleared.
        image_detach();
        pull_out();
        cart_set_slot1_config(CMODE_RAM, CMODE_RAM, kMapFlags);
    } else {
        if (image_attach() < 0) {
            // Frees what image_attach had already allocated, so ram is empty again whenever
            // enabling fails.
            std::vector<uint8_t>().swap(ram);
            return -1;
        }
        if (plug_in() < 0) {
            std::vector<uint8_t>().swap(ram);
            return -1;
        }
        // While disabled, set_mode only records the value. Setting it again now that enabled is 1
        // lets apply_switch act on it.
        resources_set_int("ExpertCartridgeMode", mode);
    }
    cart_trigger_reset_on_change();
    return 0;
}

void apply_switch(void)
{
    switch (mode) {
        case kModePrg:
            cart_set_slot1_config(CMODE_RAM, CMODE_8KGAME, kMapFlags);
            reg_enabled = ram_writable = 1;
            break;
        // Covers on as well as off: turning the switch to on maps nothing until an NMI, freeze or
        // reset arrives.
        default:
            cart_set_slot1_config(CMODE_RAM, CMODE_RAM, kMapFlags);
            reg_enabled = ram_writable = 0;
            break;
    }
    // Harmless for prg, whose visibility does not depend on this flag.
    ram_mapped = 0;
}

int set_mode(int value, void *param)
{
    (void)param;
    if (value < kModeOff || value > kModeOn) {
        return -1;
    }
    mode = value;
    // A disabled cartridge must not touch the slot's lines, so the mode waits for set_enabled.
    if (enabled) {
        apply_switch();
    }
    return 0;
}

// An enabled Expert writes its image back and loads the new one around a
// change of the file name.
template <typename Change>
void reload(Change change)
{
    if (enabled) {
        // The old contents have to be written while filename_setting still holds the old name.
        image_detach();
    }
    change();
    if (enabled) {
        image_attach();
    }
}

int set_filename(const char *name, void *param)
{
    (void)param;
    // The name change is passed into reload, which wraps it between writing the old image and
    // loading the new one.
    return ramimage_set_name(&filename_setting, name, [](auto change) { reload(change); }, true);
}

// Changes to these settings go through the setters, so the command line options below, which only
// name settings, follow the same path as the functions that enable, disable and attach.
const resource_int_t resources_int[] = {
    {"ExpertCartridgeEnabled", 0, RES_SHARING_FIXED, 0, &enabled, set_enabled, nullptr},
    {"ExpertCartridgeMode", kModePrg, RES_SHARING_LOCAL, 0, &mode, set_mode, nullptr},
    {"ExpertImageWrite", 0, RES_SHARING_FIXED, 0, &image_write, ramimage_set_image_write,
     &image_write},
    RESOURCE_INT_LIST_END};

const resource_string_t resources_string[] = {
    {"Expertfilename", "", RES_SHARING_LOCAL, nullptr, &filename_setting, set_filename, nullptr},
    RESOURCE_STRING_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-expert", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "ExpertCartridgeEnabled",
     (resource_value_t)1, nullptr, "Enable the Expert Cartridge", nullptr},
    {"+expert", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "ExpertCartridgeEnabled",
     (resource_value_t)0, nullptr, "Disable the Expert Cartridge", nullptr},
    {"-expertimagename", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Expertfilename",
     nullptr, "<Name>", "Set Expert Cartridge image name", nullptr},
    {"-expertimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "ExpertImageWrite",
     (resource_value_t)1, nullptr, "Allow writing to Expert Cartridge image", nullptr},
    {"+expertimagerw", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "ExpertImageWrite",
     (resource_value_t)0, nullptr, "Do not write to Expert Cartridge image", nullptr},
    {"-expertmode", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "ExpertCartridgeMode",
     nullptr, "<Mode>", "Set Expert Cartridge mode (0: Off, 1: Prg, 2: On)", nullptr},
    CMDLINE_LIST_END};

// The lines and register state of a reset (and of the configuration's start).
void reset_state(unsigned int prg_flags)
{
    int on = mode != kModeOff ? 1 : 0;
    // Unlike apply_switch, a reset in mode on starts with the RAM mapped and writable, so $FFFC is
    // then read from offset $1FFC of the RAM.
    reg_enabled = ram_writable = ram_mapped = on;
    if (mode == kModePrg) {
        cart_set_slot1_config(CMODE_RAM, CMODE_8KGAME, prg_flags);
    } else {
        cart_set_slot1_config(CMODE_RAM, mode == kModeOn ? CMODE_ULTIMAX : CMODE_RAM, CMODE_PHI2_RAM);
    }
}

}  // namespace

int expert_resources_init(void)
{
    return ramimage_resources_register(resources_string, resources_int);
}

int expert_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void expert_resources_shutdown(void)
{
    ramimage_name_free(&filename_setting);
}

int expert_cart_enabled(void)
{
    return enabled;
}

int expert_enable(void)
{
    // Goes through the setting, so that set_enabled does the loading, the port and the reset.
    return resources_set_int("ExpertCartridgeEnabled", 1) < 0 ? -1 : 0;
}

int expert_disable(void)
{
    return resources_set_int("ExpertCartridgeEnabled", 0) < 0 ? -1 : 0;
}

void expert_detach(void)
{
    resources_set_int("ExpertCartridgeEnabled", 0);
}

namespace {

int enable_with(const char *filename)
{
    // The name is set first, because enabling loads the image from it. If the Expert is already
    // enabled, changing the name does the reload instead.
    if (resources_set_string("Expertfilename", filename) < 0) {
        return -1;
    }
    // The flag is tested too, so success is reported only if the cartridge is really in place.
    if (resources_set_int("ExpertCartridgeEnabled", 1) < 0 || !enabled) {
        return -1;
    }
    return resources_set_int("ExpertCartridgeMode", kModeOn);
}

}  // namespace

int expert_bin_attach(const char *filename, uint8_t *rawcart)
{
    // Reading the file first means that one which cannot be loaded changes neither the settings
    // nor a running Expert.
    if (util_file_load(filename, rawcart, kRamSize, UTIL_FILE_LOAD_RAW) < 0) {
        return -1;
    }
    // Marks the image as raw, so a later write back uses the same format.
    file_type = 1;
    return enable_with(filename);
}

int expert_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    if (cart_crt_read_one_chip(fd, rawcart, kRamSize, false) < 0) {
        return -1;
    }
    file_type = 2;
    return enable_with(filename);
}

void expert_config_setup(const uint8_t *rawcart)
{
    ramimage_fill(ram, rawcart, kRamSize);
}

const char *expert_get_file_name(void)
{
    return ramimage_name(filename_setting);
}

int expert_flush_image(void)
{
    // Writes in the format given by file_type and does not consult image_write, which only the
    // write back on detaching passes on.
    return write_image(filename_setting, file_type);
}

int expert_bin_save(const char *filename)
{
    return write_image(filename, 1);
}

int expert_crt_save(const char *filename)
{
    return write_image(filename, 2);
}

bool expert_freeze_allowed(void)
{
    // In the other modes map_in does nothing, so a freeze would have no effect.
    return enabled && mode == kModeOn;
}

void expert_freeze(void)
{
    map_in();
}

void expert_config_init(void)
{
    if (!enabled) {
        return;
    }
    reset_state(0);
    interrupt_set_nmi_ack_callback(maincpu_int_status, nmi_ack);
}

void expert_reset(void)
{
    if (enabled) {
        reset_state(0);
    }
}

void expert_powerup(void)
{
    // RAM that came from an image file keeps its contents over a power cycle; only RAM without a
    // file gets the pattern again.
    if (!has_file() && !ram.empty()) {
        ramimage_pattern(ram.data(), ram.size());
    }
}

void expert_shutdown(void)
{
    // Frees the RAM without writing the image; that happens in image_detach.
    std::vector<uint8_t>().swap(ram);
}

/* ------------------------------------------------------------------------ */
/* Slot 1 memory */

uint8_t expert_roml_read(uint16_t addr)
{
    // The slot can be in Ultimax mode with the RAM toggled away, so a hidden RAM must give the
    // computer's byte here.
    return visible_low() && !ram.empty() ? ram[addr & 0x1fff] : mem_ram_read(addr);
}

void expert_roml_store(uint16_t addr, uint8_t value)
{
    // A write to a read-only or hidden RAM lands in the computer's RAM at the same address.
    if (ram_writable && visible_low() && !ram.empty()) {
        ram[addr & 0x1fff] = value;
    } else {
        mem_ram_store(addr, value);
    }
}

uint8_t expert_romh_read(uint16_t addr)
{
    // The same 8 KiB appears in both areas: $8123 and $E123 both read offset $0123.
    return visible_high() && !ram.empty() ? ram[addr & 0x1fff] : mem_read_without_cart(addr);
}

int expert_ultimax_fetch(uint16_t addr, uint8_t *value)
{
    if (visible_high() && !ram.empty()) {
        *value = ram[addr & 0x1fff];
        return 1;
    }
    return -1;
}

int expert_peek_mem(uint16_t addr, uint8_t *value)
{
    if (ram.empty()) {
        return 0;
    }
    bool low = addr >= 0x8000 && addr <= 0x9fff;
    bool high = addr >= 0xe000;
    // Mode on shows the low area here even while the RAM is toggled away; the high area needs it
    // mapped. Being a peek, it changes no flag.
    if ((mode == kModeOn && (low || (high && ram_mapped))) || (mode == kModePrg && low)) {
        *value = ram[addr & 0x1fff];
        return 1;
    }
    return 0;
}

void expert_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // The base is shifted down by the start address, so base plus addr points at the right byte.
    // The limit $9FFD is two below the end, so a three-byte instruction starting there still ends
    // at $9FFF. The pointer refers to ram's storage and is invalid once that vector is swapped.
    if (!ram.empty() && addr >= 0x8000 && addr <= 0x9fff && visible_low()) {
        *base = ram.data() - 0x8000;
        *start = 0x8000;
        *limit = 0x9ffd;
    } else if (!ram.empty() && addr >= 0xe000 && addr <= 0xffff && visible_high()) {
        *base = ram.data() - 0xe000;
        *start = 0xe000;
        *limit = 0xfffd;
    } else {
        *base = nullptr;
        *start = 0;
        *limit = 0;
    }
}

/* ------------------------------------------------------------------------ */
/* Snapshot "CARTEXPERT" */

namespace {

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTEXPERT";

}  // namespace

int expert_snapshot_write_module(snapshot_t *s)
{
    // A disabled Expert has no RAM to save, so the call fails.
    if (ram.empty()) {
        return -1;
    }
    // The reader takes these four bytes by position: mode, register, writable, mapped.
    return cart_write_module(s, kSnapName, kSnapMajor, kSnapMinor, {(uint8_t)mode, (uint8_t)reg_enabled, (uint8_t)ram_writable, (uint8_t)ram_mapped},
                             {{ram.data(), (uint32_t)kRamSize}});
}

int expert_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t f[4] = {};
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRamSize)};
    // All fields are checked before anything running is touched: the mode must be 0 to 2 and the
    // flags 0 or 1.
    int bad = cart_read_module_fields(m, f, 4, bufs) < 0 || f[0] > kModeOn || f[1] > 1 || f[2] > 1 || f[3] > 1;
    // Closed before the result is tested, so the failing path closes the module too.
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    std::vector<uint8_t> contents = std::move(bufs[0]);
    if (enabled) {
        // Dropped without image_detach, so loading a snapshot does not write the old RAM to its
        // image file.
        std::vector<uint8_t>().swap(ram);
        pull_out();
    }
    if (ramimage_restore(ram, contents, &file_type, &image_write, plug_in) < 0) {
        return -1;
    }
    // Assigned directly, since set_mode would run apply_switch and overwrite the three flags being
    // restored.
    mode = f[0];
    reg_enabled = f[1];
    ram_writable = f[2];
    ram_mapped = f[3];
    return 0;
}
