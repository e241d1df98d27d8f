// SD-BOX. The ROM is in the core's bank buffers and read through its default
// handlers; the module keeps the register page.
#include "cart/flash/sdbox.h"

#include <cstring>
#include <vector>

#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Emulates a banked cartridge whose whole state hangs on one control byte. A write to the register
// page runs through sdbox_io1_store into apply_control, which derives bank and mode from the byte
// and may shut the page; sdbox_io1_read answers from the same regs array. The two attach functions
// fill the raw image and register the port, while sdbox_attach_setup spreads that image over the
// bank buffers. Restoring a snapshot replays the saved control byte through apply_control.
constexpr int kId = 69;
constexpr unsigned int kBanks = 8;
constexpr uint32_t kImage = kBanks * 0x4000;
// Bank numbers reach 15: the buffers hold 16 banks of each half.
constexpr uint32_t kHalf = 16 * 0x2000;
constexpr const char *kSnapName = "CARTSDBOX";

uint8_t control = 0;
uint8_t bank = 0;
uint8_t regs_enabled = 1;
uint8_t regs[4] = {};

void sdbox_io1_store(uint16_t addr, uint8_t value);
uint8_t sdbox_io1_read(uint16_t addr);
int sdbox_dump(void *context, uint16_t addr);

io_source_t device = {"SD-BOX", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 1, sdbox_io1_store,
                      sdbox_io1_read, sdbox_io1_read, sdbox_dump, kId, IO_PRIO_NORMAL, 0,
                      IO_MIRROR_NONE};
export_t entry = {"SD-BOX", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

void apply_control(uint8_t value, unsigned int flags)
{
    control = value;
    regs[0] = value;
    bank = value & 0x0f;
    uint8_t mode = (value & 0x40) ? CMODE_RAM : CMODE_16KGAME;
    // The bank sits above the two mode bits: value 0x05 gives bank 5 and adds 20 to the mode, and
    // the top bank 15 adds 60, which still fits the byte.
    cart_set_main_config(mode, (uint8_t)(mode + bank * 4), flags);
    // Bit 7 is a one-way lock: with regs_enabled at 0, sdbox_io1_store returns early, so no later
    // write can undo it until sdbox_config_init runs.
    if (value & 0x80) {
        regs_enabled = 0;
    }
}

void sdbox_io1_store(uint16_t addr, uint8_t value)
{
    if (!regs_enabled) {
        return;
    }
    addr &= 0xff;
    if (addr == 0) {
        apply_control(value, CMODE_WRITE);
    } else if (addr < 4) {
        regs[addr] = value;
    }
}

uint8_t sdbox_io1_read(uint16_t addr)
{
    addr &= 0xff;
    // The device uses this function for both reading and peeking, so it must stay free of side
    // effects.
    return (regs_enabled && addr < 4) ? regs[addr] : 0;
}

int sdbox_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("Register: %02x (%s)\n", control, regs_enabled ? "enabled" : "disabled");
    monitor_out("ROM Bank: %d\n", bank);
    monitor_out("on chip RAM: %02x %02x %02x\n", regs[1], regs[2], regs[3]);
    return 0;
}

void sdbox_powerup(void)
{
    memset(regs, 0, sizeof regs);
}

// Banks 8-15 are not on the board: they read as erased ROM.
void erase_missing_banks(void)
{
    // With 8 banks of 0x2000 bytes the fill starts at 0x10000 and covers the remaining 0x10000
    // bytes of each half.
    memset(cart_roml_banks + kBanks * 0x2000, 0xff, kHalf - kBanks * 0x2000);
    memset(cart_romh_banks + kBanks * 0x2000, 0xff, kHalf - kBanks * 0x2000);
}

}  // namespace

const cart_extra_hooks_t sdbox_extra_hooks = {
    .powerup = sdbox_powerup};

int sdbox_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kImage) < 0) {
        return -1;
    }
    return port.add();
}

int sdbox_crt_attach(FILE *fd, uint8_t *rawcart)
{
    if (cart_crt_read_banks(fd, rawcart, kBanks, 0x4000, false) < 0) {
        return -1;
    }
    return port.add();
}

void sdbox_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, kBanks);
    // The split delivers 8 banks, yet a control value such as 0x09 selects bank 9, so the upper
    // half of the buffers needs defined contents.
    erase_missing_banks();
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void sdbox_config_init(void)
{
    regs_enabled = 1;
    control = 0;
    bank = 0;
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void sdbox_detach(void)
{
    port.remove();
}

int sdbox_snapshot_write_module(snapshot_t *s)
{
    // kHalf / 2 is the 8 real banks; the erased ones are rebuilt on reading. The order of the
    // bytes must match the b[] indexes in the read function.
    return cart_write_module(s, kSnapName, 1, 0,
                             {control, bank, regs_enabled, regs[0], regs[1], regs[2], regs[3]},
                             {{cart_roml_banks, kHalf / 2}, {cart_romh_banks, kHalf / 2}});
}

int sdbox_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 1, 0, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[7];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kHalf / 2),
                                          std::vector<uint8_t>(kHalf / 2)};
    int bad = cart_read_module_fields(m, b, 7, rom);
    snapshot_module_close(m);
    // The bank is stored twice and both copies must agree: control 0x83 demands bank 3. The test
    // precedes the copying, so a rejected module leaves the ROM buffers as they were.
    if (bad < 0 || b[1] > 15 || b[1] != (b[0] & 0x0f) || b[2] > 1) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kHalf / 2);
    memcpy(cart_romh_banks, rom[1].data(), kHalf / 2);
    erase_missing_banks();
    if (port.add() < 0) {
        return -1;
    }
    regs_enabled = 1;
    apply_control(b[0], 0);
    // These two restores follow apply_control because it overwrites regs[0] and may clear
    // regs_enabled.
    regs_enabled = b[2];
    memcpy(regs, b + 3, 4);
    return 0;
}
