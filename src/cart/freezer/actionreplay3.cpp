// Action Replay MK3: 16 KiB of ROM in two banks behind both ROML and ROMH,
// EXROM only; the register switches the ROM on and off and picks the bank.
#include "cart/freezer/actionreplay.h"

#include <cstring>
#include <vector>

#include "cart/freezer/actionreplay_common.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

// Models a 16 KiB ROM cartridge steered by one register in I/O-1. Each write there becomes a port
// mode and a bank, and the ROM read hooks and the I/O-2 window then take their bytes from that
// bank. The flag active gates the register and the I/O-2 window: a write with bit 2 set clears it,
// and a reset or freeze sets it again. The attach functions fill a raw buffer and add the port;
// the setup function copies that buffer into the ROM banks.
constexpr int kId = 35;
constexpr uint32_t kRomSize = 0x4000;
constexpr const char *kName = "Action Replay MK3";
constexpr const char *kSnapName = "CARTAR3";

int active;
uint8_t regval;

void io1_store(uint16_t addr, uint8_t value)
{
    // Kept even while the cartridge is off, so the peek and the dump show the last byte written,
    // whether or not it took effect.
    regval = value;
    if (!active) {
        return;
    }
    // The mapping is set before bit 2 is tested, so the write that switches the cartridge off
    // still decides its final lines. $09 gives 8K game mode with bank 1; $04 gives CMODE_RAM with
    // bank 0 and then clears active.
    uint8_t mode = ar_mode((value & 8) ? CMODE_8KGAME : CMODE_RAM, value & 1);
    cart_set_main_config(mode, mode, CMODE_WRITE);
    if (value & 4) {
        active = 0;
    }
}

uint8_t io1_peek(uint16_t addr)
{
    return regval;
}

// The I/O-2 byte: the last page of the selected bank.
bool io2_byte(uint16_t addr, uint8_t *value)
{
    return active && ar_io2_bank_byte(addr, 2, value);
}

// Declared ahead because io2_read sets this device's answered flag, while the device's initialiser
// names io2_read.
extern io_source_t io2_device;

uint8_t io2_read(uint16_t addr)
{
    return ar_io2_read(&io2_device, io2_byte, addr);
}

uint8_t io2_peek(uint16_t addr)
{
    return ar_io2_peek(io2_byte, addr);
}

int dump(void *, uint16_t)
{
    monitor_out("EXROM line: %d, bank: %d, cart state: %s\n", regval & 8, regval & 1,
                (regval & 4) ? "Disabled" : "Enabled");
    return 0;
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, nullptr,
                          io1_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, nullptr, io2_read,
                          io2_peek, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 0, 1, &io1_device, &io2_device, kId};
CartPort2 port = {&entry, &io1_device, &io2_device};

}  // namespace

const cart_extra_hooks_t actionreplay3_extra_hooks = {
    .roml_read = ar_bank_byte,
    .romh_read = ar_bank_byte,
    .reset = ar_reset_hook<&active>,
    .freeze = ar_freeze_hook<&active, 0>};

int actionreplay3_bin_attach(const char *filename, uint8_t *rawcart)
{
    return ar_bin_attach(filename, rawcart, kRomSize, port);
}

int actionreplay3_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return ar_crt_attach(fd, rawcart, 2, port);
}

void actionreplay3_attach_setup(const uint8_t *rawcart)
{
    // Filling the ROML array is enough: both read hooks are ar_bank_byte, which reads no other.
    std::memcpy(cart_roml_banks, rawcart, kRomSize);
    ar_config_bank1();
}

void actionreplay3_config_init(void)
{
    active = 1;
    ar_config_bank1();
}

void actionreplay3_detach(void)
{
    port.remove();
}

int actionreplay3_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0, {(uint8_t)active, regval}, {{cart_roml_banks, kRomSize}});
}

int actionreplay3_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRomSize)};
    // Everything is read into locals first, so a module that fails to read leaves the running
    // state as it was.
    if (cart_read_module(s, kSnapName, 0, 0, b, 2, bufs) < 0) {
        return -1;
    }
    active = b[0] ? 1 : 0;
    regval = b[1];
    std::memcpy(cart_roml_banks, bufs[0].data(), kRomSize);
    return port.add();
}
