// The Final Cartridge III: 4 or 16 banks of 16 KiB, one control register at
// $DFFF (bank, GAME, EXROM, the NMI line and a bit that hides the register)
// and the last two pages of the current ROML bank in I/O-1 and I/O-2.
#include <cstring>
#include <vector>

#include "cart/core/crt.h"
#include "cart/freezer/finalcart.h"
#include "cart/core/gamecart_common.h"
#include "cart/freezer/supersnapshot.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// A visible write to $DFFF is decoded by store() into a map mode, a bank and an NMI state, which
// go to the cartridge core in one call. The I/O windows follow cart_roml_bank, the core's current
// bank, rather than a copy kept here. bank_count comes from the attached image or the snapshot; it
// sets the bank mask, the split of the image and the snapshot size, so it must be right before
// those are used.
constexpr int kId = 3;
constexpr const char *kName = "The Final Cartridge III";
constexpr const char *kSnapName = "CARTFC3";

int bank_count = 4;
uint8_t reg;
int visible = 1;

void store(uint16_t addr, uint8_t value)
{
    reg = value;
    if ((addr & 0xff) != 0xff || !visible) {
        return;
    }
    // Hiding takes effect from the next write: this one still sets its mode and bank. After that
    // store() returns early until final3_freeze, final3_config_init or a snapshot makes the
    // register visible again.
    visible = (value & 0x80) ? 0 : 1;
    // Bit 5 is inverted into mode bit 0, while bit 4 goes straight into mode bit 1. The value 0x42
    // gives mode 1, bank 2, a released NMI and a register that stays visible.
    uint8_t mode = (uint8_t)(((value & 0x20) ? 0 : 1) | ((value & 0x10) ? 2 : 0));
    // The mask works because bank_count is a power of two, 4 or 16; with four banks, 0x05 selects
    // bank 1.
    uint8_t bank = (uint8_t)(value & (bank_count - 1));
    unsigned int flags = CMODE_WRITE | ((value & 0x40) ? CMODE_RELEASE_FREEZE : CMODE_TRIGGER_FREEZE_NMI_ONLY);
    cart_set_main_config(mode, (uint8_t)(mode | (bank << CMODE_BANK_SHIFT)), flags);
}

uint8_t io1_read(uint16_t addr)
{
    return cart_roml_banks[cart_roml_bank * 0x2000 + 0x1e00 + (addr & 0xff)];
}

uint8_t io2_read(uint16_t addr)
{
    return cart_roml_banks[cart_roml_bank * 0x2000 + 0x1f00 + (addr & 0xff)];
}

int dump(void *, uint16_t)
{
    monitor_out("Bank: %d of %d, register status: %s\n", reg & (bank_count - 1), bank_count,
                (reg & 0x80) ? "Hidden" : "Visible");
    return 0;
}

io_source_t io1 = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 1, nullptr, io1_read, io1_read,
                   dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, store, io2_read, io2_read,
                   dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

}  // namespace

int final3_bin_attach(const char *filename, uint8_t *rawcart)
{
    long got = cart_load_raw_sizes(filename, rawcart, {0x10000, 0x40000});
    if (got < 0) {
        return -1;
    }
    bank_count = got == 0x10000 ? 4 : 16;
    return port.add();
}

int final3_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int good = 0;
    crt_chip_header_t chip;
    // An unfit packet ends the walk without failing by itself: the number of packets read so far
    // decides, and only 4 or 16 will do.
    while (crt_read_chip_header(&chip, fd) == 0) {
        // a bank outside the 16 of the largest board ends the walk too
        if (chip.bank > 15 || chip.size != 0x4000 || crt_read_chip(rawcart, chip.bank * 0x4000u, &chip, fd) != 0) {
            break;
        }
        if (++good > 16) {
            return -1;
        }
    }
    if (good != 4 && good != 16) {
        return -1;
    }
    bank_count = good;
    return port.add();
}

void final3_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, (unsigned int)bank_count);
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void final3_config_init(void)
{
    visible = 1;
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void final3_freeze(void)
{
    // The cartridge's software must reach the register even if the running program had hidden it.
    visible = 1;
    // The CPU gets Ultimax, with ROMH covering the NMI vector, while the first mode leaves the
    // VIC-II on plain RAM. The current bank is kept.
    cart_set_main_config(CMODE_RAM, (uint8_t)(CMODE_ULTIMAX | (cart_roml_bank << CMODE_BANK_SHIFT)), 0);
}

void final3_detach(void)
{
    port.remove();
}

int final3_snapshot_write_module(snapshot_t *s)
{
    uint32_t size = (uint32_t)bank_count * 0x2000;
    return cart_write_module(s, kSnapName, 1, 2, {(uint8_t)bank_count, reg, (uint8_t)visible},
                             {{cart_roml_banks, size}, {cart_romh_banks, size}});
}

int final3_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 1, 2, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    bool v12 = major > 1 || minor >= 2;
    bool v11 = major > 1 || minor >= 1;
    // Modules below version 1.2 carry neither bank count nor register, so they take four banks and
    // register 0 from here.
    uint8_t b[3] = {4, 0, 1};
    int bad = 0;
    if (v12) {
        bad = snapshot_module_read_byte(m, &b[0]) < 0 || snapshot_module_read_byte(m, &b[1]) < 0;
    }
    // The bank count is checked before it sizes the buffers and becomes the mask in store().
    bad = bad || snapshot_module_read_byte(m, &b[2]) < 0 || (b[0] != 4 && b[0] != 16);
    uint32_t size = v11 ? b[0] * 0x2000u : 0x8000u;
    std::vector<std::vector<uint8_t>> rom;
    if (!bad) {
        rom = {std::vector<uint8_t>(size), std::vector<uint8_t>(size)};
        bad = cart_read_module_fields(m, nullptr, 0, rom);
    }
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    std::memcpy(cart_roml_banks, rom[0].data(), size);
    std::memcpy(cart_romh_banks, rom[1].data(), size);
    bank_count = b[0];
    reg = b[1];
    visible = b[2] ? 1 : 0;
    return port.add();
}

// Final Cartridge Plus has no case here because it freezes through fcplus_extra_hooks.
void freezer_freeze(int id)
{
    switch (id) {
        case 3:
            final3_freeze();
            break;
        case 13:
            final1_freeze();
            break;
        case 20:
            ss5_freeze();
            break;
        default:
            break;
    }
}
