// Super Snapshot V5. The register ($DE00-$DEFF) picks the port mode, the
// ROM bank (bits 2, 4 and, on 128 KiB boards, 5), maps the RAM at
// $8000-$9FFF while bit 1 is clear, releases the NMI with bit 0 and switches
// ROM and register off with bit 3 until the next freeze or reset.
#include <cstring>
#include <vector>

#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/freezer/supersnapshot.h"
#include "framework/settings/cmdline.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Emulates a freezer whose whole state follows from one register. A store decodes the value into
// ROM bank, RAM bank, port mode and an off switch, then hands the mode to the cartridge core. The
// ROML hooks and the address translation afterwards look at the core's RAM-enable flag and bank to
// choose between RAM and ROM. Once the off switch is set, further stores are ignored until a
// freeze or a reset clears it. An attach function must set bank_count before the first store,
// because it decides whether register bit 5 counts.
constexpr int kId = 20;
constexpr const char *kName = "Super Snapshot V5";
constexpr const char *kSnapName = "CARTSS5";
constexpr uint32_t kRam = 0x8000;

// Last accepted register value, cut to six bits. The fields below are decoded from it and are
// saved separately in the snapshot.
int reg;
int rom_bank;
int ram_bank;
int rom_off;
uint8_t mode_byte = 9;
int bank_count = 4;
int ram_expansion;

uint32_t ram_offset(uint16_t addr)
{
    // With ram_bank at most 3, the highest offset is 3 * $2000 + $1FFF = $7FFF, the last byte of
    // the 32 KiB. Any code that sets ram_bank has to keep to that range.
    return (uint32_t)ram_bank * 0x2000 + (addr & 0x1fff);
}

void store(uint16_t, uint8_t value)
{
    if (rom_off) {
        return;
    }
    reg = value & 0x3f;
    // Register bit 2 becomes bank bit 0 and bit 4 becomes bank bit 1. With eight banks, $34 gives
    // low = 3 and then ROM bank 3 + 4 = 7; with four banks bit 5 is ignored and the result is bank
    // 3.
    int low = ((value >> 2) & 1) | ((value >> 3) & 2);
    rom_bank = low | ((bank_count == 8 && (value & 0x20)) ? 4 : 0);
    ram_bank = ram_expansion ? low : 0;
    // This takes effect from the next store on: the value that sets bit 3 still has its mode, bank
    // and NMI bits applied below.
    rom_off = (value >> 3) & 1;
    // The two low register bits are the inverse of the port mode, so 2 gives mode 1 (16K game) and
    // 0 gives mode 3 (Ultimax). The ROM bank travels in the bits above the mode.
    mode_byte = (uint8_t)(((value & 3) ^ 3) | (rom_bank << CMODE_BANK_SHIFT));
    unsigned int flags = CMODE_WRITE | ((value & 1) ? CMODE_RELEASE_FREEZE : 0) | ((value & 2) ? 0 : CMODE_EXPORT_RAM);
    cart_set_main_config(mode_byte, mode_byte, flags);
}

uint8_t peek(uint16_t addr)
{
    // Shows the $1E00 page of the current ROML bank, the same bytes the CPU sees at $9E00. It
    // leaves the device's valid flag alone, so a monitor peek has no side effect.
    return cart_roml_banks[cart_roml_bank * 0x2000 + 0x1e00 + (addr & 0xff)];
}

// Declared ahead because the device table needs its address while its body writes to that table.
uint8_t read(uint16_t addr);

int dump(void *, uint16_t)
{
    monitor_out("Register: $%02x (%s)\n", reg, rom_off ? "disabled" : "enabled");
    // Mode bit 1 is the EXROM level and bit 0 is the inverted GAME level, so Ultimax, mode 3,
    // prints EXROM 1 and GAME 0.
    monitor_out(" EXROM: %d GAME: %d (%s)\n", (mode_byte >> 1) & 1, (mode_byte & 1) ^ 1,
                cart_config_string(mode_byte & 3));
    monitor_out(" ROM %s, Bank: %d of %d\n", rom_off ? "disabled" : "enabled", rom_bank, bank_count);
    monitor_out(" RAM %s, Bank: %d of %d\n", cart_export_ram_enabled ? "enabled" : "disabled", ram_bank,
                ram_expansion ? 4 : 1);
    return 0;
}

io_source_t device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, store, read, peek,
                      dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &device, nullptr, kId};

// Not answered while the ROM is off.
uint8_t read(uint16_t addr)
{
    device.io_source_valid = rom_off ? 0 : 1;
    return rom_off ? 0 : peek(addr);
}
CartPort port = {&entry, &device};

uint8_t roml_read(uint16_t addr)
{
    // RAM is tested before rom_off, so it stays readable at $8000 when the ROM has been switched
    // off with the RAM mapped.
    if (cart_export_ram_enabled) {
        return cart_export_ram[ram_offset(addr)];
    }
    return rom_off ? 0 : cart_roml_banks[cart_roml_bank * 0x2000 + (addr & 0x1fff)];
}

void roml_store(uint16_t addr, uint8_t value)
{
    // Stores are dropped while the RAM is not mapped, which keeps the ROM image unchanged.
    if (cart_export_ram_enabled) {
        cart_export_ram[ram_offset(addr)] = value;
    }
}

void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    if (addr >= 0x8000 && addr <= 0x9fff) {
        uint8_t *window = cart_export_ram_enabled ? cart_export_ram + ram_bank * 0x2000
                                                  : cart_roml_banks + cart_roml_bank * 0x2000;
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(window) - 0x8000);
        *start = 0x8000;
        *limit = 0x9ffd;
        return;
    }
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

void powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

