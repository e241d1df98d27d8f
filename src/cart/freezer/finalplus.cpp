// Final Cartridge Plus: 16 KiB of ROM at $8000-$BFFF and 8 KiB at
// $E000-$FFFF. The port stays in Ultimax for the CPU (the VIC-II sees the
// machine's RAM); the cartridge answers only in the areas whose ROM is
// switched on and hands every other access to the machine's own map. One
// register at $DF00-$DFFF switches the two ROMs.
#include <cstring>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/freezer/finalcart.h"
#include "cart/core/gamecart_common.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// store() turns the register into the switches rom_8000 and rom_e000 and picks the port's map; the
// read hooks test those switches on each access and fall back to mem_read_without_cart. One area
// can thus be switched off while the port stays in Ultimax for the other. The attach functions
// bring the image to the 32 KiB layout that fcplus_attach_setup relies on. Config init and freeze
// set enabled to 1; a snapshot can restore it as 0, and store() then ignores writes.
constexpr int kId = 29;
constexpr const char *kName = "Final Cartridge Plus";
constexpr const char *kSnapName = "CARTFCP";
constexpr uint32_t kRoml = 0x4000;
constexpr uint32_t kRomh = 0x2000;

int enabled = 1;
int rom_8000 = 1;
int rom_e000 = 1;
int bit7;

// The port while the cartridge is on: ROML for $8000-$9FFF in phase 1 (the
// VIC-II never sees it), Ultimax for the CPU.
void map_on(unsigned int flags)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_ULTIMAX, flags | CMODE_PHI2_RAM);
}

void store(uint16_t, uint8_t value)
{
    if (!enabled) {
        return;
    }
    bit7 = (value >> 7) & 1;
    // The two switches have opposite senses: a clear bit 6 turns the $8000-$BFFF ROM on, a set bit
    // 5 turns the $E000-$FFFF ROM on.
    rom_8000 = (value & 0x40) ? 0 : 1;
    rom_e000 = (value >> 5) & 1;
    // 0x40 in these two bits means both ROMs are off, so the port leaves Ultimax altogether. With
    // 0x60 only $E000-$FFFF is on and with 0x00 only $8000-$BFFF, and either one still needs the
    // Ultimax map.
    if ((value & 0x60) == 0x40) {
        cart_set_main_config(CMODE_RAM, CMODE_RAM, CMODE_WRITE);
    } else {
        map_on(CMODE_WRITE);
    }
}

uint8_t read(uint16_t)
{
    // Bit 6 reads as 1 while the ROM is on, the reverse of its sense on writing: after a store of
    // 0x20 with the cartridge enabled, this returns 0x70.
    return (uint8_t)((bit7 << 7) | (rom_8000 << 6) | (rom_e000 << 5) | (enabled << 4));
}

int dump(void *, uint16_t)
{
    const char *low = (enabled && rom_8000) ? "enabled" : "disabled";
    monitor_out("$8000-$9FFF ROM: %s\n", low);
    monitor_out("$A000-$BFFF ROM: %s\n", low);
    monitor_out("$E000-$FFFF ROM: %s\n", (enabled && rom_e000) ? "enabled" : "disabled");
    return 0;
}

io_source_t device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, store, read, read,
                      dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

uint8_t roml_read(uint16_t addr)
{
    return rom_8000 ? cart_roml_banks[addr & 0x1fff] : mem_read_without_cart(addr);
}

uint8_t a000_read(uint16_t addr)
{
    // This is the upper half of the 16 KiB ROML image: $A123 reads offset 0x2123.
    return (enabled && rom_8000) ? cart_roml_banks[0x2000 + (addr & 0x1fff)] : mem_read_without_cart(addr);
}

uint8_t romh_read(uint16_t addr)
{
    return (enabled && rom_e000) ? cart_romh_banks[addr & 0x1fff] : mem_read_without_cart(addr);
}

int peek_mem(uint16_t addr, uint8_t *value)
{
    if (rom_8000 && addr >= 0x8000 && addr <= 0x9fff) {
        *value = cart_roml_banks[addr & 0x1fff];
        return 1;
    }
    if (rom_8000 && addr >= 0xa000 && addr <= 0xbfff) {
        *value = cart_roml_banks[addr & 0x3fff];
        return 1;
    }
    if (rom_e000 && addr >= 0xe000) {
        *value = cart_romh_banks[addr & 0x1fff];
        return 1;
    }
    return 0;
}

void freeze(void)
{
    enabled = rom_8000 = rom_e000 = 1;
    map_on(CMODE_RELEASE_FREEZE);
}

}  // namespace

const cart_extra_hooks_t fcplus_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .peek_mem = peek_mem,
    .ultimax_fetch = cart_ultimax_fetch_none,
    .ultimax_a000_bfff_read = a000_read,
    .freeze = freeze};

int fcplus_bin_attach(const char *filename, uint8_t *rawcart)
{
    long got = cart_load_raw_sizes(filename, rawcart, {0x8000, 0x6000});
    if (got < 0) {
        return -1;
    }
    if (got == 0x6000) {
        // A 24 KiB file lacks the first 8 KiB of the full layout, so it moves up by 0x2000 and its
        // start lands where the setup expects ROMH. Source and target overlap, hence memmove.
        std::memmove(rawcart + 0x2000, rawcart, 0x6000);
    }
    return port.add();
}

int fcplus_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_one_chip(fd, rawcart, 0x8000, false) < 0 ? -1 : port.add();
}

void fcplus_attach_setup(const uint8_t *rawcart)
{
    // ROMH comes before ROML in the image, and the first 0x2000 bytes are not used.
    std::memcpy(cart_romh_banks, rawcart + 0x2000, kRomh);
    std::memcpy(cart_roml_banks, rawcart + 0x4000, kRoml);
    map_on(0);
}

void fcplus_config_init(void)
{
    enabled = rom_8000 = rom_e000 = 1;
    map_on(0);
}

void fcplus_detach(void)
{
    port.remove();
}

int fcplus_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0,
                             {(uint8_t)enabled, (uint8_t)bit7, (uint8_t)rom_8000, (uint8_t)rom_e000},
                             {{cart_roml_banks, kRoml}, {cart_romh_banks, kRomh}});
}

int fcplus_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[4];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kRoml), std::vector<uint8_t>(kRomh)};
    int bad = cart_read_module(s, kSnapName, 0, 0, b, 4, rom);
    if (bad) {
        return -1;
    }
    std::memcpy(cart_roml_banks, rom[0].data(), kRoml);
    std::memcpy(cart_romh_banks, rom[1].data(), kRomh);
    // The flags are forced to 0 or 1 because read() shifts them into place: a rom_8000 of 2 would
    // show up as bit 7.
    enabled = b[0] ? 1 : 0;
    bit7 = b[1] ? 1 : 0;
    rom_8000 = b[2] ? 1 : 0;
    rom_e000 = b[3] ? 1 : 0;
    return port.add();
}
