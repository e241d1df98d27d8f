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

// Models a freezer board with 32 KiB of ROM and 8 KiB of RAM behind one I/O-1 register. Writes,
// and also reads, of I/O-1 end in reg_store, which turns the value into a port mode, a bank and
// the choice of where the RAM appears. The ROMH hooks and the I/O-2 functions then consult
// ram_a000, while ROML follows the shared RAM flag. Once a value with bit 2 set clears active,
// I/O-1 and I/O-2 stay silent until a reset or freeze.
constexpr int kId = 9;
constexpr uint32_t kRomSize = 0x8000;
constexpr uint32_t kRamSize = 0x2000;
constexpr const char *kName = "Atomic Power";
constexpr const char *kSnapName = "CARTAP";

int active;
// Set while the RAM replaces the ROM at $A000-$BFFF; kept apart from the shared flag that puts it
// at $8000-$9FFF.
int ram_a000;
uint8_t regval;

void reg_store(uint8_t value)
{
    regval = value;
    // The rest of the value still takes effect: the mapping below is set even by the write that
    // switches the register off.
    if (value & 4) {
        active = 0;
    }
    unsigned int bank = (value >> 3) & 3;
    unsigned int flags = CMODE_WRITE;
    uint8_t mode;
    // The mask leaves out the bank bits 3 and 4, so $22, $2A, $32 and $3A all match, with banks 0
    // to 3. Bits 2 and 6 must be clear: $62 takes the other branch, where it releases the freeze
    // and maps the RAM at ROML.
    if ((value & 0xe7) == 0x22) {
        ram_a000 = 1;
        // CMODE_EXPORT_RAM is not added here, so $8000-$9FFF keeps showing the ROM bank while
        // $A000-$BFFF shows the RAM.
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
    // While the cartridge is off the value is dropped entirely, so the dump goes on showing the
    // last register value that took effect.
    if (active) {
        reg_store(value);
    }
}

uint8_t io1_read(uint16_t addr)
{
    if (active) {
        ar_io1_read_latch(reg_store, "AP", addr);
    }
    return 0;
}

bool ram_in_io2(void)
{
    // Either mapping brings the RAM's last page into I/O-2. With ram_a000 set, $DF05 and $BF05 are
    // the same byte, offset $1F05.
    return ram_a000 || cart_export_ram_enabled;
}

bool io2_byte(uint16_t addr, uint8_t *value)
{
    return active && ar_io2_ram_or_bank(addr, ram_in_io2(), value);
}

extern io_source_t io2_device;

uint8_t io2_read(uint16_t addr)
{
    return ar_io2_read(&io2_device, io2_byte, addr);
}

void io2_store(uint16_t addr, uint8_t value)
{
    // With the ROM showing in I/O-2, or the cartridge off, the write is ignored.
    if (active && ram_in_io2()) {
        cart_export_ram[0x1f00 + (addr & 0xff)] = value;
    }
}

int dump(void *, uint16_t)
{
    ar_dump_register(regval);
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
CartPort2 port = {&entry, &io1_device, &io2_device};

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
        // With ROM showing here the byte goes to the computer's memory instead.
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

void reset(void)
{
    active = 1;
    regval = 0;
}

}  // namespace

const cart_extra_hooks_t atomicpower_extra_hooks = {
    .roml_read = ar_roml_byte,
    .romh_read = romh_read,
    .ultimax_roml_store = ar_roml_store,
    .mmu_translate = mmu_translate,
    .powerup = ar_ram_powerup,
    .reset = reset,
    .roml_store = ar_roml_store_keeps_ram,
    .roml_ram_watch = ar_roml_store_keeps_ram,
    .romh_store = romh_store,
    .freeze = ar_freeze_hook<&active, CMODE_EXPORT_RAM>};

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
    ar_rom_copy(rawcart, kRomSize);
    // Starts in bank 0, as the mode carries no bank bits.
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
    // ROMH needs no block of its own, because it is a copy of ROML. The order of the two flags and
    // the two buffers must match the reader below.
    return cart_write_module(s, kSnapName, 0, 0, {(uint8_t)active, (uint8_t)ram_a000},
                             {{cart_roml_banks, kRomSize}, {cart_export_ram, kRamSize}});
}

int atomicpower_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[2];
    // The buffer sizes must equal the sizes written: ROM first, then RAM.
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRomSize), std::vector<uint8_t>(kRamSize)};
    if (cart_read_module(s, kSnapName, 0, 0, b, 2, bufs) < 0) {
        return -1;
    }
    active = b[0] ? 1 : 0;
    ram_a000 = b[1] ? 1 : 0;
    ar_rom_copy(bufs[0].data(), kRomSize);
    std::memcpy(cart_export_ram, bufs[1].data(), kRamSize);
    return port.add();
}
