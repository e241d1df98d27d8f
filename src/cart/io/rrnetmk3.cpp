// RR-Net MK3: the BIOS flash, its switch registers, the controller window
// with the identification bytes, and the write-back of a changed BIOS.
#include "cart/io/rrnetmk3.h"

#include <cstring>
#include <string>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "cart/io/cs8900io.h"
#include "cart/ramexp/ramimage.h"
#include "framework/settings/cmdline.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"

namespace {

constexpr uint32_t kRomSize = 0x2000;
constexpr const char *kName = "RR-Net MK3";
constexpr const char *kSnapName = "CARTRRNETMK3";
constexpr int kKindRaw = 1;
constexpr int kKindCrt = 2;

// Holds the image as it came from the file: an optional two leading bytes, then the 8 KiB ROM.
// Code that wants ROM bytes goes through rom(), which skips the leading bytes.
uint8_t rom_image[kRomSize + 2];
// 2 for a raw file of 8194 bytes, else 0. The attach functions set it before rrnetmk3_config_setup
// runs, because the length copied there depends on it.
uint32_t data_offset = 0;
// Remembers which format rrnetmk3_flush_image has to write; 0 after a detach.
int image_kind = 0;
std::string image_path;
// Set when a flash write really alters a byte, cleared by a successful save and by the next
// attach.
bool changed = false;
int flash_jumper = 0;
int bios_write = 0;
// Every change of this flag must be followed by apply_config, or the memory map and the ROM
// handlers disagree about what is at $8000.
bool rom_disabled = false;
bool attached = false;

uint8_t *rom(void)
{
    return rom_image + data_offset;
}

void apply_config(void)
{
    cart_set_main_config(CMODE_RAM, rom_disabled ? CMODE_RAM : CMODE_8KGAME, 0);
}

// Only the address matters, the value written is dropped. The device's mask of 0xff leaves the low
// byte, so $DE80 arrives as 0x80. The addresses between the two switches do nothing.
void switch_store(uint16_t addr, uint8_t value)
{
    (void)value;
    if (addr == 0x80) {
        rom_disabled = false;
        apply_config();
    } else if (addr == 0x88) {
        rom_disabled = true;
        apply_config();
    }
}

// Both addresses give the same answer, 1 while the ROM is out. The device has no read handler, so
// this value is there for peeks only.
uint8_t switch_peek(uint16_t addr)
{
    return ((addr == 0x80 || addr == 0x88) && rom_disabled) ? 1 : 0;
}

int switch_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("Flashmode jumper is %s.\n", flash_jumper ? "set" : "not set");
    monitor_out("ROM is %s.\n", rom_disabled ? "not enabled" : "enabled");
    return 0;
}

void net_store(uint16_t addr, uint8_t value)
{
    // Flipping bit 3 swaps the halves of the 16-byte window: $DE02 reaches controller register 10
    // and $DE08 register 0. Writes to $DE0C-$DE0F go to registers 4-7, although reads there give
    // ROM bytes.
    cs8900io_store((addr & 0x0f) ^ 8, value);
}

uint8_t net_read(uint16_t addr)
{
    uint16_t r = addr & 0x0f;
    // Offset 12 gives ROM byte 0x1ffc and offset 15 gives 0x1fff. rom_disabled is not asked, so
    // these bytes stay readable while the ROM is switched out.
    return r >= 12 ? rom()[0x1ff0 + r] : cs8900io_read(r ^ 8);
}

uint8_t net_peek(uint16_t addr)
{
    uint16_t r = addr & 0x0f;
    // Has to split the window at the same offset as net_read, so that the monitor shows what the
    // CPU would get.
    return r >= 12 ? rom()[0x1ff0 + r] : cs8900io_peek(r ^ 8);
}

int net_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return cs8900io_dump();
}

