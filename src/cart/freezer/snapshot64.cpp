// Snapshot 64: 4 KiB of ROM, seen twice in each 8 KiB area, mapped in
// Ultimax mode by the freeze button and hidden by any store to I/O-2.
#include <cstring>
#include <vector>

#include "cart/core/gamecart_common.h"
#include "cart/freezer/smallfreezers.h"

namespace {

// Switches one ROM image in and out of the memory map. The freeze hook turns the mapping on, and a
// store to I/O-2 or a reset turns it off. Each of these sets rom_visible and the port mode
// together, so the two have to change as a pair. The flag hides nothing by itself: rom_read does
// not test it, and it serves the I/O peek and the snapshot.
constexpr int kId = 47;
constexpr uint32_t kRom = 0x1000;
constexpr const char *kSnapName = "CARTSNAP64";

uint8_t rom_visible = 0;

void io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    rom_visible = 0;
    cart_set_main_config(CMODE_RAM, CMODE_RAM, CMODE_WRITE);
}

uint8_t io2_read(uint16_t addr)
{
    (void)addr;
    return 0;
}

uint8_t io2_peek(uint16_t addr)
{
    (void)addr;
    return rom_visible;
}

io_source_t io2 = {"Snapshot 64", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io2_store,
                   io2_read, io2_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Snapshot 64", 1, 1, nullptr, &io2, kId};
CartPort port = {&entry, &io2};

uint8_t rom_read(uint16_t addr)
{
    // The mask drops the address bits above the 4 KiB image, so $8234 and $9234 both give offset
    // $234, and the ROMH hook can share this function.
    return cart_roml_banks[addr & (kRom - 1)];
}

void freeze(void)
{
    rom_visible = 1;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
}

}  // namespace

const cart_extra_hooks_t snapshot64_extra_hooks = {
    .roml_read = rom_read,
    .romh_read = rom_read,
    .freeze = freeze};

int snapshot64_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kRom) < 0 ? -1 : port.add();
}

int snapshot64_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_one_chip(fd, rawcart, kRom, true) < 0 ? -1 : port.add();
}

void snapshot64_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kRom);
    snapshot64_config_init();
}

void snapshot64_config_init(void)
{
    rom_visible = 0;
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
}

void snapshot64_detach(void)
{
    port.remove();
}

int snapshot64_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0, {rom_visible}, {{cart_roml_banks, kRom}});
}

int snapshot64_snapshot_read_module(snapshot_t *s)
{
    uint8_t visible = 0;
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRom)};
    int bad = cart_read_module(s, kSnapName, 0, 0, &visible, 1, bufs);
    // The flag and the ROM go into locals first, and port.add() runs once they are accepted. A
    // short module or a flag above 1 therefore leaves the current cartridge's state as it was.
    if (bad < 0 || visible > 1 || port.add() < 0) {
        return -1;
    }
    rom_visible = visible;
    memcpy(cart_roml_banks, bufs[0].data(), kRom);
    return 0;
}
