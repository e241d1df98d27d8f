// Atomic Power: the Action Replay V5's board with a further mapping that
// shows the RAM at $A000-$BFFF in 16k game mode (for the Nordic Power
// software), and without phase-1 Ultimax.
#include "cart/freezer/actionreplay.h"

#include <cstring>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/freezer/actionreplay_common.h"
#include "cart/core/cartridge.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = 9;
constexpr uint32_t kRomSize = 0x8000;
constexpr uint32_t kRamSize = 0x2000;
constexpr const char *kName = "Atomic Power";
constexpr const char *kSnapName = "CARTAP";

int active;
int ram_a000;
uint8_t regval;

void reg_store(uint8_t value)
{
    regval = value;
    if (value & 4) {
        active = 0;
    }
    unsigned int bank = (value >> 3) & 3;
    unsigned int flags = CMODE_WRITE;
    uint8_t mode;
    if ((value & 0xe7) == 0x22) {
        ram_a000 = 1;
        mode = CMODE_16KGAME;
    } else {
        ram_a000 = 0;
        mode = value & 3;
        if (value & 0x40) {
            flags |= CMODE_RELEASE_FREEZE;
        }
        if (value & 0x20) {
            flags |= CMODE_EXPORT_RAM;
        }
    }
    cart_set_main_config(CMODE_RAM, ar_mode(mode, bank), flags);
}

void io1_store(uint16_t addr, uint8_t value)
{
    if (active) {
        reg_store(value);
    }
}

uint8_t io1_read(uint16_t addr)
{
    if (active) {
        reg_store(vicii_read_phi1());
        log_warning(LOG_DEFAULT, "AP: reading IO1 area at 0xde%02x, this corrupts the register", addr & 0xff);
    }
    return 0;
}

bool ram_in_io2(void)
{
    return ram_a000 || cart_export_ram_enabled;
}

extern io_source_t io2_device;

uint8_t io2_read(uint16_t addr)
{
    io2_device.io_source_valid = 0;
    if (!active) {
        return 0;
    }
    if (ram_in_io2()) {
        io2_device.io_source_valid = 1;
        return cart_export_ram[0x1f00 + (addr & 0xff)];
    }
    if (cart_roml_bank < 0 || cart_roml_bank > 3) {
        return 0;
    }
    io2_device.io_source_valid = 1;
    return cart_roml_banks[((uint32_t)cart_roml_bank << 13) + 0x1f00 + (addr & 0xff)];
}

void io2_store(uint16_t addr, uint8_t value)
{
    if (active && ram_in_io2()) {
        cart_export_ram[0x1f00 + (addr & 0xff)] = value;
    }
}

int dump(void *, uint16_t)
{
    monitor_out("EXROM line: %s, GAME line: %s, Mode: %s\n", (regval & 2) ? "high" : "low",
                (regval & 1) ? "low" : "high", cart_config_string(regval & 3));
    monitor_out("ROM bank: %d, cart state: %s, reset freeze: %s\n", (regval >> 3) & 3,
                (regval & 4) ? "disabled" : "enabled", (regval & 0x40) ? "yes" : "no");
    monitor_out("$8000-$9FFF: %s\n", cart_export_ram_enabled ? "RAM" : "ROM");
    monitor_out("$A000-$BFFF: %s\n", ram_a000 ? "RAM" : "ROM");
    monitor_out("$DF00-$DFFF: %s\n", ram_in_io2() ? "RAM" : "ROM");
    return 0;
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, io1_read,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io2_store, io2_read,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1_device, &io2_device, kId};
ArPort port = {&entry, &io1_device, &io2_device};

uint8_t roml_read(uint16_t addr)
{
    if (cart_export_ram_enabled) {
        return cart_export_ram[addr & 0x1fff];
    }
    return cart_roml_banks[((uint32_t)cart_roml_bank << 13) + (addr & 0x1fff)];
}

void roml_store(uint16_t addr, uint8_t value)
{
    if (cart_export_ram_enabled) {
        cart_export_ram[addr & 0x1fff] = value;
    }
}

uint8_t romh_read(uint16_t addr)
{
    if (ram_a000) {
        return cart_export_ram[addr & 0x1fff];
    }
    return cart_romh_banks[((uint32_t)cart_romh_bank << 13) + (addr & 0x1fff)];
}

void romh_store(uint16_t addr, uint8_t value)
{
    if (ram_a000) {
        cart_export_ram[addr & 0x1fff] = value;
    } else {
        mem_store_all_ram(addr, value);
    }
}

// The RAM behind the ROM areas rules out a fixed fetch window.
void mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    *base = nullptr;
    *start = 0;
    *limit = 0;
}

void powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRamSize);
}

void reset(void)
{
    active = 1;
    regval = 0;
}

void freeze(void)
{
    active = 1;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_EXPORT_RAM);
}

// The byte also goes to the computer's RAM underneath.
int roml_store_keeps_ram(uint16_t addr, uint8_t value)
{
    roml_store(addr, value);
    return 0;
}

}  // namespace

const cart_extra_hooks_t atomicpower_extra_hooks = {
    .roml_read = roml_read,
    .romh_read = romh_read,
    .ultimax_roml_store = roml_store,
    .mmu_translate = mmu_translate,
    .powerup = powerup,
    .reset = reset,
    .roml_store = roml_store_keeps_ram,
    .roml_ram_watch = roml_store_keeps_ram,
    .romh_store = romh_store,
    .freeze = freeze};

int atomicpower_bin_attach(const char *filename, uint8_t *rawcart)
{
    return ar_bin_attach(filename, rawcart, kRomSize, port);
}

int atomicpower_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return ar_crt_attach(fd, rawcart, 4, port);
}

void atomicpower_attach_setup(const uint8_t *rawcart)
{
    std::memcpy(cart_roml_banks, rawcart, kRomSize);
    std::memcpy(cart_romh_banks, rawcart, kRomSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void atomicpower_config_init(void)
{
    active = 1;
    regval = 0;
    ram_a000 = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void atomicpower_detach(void)
{
    port.remove();
}

int atomicpower_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0, {(uint8_t)active, (uint8_t)ram_a000},
                             {{cart_roml_banks, kRomSize}, {cart_export_ram, kRamSize}});
}

int atomicpower_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRomSize), std::vector<uint8_t>(kRamSize)};
    int bad = cart_read_module_fields(m, b, 2, bufs);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    active = b[0] ? 1 : 0;
    ram_a000 = b[1] ? 1 : 0;
    std::memcpy(cart_roml_banks, bufs[0].data(), kRomSize);
    std::memcpy(cart_romh_banks, bufs[0].data(), kRomSize);
    std::memcpy(cart_export_ram, bufs[1].data(), kRamSize);
    return port.add();
}
