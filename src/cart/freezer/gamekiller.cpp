// Game Killer: 8 KiB of ROM at $E000-$FFFF in Ultimax mode (it drives GAME
// only). The machine starts in the cartridge; the second store to I/O-1 or
// I/O-2 switches it off until the freeze button maps it again.
#include <cstring>
#include <vector>

#include "cart/core/gamecart_common.h"
#include "cart/freezer/smallfreezers.h"
#include "video/vicii/vicii.h"

namespace {

constexpr int kId = 42;
constexpr uint32_t kRom = 0x2000;
constexpr const char *kSnapName = "CARTGK";

// Stores seen since the last freeze or set-up; it stops counting at 255,
// far beyond the second store that matters.
uint8_t counter = 0;

void io_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    bool again = counter > 0;
    if (counter < 0xff) {
        counter++;
    }
    if (again) {
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    }
}

uint8_t io_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

// Stores only: reads show the open bus.
io_source_t io1 = {"Game Killer", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io_store,
                   nullptr, io_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {"Game Killer", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io_store,
                   nullptr, io_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Game Killer", 1, 0, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

int peek_mem(uint16_t addr, uint8_t *value)
{
    if (addr >= 0xe000 && counter < 2) {
        *value = cart_romh_banks[addr & 0x1fff];
        return 1;
    }
    return 0;
}

// No chip answers ROML: $8000-$9FFF in Ultimax mode is the open bus.
uint8_t roml_read(uint16_t addr)
{
    (void)addr;
    return vicii_read_phi1();
}

void freeze(void)
{
    counter = 0;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
}

}  // namespace

const cart_extra_hooks_t gamekiller_extra_hooks = {
    .roml_read = roml_read,
    .peek_mem = peek_mem,
    .freeze = freeze};

int gamekiller_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kRom) < 0 ? -1 : port.add();
}

int gamekiller_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_one_chip(fd, rawcart, kRom, true) < 0 ? -1 : port.add();
}

void gamekiller_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_romh_banks, rawcart, kRom);
    gamekiller_config_init();
}

void gamekiller_config_init(void)
{
    counter = 0;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
}

void gamekiller_detach(void)
{
    port.remove();
}

int gamekiller_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 0, {counter}, {{cart_romh_banks, kRom}});
}

int gamekiller_snapshot_read_module(snapshot_t *s)
{
    uint8_t count = 0;
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRom)};
    int bad = cart_read_module(s, kSnapName, 0, 0, &count, 1, bufs);
    if (bad < 0 || port.add() < 0) {
        return -1;
    }
    counter = count;
    memcpy(cart_romh_banks, bufs[0].data(), kRom);
    return 0;
}
