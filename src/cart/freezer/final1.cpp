// The Final Cartridge: 16 KiB of ROM at $8000-$BFFF. Any access to I/O-1
// switches it off and any access to I/O-2 back on; both windows show the
// last two pages of the ROML half.
#include <cstring>
#include <vector>

#include "cart/core/cartridge.h"
#include "cart/core/crt.h"
#include "cart/freezer/finalcart.h"
#include "cart/core/gamecart_common.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Each CPU read or write in the two I/O windows goes through set(), which changes the memory map
// and keeps rom_enabled in step for the monitor dump and the snapshot. The attach functions only
// fill rawcart and register the port; final1_attach_setup then splits that image into the ROML and
// ROMH banks and maps them. Freezing writes its own map, because it needs a different one from
// set().
constexpr int kId = 13;
constexpr const char *kName = "The Final Cartridge";
constexpr const char *kSnapName = "CARTFINALV1";

int rom_enabled = 1;

void set(bool on, unsigned int flags)
{
    uint8_t mode = on ? CMODE_16KGAME : CMODE_RAM;
    cart_set_main_config(mode, mode, flags);
    rom_enabled = on ? 1 : 0;
}

void io1_store(uint16_t, uint8_t)
{
    set(false, CMODE_WRITE | CMODE_RELEASE_FREEZE);
}

uint8_t io1_peek(uint16_t addr)
{
    // $DE05 shows the byte at $9E05, offset 0x1e05 of ROML. The array is indexed directly, so the
    // window answers even while the ROM is switched off.
    return cart_roml_banks[0x1e00 + (addr & 0xff)];
}

uint8_t io1_read(uint16_t addr)
{
    set(false, CMODE_RELEASE_FREEZE);
    return io1_peek(addr);
}

void io2_store(uint16_t, uint8_t)
{
    set(true, CMODE_WRITE | CMODE_RELEASE_FREEZE);
}

uint8_t io2_peek(uint16_t addr)
{
    return cart_roml_banks[0x1f00 + (addr & 0xff)];
}

uint8_t io2_read(uint16_t addr)
{
    set(true, CMODE_RELEASE_FREEZE);
    return io2_peek(addr);
}

int dump(void *, uint16_t)
{
    monitor_out("ROM at $8000-$BFFF: %s\n", rom_enabled ? "enabled" : "disabled");
    return 0;
}

io_source_t io1 = {kName, IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 1, io1_store, io1_read, io1_peek,
                   dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {kName, IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 1, io2_store, io2_read, io2_peek,
                   dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {kName, 1, 1, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

}  // namespace

int final1_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x4000) < 0 ? -1 : port.add();
}

int final1_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    // Just one packet is read, and it must hold the whole 16 KiB at $8000; an image split into two
    // 8 KiB packets is refused.
    if (crt_read_chip_header(&chip, fd) != 0 || chip.start != 0x8000 || chip.size != 0x4000
        || crt_read_chip(rawcart, 0, &chip, fd) != 0) {
        return -1;
    }
    return port.add();
}

void final1_attach_setup(const uint8_t *rawcart)
{
    std::memcpy(cart_roml_banks, rawcart, 0x2000);
    std::memcpy(cart_romh_banks, rawcart + 0x2000, 0x2000);
    set(true, 0);
}

void final1_config_init(void)
{
    set(true, 0);
}

void final1_freeze(void)
{
    // Ultimax puts ROMH at $E000-$FFFF, so the CPU takes its NMI vector from the cartridge instead
    // of the KERNAL. set() would choose the 16 KiB map, hence rom_enabled is set by hand here.
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
    rom_enabled = 1;
    cart_nmi_release();
}

void final1_detach(void)
{
    port.remove();
}

int final1_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {(uint8_t)rom_enabled},
                             {{cart_roml_banks, 0x2000}, {cart_romh_banks, 0x2000}});
}

int final1_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t on = 0;
    // The ROM goes into temporary buffers first, so a truncated module leaves the live banks as
    // they were.
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(0x2000), std::vector<uint8_t>(0x2000)};
    // A version 0.0 module has no switch byte; on then stays 0 and the ROM is recorded as
    // disabled.
    int bad = (major > 0 || minor >= 1) ? snapshot_module_read_byte(m, &on) < 0 : 0;
    bad = bad || cart_read_module_fields(m, nullptr, 0, rom) < 0;
    snapshot_module_close(m);
    if (bad) {
        return -1;
    }
    std::memcpy(cart_roml_banks, rom[0].data(), 0x2000);
    std::memcpy(cart_romh_banks, rom[1].data(), 0x2000);
    rom_enabled = on ? 1 : 0;
    return port.add();
}
