// Action Replay MK4: 32 KiB of ROM in four banks, no RAM; the register sets
// GAME and EXROM through single bits and nothing releases the freeze NMI.
#include "cart/freezer/actionreplay.h"

#include <cstring>
#include <vector>

#include "cart/freezer/actionreplay_common.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

// Models a 32 KiB ROM cartridge whose I/O-1 register picks one of four banks and sets the two port
// lines bit by bit. A write passes through bank_of and the mode calculation into
// cart_set_main_config, and I/O-2 then shows the last page of the selected bank. A write with bit
// 2 set clears active, after which register writes are merely recorded until a reset or freeze.
// There are no ROM read hooks, so the image is copied behind both ROML and ROMH.
constexpr int kId = 30;
constexpr uint32_t kRomSize = 0x8000;
constexpr const char *kName = "Action Replay MK4";
constexpr const char *kSnapName = "CARTAR4";

int active;
uint8_t regval;

unsigned int bank_of(uint8_t value)
{
    // The bank number is split: register bit 0 is its low bit and register bit 4, shifted down to
    // bit 1, its high bit. $10 selects bank 2 and $11 bank 3.
    return (value & 1) | ((value >> 3) & 2);
}

void io1_store(uint16_t addr, uint8_t value)
{
    regval = value;
    if (!active) {
        return;
    }
    // GAME is pulled low by a 0 in bit 1, EXROM by a 1 in bit 3
    uint8_t mode = (uint8_t)(((value & 2) ? 0 : 1) | ((value & 8) ? 0 : 2));
    // A value of $0A has both bits set and gives mode 0, $00 gives mode 3. The bank goes only into
    // the second mode; the first stays at bank 0.
    cart_set_main_config(ar_mode(mode, 0), ar_mode(mode, bank_of(value)), CMODE_WRITE);
    // Tested last, so the write that switches the register off has already set its mapping.
    if (value & 4) {
        active = 0;
    }
}

bool io2_byte(uint16_t addr, uint8_t *value)
{
    return active && ar_io2_bank_byte(addr, 4, value);
}

extern io_source_t io2_device;

uint8_t io2_read(uint16_t addr)
{
    return ar_io2_read(&io2_device, io2_byte, addr);
}

int dump(void *, uint16_t)
{
    monitor_out("Bank: %d, GAME: %s, Freeze End: %d, EXROM: %s\n", bank_of(regval),
                (regval & 2) ? "high" : "low", (regval & 4) ? 1 : 0, (regval & 8) ? "low" : "high");
    return 0;
}

io_source_t io1_device = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store, nullptr,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2_device = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, nullptr, io2_read,
                          nullptr, dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1_device, &io2_device, kId};
CartPort2 port = {&entry, &io1_device, &io2_device};

}  // namespace

const cart_extra_hooks_t actionreplay4_extra_hooks = {
    .reset = ar_reset_hook<&active>,
    .freeze = ar_freeze_hook<&active, 0>};

int actionreplay4_bin_attach(const char *filename, uint8_t *rawcart)
{
    return ar_bin_attach(filename, rawcart, kRomSize, port);
}

int actionreplay4_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return ar_crt_attach(fd, rawcart, 4, port);
}

void actionreplay4_attach_setup(const uint8_t *rawcart)
{
    ar_rom_copy(rawcart, kRomSize);
    ar_config_bank1();
}

void actionreplay4_config_init(void)
{
    active = 1;
    ar_config_bank1();
}

void actionreplay4_detach(void)
{
    port.remove();
}

int actionreplay4_snapshot_write_module(snapshot_t *s)
{
    // The ROML copy alone is saved, since ROMH holds the same bytes; the reader fills both again
    // through ar_rom_copy.
    return cart_write_module(s, kSnapName, 0, 0, {(uint8_t)active}, {{cart_roml_banks, kRomSize}});
}

int actionreplay4_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[1];
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRomSize)};
    if (cart_read_module(s, kSnapName, 0, 0, b, 1, bufs) < 0) {
        return -1;
    }
    // Any non-zero byte counts as on, which keeps the flag at 0 or 1.
    active = b[0] ? 1 : 0;
    ar_rom_copy(bufs[0].data(), kRomSize);
    return port.add();
}