io_source_t switch_device = {kName, IO_DETACH_RESOURCE, "RRNETMK3", 0xde80, 0xde88, 0xff, 0,
                             switch_store, nullptr, switch_peek, switch_dump, CARTRIDGE_RRNETMK3,
                             IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t net_device = {kName, IO_DETACH_RESOURCE, "RRNETMK3", 0xde02, 0xde0f, 0x0f, 1,
                          net_store, net_read, net_peek, net_dump, CARTRIDGE_RRNETMK3,
                          IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 0, 1, &switch_device, nullptr, CARTRIDGE_RRNETMK3};
io_source_list_t *switch_item = nullptr;
io_source_list_t *net_item = nullptr;

// The common end of both attach paths. The two steps that can fail come first, before any state or
// map is touched; the caller has by then set data_offset, image_kind and image_path. The ROM bytes
// are not copied here but in rrnetmk3_config_setup.
int common_attach(void)
{
    cart_trigger_reset_on_change();
    if (export_add(&entry) < 0) {
        return -1;
    }
    if (cs8900io_enable(kName) < 0) {
        // The export record is already in the list and must come out again when the controller
        // cannot be had.
        export_remove(&entry);
        return -1;
    }
    changed = false;
    attached = true;
    cart_set_main_exrom(1);
    cart_apply_main_config();
    switch_item = io_source_register(&switch_device);
    net_item = io_source_register(&net_device);
    rom_disabled = flash_jumper != 0;
    cs8900io_reset();
    apply_config();
    return 0;
}

int set_flash_jumper(int value, void *param)
{
    (void)param;
    // Flash writes follow the new value at once, since rrnetmk3_roml_store tests it directly.
    // Whether the ROM is switched in is derived from it only at attach, config init and reset.
    flash_jumper = value ? 1 : 0;
    return 0;
}

int set_bios_write(int value, void *param)
{
    (void)param;
    // Looked at only in rrnetmk3_detach, so the value at that moment decides.
    bios_write = value ? 1 : 0;
    return 0;
}

const resource_int_t resources_int[] = {
    {"RRNETMK3_flashjumper", 0, RES_SHARING_LOCAL, 0, &flash_jumper, set_flash_jumper, nullptr},
    {"RRNETMK3_bios_write", 0, RES_SHARING_LOCAL, 0, &bios_write, set_bios_write, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-rrnetmk3bioswrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RRNETMK3_bios_write", (resource_value_t)1, nullptr, "Save the RRNETMK3 bios when changed",
     nullptr},
    {"+rrnetmk3bioswrite", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RRNETMK3_bios_write", (resource_value_t)0, nullptr,
     "Do not save the RRNETMK3 bios when changed", nullptr},
    {"-rrnetmk3flash", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RRNETMK3_flashjumper", (resource_value_t)1, nullptr, "Set the RRNETMK3 Flash Jumper",
     nullptr},
    {"+rrnetmk3flash", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr,
     "RRNETMK3_flashjumper", (resource_value_t)0, nullptr, "Remove the RRNETMK3 Flash Jumper",
     nullptr},
    CMDLINE_LIST_END};

}  // namespace

int rrnetmk3_resources_init(void)
{
    return resources_register_int(resources_int);
}

int rrnetmk3_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void rrnetmk3_resources_shutdown(void)
{
}

int rrnetmk3_bin_attach(const char *filename, uint8_t *rawcart)
{
    FILE *f = filename != nullptr ? fopen(filename, "rb") : nullptr;
    if (f == nullptr) {
        return -1;
    }
    // Asks for one byte more than the longest accepted file. A longer file then yields 8195 and is
    // refused instead of being cut, and rawcart needs room for that many bytes.
    size_t got = fread(rawcart, 1, kRomSize + 3, f);
    fclose(f);
    if (got != kRomSize && got != kRomSize + 2) {
        return -1;
    }
    data_offset = (uint32_t)(got - kRomSize);
    image_kind = kKindRaw;
    image_path = filename;
    return common_attach();
}

int rrnetmk3_crt_attach(FILE *fd, uint8_t *rawcart, const char *filename)
{
    crt_chip_header_t chip;
    // The size is checked before the data is read, so only an 8 KiB chip gets into rawcart. Bank 0
    // and bank 1 are both taken and land at offset 0.
    if (crt_read_chip_header(&chip, fd) < 0 || chip.bank > 1 || chip.size != kRomSize
        || crt_read_chip(rawcart, 0, &chip, fd) < 0) {
        return -1;
    }
    data_offset = 0;
    image_kind = kKindCrt;
    // An empty path makes rrnetmk3_flush_image fail, as there is no file to write to.
    image_path = filename != nullptr ? filename : "";
    return common_attach();
}

void rrnetmk3_config_setup(const uint8_t *rawcart)
{
    memcpy(rom_image, rawcart, kRomSize + data_offset);
}

