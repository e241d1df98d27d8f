// Action Replay V5: 32 KiB of ROM in four banks (the same bytes behind ROML
// and ROMH), 8 KiB of RAM, a write-only control register anywhere in I/O-1
// and the last page of the bank or of the RAM in I/O-2.
#include "cart/freezer/actionreplay.h"

#include <cstring>
#include <vector>

#include "c64/memory/mem.h"
#include "cart/core/cartridge.h"
#include "cart/freezer/actionreplay_common.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

// Emulates a freezer cartridge steered by one control byte. Writes to I/O-1, and reads through the
// latch helper, end in reg_store, which sets mode, bank and RAM export and can switch the
// cartridge off. The active flag gates both I/O pages: once it is cleared the register ignores
// further accesses until reset or actionreplay_config_init raises the flag again. Banking and
// I/O-2 lookups rely on the shared ar_ helpers, which receive this cartridge's own callbacks.
constexpr int kId = 1;
constexpr uint32_t kRomSize = 0x8000;
constexpr uint32_t kRamSize = 0x2000;
constexpr const char *kName = "Action Replay V5";
constexpr const char *kSnapName = "CARTAR";

int active;
uint8_t regval;

// Matches bit 5 set with the low bits equal to 2, whatever the bank or the other bits: 0x22 and
// 0x3a match, 0x23 does not.
bool mode22(uint8_t value)
{
    return (value & 0x23) == 0x22;
}

void reg_store(uint8_t value)
{
    regval = value;
    // Bit 2 takes effect for later accesses; the rest of this same write is still applied below.
    if (value & 4) {
        active = 0;
    }
    unsigned int flags = CMODE_WRITE;
    if (value & 0x40) {
        flags |= CMODE_RELEASE_FREEZE;
    }
    if (value & 0x20) {
        flags |= CMODE_EXPORT_RAM;
    }
    // Value 0x2a yields bank 1, and since it also matches mode22 it is configured as 8K and not by
    // its low bits. Value 0x18 yields bank 3 with mode bits 0.
    unsigned int bank = (value >> 3) & 3;
    uint8_t mode = mode22(value) ? CMODE_8KGAME : (uint8_t)(value & 3);
    cart_set_main_config(mode, ar_mode(mode, bank), flags);
}

void io1_store(uint16_t addr, uint8_t value)
{
    if (active) {
        reg_store(value);
    }
}

// The register is write-only: a read latches whatever the VIC-II left on
// the bus.
uint8_t io1_read(uint16_t addr)
{
    if (active) {
        // A read can change the mode and bank, because the latched byte is handed to reg_store.
        // io1_peek exists so that the monitor can look without this effect.
        ar_io1_read_latch(reg_store, "AR5", addr);
    }
    return 0;
}

uint8_t io1_peek(uint16_t addr)
{
    return regval;
}

// The I/O-2 byte; false when the cartridge does not answer.
bool io2_byte(uint16_t addr, uint8_t *value)
{
    // An inactive cartridge stops at the first operand, so the helper is not called and *value
    // stays unset; callers must check the result first.
    return active && ar_io2_ram_or_bank(addr, cart_export_ram_enabled != 0, value);
}

// Declared ahead because io2_read needs its address, while the definition further down needs
// io2_read.
extern io_source_t io2_device;

uint8_t io2_read(uint16_t addr)
{
    return ar_io2_read(&io2_device, io2_byte, addr);
}

uint8_t io2_peek(uint16_t addr)
{
    return ar_io2_peek(io2_byte, addr);
}

void io2_store(uint16_t addr, uint8_t value)
{
    if (active && cart_export_ram_enabled) {
        // 0x1f00 is the last page of the 8 KiB RAM, so a store to $DF12 lands at 0x1f12, the byte
        // seen at $9F12 when RAM is mapped at ROML.
        cart_export_ram[0x1f00 + (addr & 0xff)] = value;
    }
}

int dump(void *, uint16_t)
{
    ar_dump_register(regval);
    monitor_out("$8000-$9FFF: %s\n", cart_export_ram_enabled ? "RAM" : "ROM");
    monitor_out("$A000-$BFFF: %s\n", "ROM");
    monitor_out("$DF00-$DFFF: %s\n", cart_export_ram_enabled ? "RAM" : "ROM");
    return 0;
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, io1_read,
                          io1_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io2_store, io2_read,
                          io2_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1_device, &io2_device, kId};
CartPort2 port = {&entry, &io1_device, &io2_device};

uint8_t roml_read(uint16_t addr)
{
    if (mode22(regval)) {
        log_warning(LOG_DEFAULT, "AR5: reading ROML area at 0x%04x in mode $22, this causes bus contention,",
                    addr);
        log_warning(LOG_DEFAULT, "     is unreliable, and may damage the hardware - do not do this!");
        // Two sources drive the bus at once, modelled as an OR of both bytes: 0x41 and 0x12 read
        // as 0x53.
        return (uint8_t)(mem_read_without_cart(addr) | cart_export_ram[addr & 0x1fff]);
    }
    return ar_roml_byte(addr);
}

void reset(void)
{
    // Without this, a cartridge switched off through bit 2 would stay deaf to its register after a
    // reset.
    active = 1;
    regval = 0;
}

}  // namespace

const cart_extra_hooks_t actionreplay_extra_hooks = {
    .roml_read = roml_read,
    .ultimax_roml_store = ar_roml_store,
    .powerup = ar_ram_powerup,
    .reset = reset,
    .roml_store = ar_roml_store_keeps_ram,
    .roml_ram_watch = ar_roml_store_keeps_ram,
    .freeze = ar_freeze_hook<&active, CMODE_EXPORT_RAM>};

int actionreplay_bin_attach(const char *filename, uint8_t *rawcart)
{
    return ar_bin_attach(filename, rawcart, kRomSize, port);
}

int actionreplay_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return ar_crt_attach(fd, rawcart, 4, port);
}

void actionreplay_attach_setup(const uint8_t *rawcart)
{
    ar_rom_copy(rawcart, kRomSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void actionreplay_config_init(void)
{
    active = 1;
    regval = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void actionreplay_detach(void)
{
    port.remove();
}

int actionreplay_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0, {(uint8_t)active},
                             {{cart_roml_banks, kRomSize}, {cart_romh_banks, kRomSize}, {cart_export_ram, kRamSize}});
}

int actionreplay_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[1];
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRomSize), std::vector<uint8_t>(kRomSize),
                                           std::vector<uint8_t>(kRamSize)};
    // Everything is read into local buffers first, so a failed read changes neither the flag nor
    // the ROM and RAM.
    if (cart_read_module(s, kSnapName, 0, 0, b, 1, bufs) < 0) {
        return -1;
    }
    // Any nonzero byte becomes 1, keeping the flag to two values.
    active = b[0] ? 1 : 0;
    std::memcpy(cart_roml_banks, bufs[0].data(), kRomSize);
    std::memcpy(cart_romh_banks, bufs[1].data(), kRomSize);
    std::memcpy(cart_export_ram, bufs[2].data(), kRamSize);
    return port.add();
}