int set_ram_expansion(int value, void *)
{
    ram_expansion = value ? 1 : 0;
    // The RAM is cleared each time the setting is written, even when the value does not change.
    std::memset(cart_export_ram, 0, kRam);
    return 0;
}

const resource_int_t resources_int[] = {
    {"SSRamExpansion", 0, RES_SHARING_LOCAL, 0, &ram_expansion, set_ram_expansion, nullptr},
    RESOURCE_INT_LIST_END};

const cmdline_option_t cmdline_options[] = {
    {"-ssramexpansion", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SSRamExpansion",
     (resource_value_t)1, nullptr, "Enable SS 32KiB RAM expansion", nullptr},
    {"+ssramexpansion", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "SSRamExpansion",
     (resource_value_t)0, nullptr, "Disable SS 32KiB RAM expansion", nullptr},
    CMDLINE_LIST_END};

}  // namespace

const cart_extra_hooks_t ss5_extra_hooks = {
    .roml_read = roml_read,
    .ultimax_roml_store = roml_store,
    .mmu_translate = mmu_translate,
    .powerup = powerup};

int ss5_resources_init(void)
{
    return resources_register_int(resources_int);
}

int ss5_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void ss5_resources_shutdown(void)
{
}

int ss5_bin_attach(const char *filename, uint8_t *rawcart)
{
    long got = cart_load_raw_sizes(filename, rawcart, {0x10000, 0x20000});
    if (got < 0) {
        return -1;
    }
    bank_count = got == 0x10000 ? 4 : 8;
    return port.add();
}

int ss5_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int count = 0;
    crt_chip_header_t chip;
    while (count < 8 && crt_read_chip_header(&chip, fd) == 0) {
        // The bank limit is checked before the data is read: bank 7 starts at $1C000 and ends at
        // $20000, the end of a 128 KiB image.
        if (chip.start != 0x8000 || chip.size != 0x4000 || chip.bank > 7
            || crt_read_chip(rawcart, chip.bank * 0x4000u, &chip, fd) != 0) {
            return -1;
        }
        count++;
    }
    // The loop also ends when no further header can be read, so the count is what tells a complete
    // 64 or 128 KiB image from a partial one.
    if (count != 4 && count != 8) {
        return -1;
    }
    bank_count = count;
    return port.add();
}

void ss5_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 8);
    if (!rom_off) {
        reg = 2;
        rom_bank = ram_bank = 0;
        mode_byte = CMODE_16KGAME;
        cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, CMODE_WRITE);
    }
}

void ss5_config_init(void)
{
    // Matches what a store of 0 would decode to: Ultimax, bank 0 and, with bit 1 clear, RAM
    // mapped. Clearing rom_off makes the register answer again.
    reg = rom_bank = ram_bank = rom_off = 0;
    mode_byte = CMODE_ULTIMAX;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_WRITE | CMODE_EXPORT_RAM);
}

void ss5_freeze(void)
{
    // Without this, store() would keep ignoring the freezer's own register writes after the button
    // is pressed.
    rom_off = 0;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_EXPORT_RAM);
}

void ss5_detach(void)
{
    port.remove();
}

int ss5_snapshot_write_module(snapshot_t *s)
{
    // The ROM length depends on bank_count, so that byte is written ahead of the images and the
    // reader can size its buffers. The RAM is saved in full whatever the expansion setting.
    uint32_t size = (uint32_t)bank_count * 0x2000;
    return cart_write_module(s, kSnapName, 0, 3,
                             {(uint8_t)rom_bank, (uint8_t)reg, mode_byte, (uint8_t)ram_bank,
                              (uint8_t)ram_expansion, (uint8_t)rom_off, (uint8_t)bank_count},
                             {{cart_roml_banks, size}, {cart_romh_banks, size}, {cart_export_ram, kRam}});
}

int ss5_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 3, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // rom bank, register, mode byte, RAM bank, expansion, ROM off, bank count
    uint8_t b[7] = {0, 0, 9, 0, 0, 0, 4};
    // Fields missing from older modules keep the defaults above. A 0.1 module has no ROM bank,
    // register or bank count, so these stay 0, 0 and 4, and each ROM half is read as 4 * $2000
    // bytes.
    bool present[7] = {minor >= 2, minor >= 2, true, true, minor >= 1, minor >= 1, minor >= 3};
    int bad = 0;
    for (int i = 0; i < 7 && !bad; i++) {
        bad = present[i] && snapshot_module_read_byte(m, &b[i]) < 0;
    }
    bad = bad || (b[6] != 4 && b[6] != 8);
    uint32_t size = b[6] * 0x2000u;
    std::vector<std::vector<uint8_t>> bufs;
    if (!bad) {
        bufs = {std::vector<uint8_t>(size), std::vector<uint8_t>(size), std::vector<uint8_t>(kRam)};
        bad = cart_read_module_fields(m, nullptr, 0, bufs);
    }
    // Closed before the result is tested, so that success and failure both release the module.
    // Live state is changed after this point.
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    std::memcpy(cart_roml_banks, bufs[0].data(), size);
    std::memcpy(cart_romh_banks, bufs[1].data(), size);
    std::memcpy(cart_export_ram, bufs[2].data(), kRam);
    // The masks keep the banks inside the arrays whatever the module held; ram_offset() relies on
    // the RAM bank being at most 3.
    rom_bank = b[0] & 7;
    reg = b[1] & 0x3f;
    mode_byte = b[2];
    ram_bank = b[3] & 3;
    ram_expansion = b[4] ? 1 : 0;  // the setter would clear the RAM just read
    rom_off = b[5] ? 1 : 0;
    bank_count = b[6];
    return port.add();
}
