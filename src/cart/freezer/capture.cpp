// Capture: 8 KiB of ROM at $E000-$FFFF and 8 KiB of RAM at $6000-$7FFF in
// Ultimax mode. The cartridge has no I/O register; it watches the addresses
// the CPU reads in $E000-$FFFF. The freeze button maps it with the ROM still
// hidden, so the NMI vector comes from the computer; the first read of the
// KERNAL's NMI page $FE00-$FEFF switches the ROM in. Reads (and writes) of
// $FFF7 switch the cartridge off, of $FFF8 on again, of $FFF9 off while the
// ROM has not been switched in yet.
#include <cstring>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/core/cartridge.h"
#include "cart/core/gamecart_common.h"
#include "cart/freezer/smallfreezers.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = 34;
constexpr uint32_t kRom = 0x2000;
constexpr uint32_t kRam = 0x2000;
constexpr const char *kSnapName = "CARTCAPTURE";

int cart_on = 0;
int rom_on = 0;
int register_active = 0;
int frozen = 0;

export_t entry = {"Capture", 1, 1, nullptr, nullptr, kId};
CartPort port = {&entry, nullptr};

// The switch addresses act on reads and writes alike.
void watch(uint16_t addr)
{
    if (!register_active) {
        return;
    }
    switch (addr) {
        case 0xfff7:
            cart_on = 0;
            break;
        case 0xfff8:
            cart_on = 1;
            break;
        case 0xfff9:
            if (!rom_on && !frozen) {
                cart_on = 0;
            }
            break;
        default:
            break;
    }
}

uint8_t romh_read(uint16_t addr)
{
    watch(addr);
    if (frozen && (addr & 0xff00) == 0xfe00) {
        frozen = 0;
        rom_on = 1;
    }
    return (cart_on && rom_on) ? cart_romh_banks[addr & 0x1fff] : mem_read_without_cart(addr);
}

void romh_store(uint16_t addr, uint8_t value)
{
    watch(addr);
    if (!cart_on) {
        mem_store_without_cart(addr, value);
    }
}

uint8_t low_read(uint16_t addr)
{
    if (cart_on && addr >= 0x6000) {
        return cart_export_ram[addr - 0x6000];
    }
    return mem_read_without_cart(addr);
}

void low_store(uint16_t addr, uint8_t value)
{
    if (!cart_on) {
        mem_store_without_cart(addr, value);
    } else if (addr >= 0x6000) {
        cart_export_ram[addr - 0x6000] = value;
    }
}

// The cartridge drives no ROM at $8000-$DFFF: with it off the computer's
// memory shows there too, with it on the open bus.
uint8_t other_read(uint16_t addr)
{
    return cart_on ? vicii_read_phi1() : mem_read_without_cart(addr);
}

void other_store(uint16_t addr, uint8_t value)
{
    if (!cart_on) {
        mem_store_without_cart(addr, value);
    }
}

// The monitor's view never switches anything: $E000-$FFFF is decided here.
int peek_mem(uint16_t addr, uint8_t *value)
{
    if (cart_on && addr >= 0x6000 && addr <= 0x7fff) {
        *value = cart_export_ram[addr - 0x6000];
        return 1;
    }
    if (addr >= 0xe000) {
        *value = (cart_on && rom_on) ? cart_romh_banks[addr & 0x1fff] : mem_read_without_cart(addr);
        return 1;
    }
    return 0;
}

void freeze(void)
{
    if (frozen) {
        // Still waiting for the NMI page: let the line go so that it cannot
        // stay held until the next reset.
        cart_nmi_release();
        return;
    }
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
    cart_on = 1;
    frozen = 1;
    register_active = 1;
    rom_on = 0;
}

void powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

void reset(void)
{
    cart_on = 0;
    register_active = 0;
    frozen = 0;
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
}

}  // namespace

const cart_extra_hooks_t capture_extra_hooks = {
    .roml_read = other_read,
    .romh_read = romh_read,
    .ultimax_roml_store = other_store,
    .ultimax_romh_store = romh_store,
    .peek_mem = peek_mem,
    .ultimax_fetch = cart_ultimax_fetch_none,
    .powerup = powerup,
    .reset = reset,
    .ultimax_1000_7fff_read = low_read,
    .ultimax_1000_7fff_store = low_store,
    .ultimax_a000_bfff_read = other_read,
    .ultimax_a000_bfff_store = other_store,
    .ultimax_c000_cfff_read = other_read,
    .ultimax_c000_cfff_store = other_store,
    .freeze = freeze};

int capture_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kRom) < 0 ? -1 : port.add();
}

int capture_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_one_chip(fd, rawcart, kRom, false) < 0 ? -1 : port.add();
}

void capture_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_romh_banks, rawcart, kRom);
    memset(cart_export_ram, 0, kRam);
    capture_config_init();
}

void capture_config_init(void)
{
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
}

void capture_detach(void)
{
    port.remove();
}

int capture_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0,
                             {(uint8_t)cart_on, (uint8_t)frozen, (uint8_t)register_active, (uint8_t)rom_on},
                             {{cart_romh_banks, kRom}, {cart_export_ram, kRam}});
}

int capture_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[4] = {0, 0, 0, 0};
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRom), std::vector<uint8_t>(kRam)};
    int bad = cart_read_module(s, kSnapName, 0, 0, b, 4, bufs);
    if (bad < 0 || b[0] > 1 || b[1] > 1 || b[2] > 1 || b[3] > 1 || port.add() < 0) {
        return -1;
    }
    cart_on = b[0];
    frozen = b[1];
    register_active = b[2];
    rom_on = b[3];
    memcpy(cart_romh_banks, bufs[0].data(), kRom);
    memcpy(cart_export_ram, bufs[1].data(), kRam);
    return 0;
}