void rrnetmk3_config_init(void)
{
    rom_disabled = flash_jumper != 0;
    apply_config();
}

void rrnetmk3_reset(void)
{
    rom_disabled = flash_jumper != 0;
    // The controller is enabled at attach and disabled at detach, so it is reset only in between.
    if (attached) {
        cs8900io_reset();
    }
    apply_config();
}

void rrnetmk3_detach(void)
{
    // The write-back must come before the rest, which clears the path and the kind it needs. A
    // failure is reported, but the detach goes on.
    if (changed && bios_write && rrnetmk3_flush_image() < 0) {
        log_error(LOG_DEFAULT, "Writing the RR-Net MK3 BIOS back to '%s' failed.",
                  image_path.c_str());
        ui_error("Writing the RR-Net MK3 BIOS back to '%s' failed.", image_path.c_str());
    }
    cart_trigger_reset_on_change();
    export_remove(&entry);
    attached = false;
    cart_set_main_exrom(0);
    cart_apply_main_config();
    if (switch_item != nullptr) {
        io_source_unregister(switch_item);
        switch_item = nullptr;
    }
    if (net_item != nullptr) {
        io_source_unregister(net_item);
        net_item = nullptr;
    }
    cs8900io_disable();
    image_path.clear();
    image_kind = 0;
}

uint8_t rrnetmk3_roml_read(uint16_t addr)
{
    return rom_disabled ? mem_ram_read(addr) : rom()[addr & 0x1fff];
}

bool rrnetmk3_roml_store(uint16_t addr, uint8_t value)
{
    if (rom_disabled) {
        return false;
    }
    // Without the jumper the write is swallowed: it returns true, yet the ROM stays as it is.
    if (flash_jumper) {
        uint8_t &cell = rom()[addr & 0x1fff];
        // Rewriting the same value leaves the mark alone, so a flash run that alters nothing
        // causes no write-back.
        changed = changed || cell != value;
        cell = value;
    }
    return true;
}

int rrnetmk3_peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0x8000 && addr <= 0x9fff && !rom_disabled) {
        *value = rom()[addr & 0x1fff];
        return 1;
    }
    return 0;
}

void rrnetmk3_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // The base is shifted down so that a full CPU address indexes it: base[$8000] is the first ROM
    // byte. It points at the array flash writes change, so they show through it directly.
    if (!rom_disabled && addr >= 0x8000 && addr <= 0x9fff) {
        *base = rom() - 0x8000;
        *start = 0x8000;
        *limit = 0x9ffd;
        return;
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

int rrnetmk3_bin_save(const char *filename)
{
    // Saves from rom_image, not rom(), so the two leading bytes return to the file: 8194 bytes in,
    // 8194 bytes out.
    if (filename == nullptr || *filename == '\0'
        || ramimage_save(filename, rom_image, kRomSize + data_offset) < 0) {
        return -1;
    }
    changed = false;
    return 0;
}

int rrnetmk3_crt_save(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    FILE *fd = crt_create(filename, CARTRIDGE_RRNETMK3, 1, 0, kName);
    if (fd == nullptr) {
        return -1;
    }
    crt_chip_header_t chip = {0, 2, 0, 0x8000, (uint16_t)kRomSize};
    // Starting at rom() leaves the two leading bytes out, as a CRT chip holds just the 8 KiB.
    int ok = crt_write_chip(rom(), &chip, fd) == 0;
    // The close stands first in the condition so that the file is closed after a failed write too.
    if (crt_close_written(fd, ok) < 0 || !ok) {
        return -1;
    }
    changed = false;
    return 0;
}

int rrnetmk3_flush_image(void)
{
    if (image_path.empty()) {
        return -1;
    }
    if (image_kind == kKindRaw) {
        return rrnetmk3_bin_save(image_path.c_str());
    }
    if (image_kind == kKindCrt) {
        return rrnetmk3_crt_save(image_path.c_str());
    }
    return -1;
}

int rrnetmk3_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 0);
    if (m == nullptr) {
        return -1;
    }
    snapshot_module_close(m);
    snapshot_set_error(SNAPSHOT_MODULE_NOT_IMPLEMENTED);
    return -1;
}

int rrnetmk3_snapshot_read_module(snapshot_t *s)
{
    (void)s;
    return -1;
}
