// Diashow-Maker: 8 KiB of ROM at $8000 in 8k game mode. A read or store of
// $DE00 switches it off; the freeze button only brings it back and lets the
// NMI through to the KERNAL, which starts the ROM through its CBM80 vector.
#include <cstring>
#include <vector>

#include "cart/core/gamecart_common.h"
#include "cart/freezer/smallfreezers.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 52;
constexpr uint32_t kRom = 0x2000;
constexpr const char *kSnapName = "CARTDSM";

uint8_t rom_on = 1;

void switch_off(uint16_t addr)
{
    if ((addr & 0xff) == 0) {
        rom_on = 0;
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    }
}

void io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    switch_off(addr);
}

uint8_t io1_read(uint16_t addr)
{
    switch_off(addr);
    return 0;
}

uint8_t io1_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

int io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    monitor_out("ROM at $8000-$9FFF: %s\n", rom_on ? "enabled" : "disabled");
    return 0;
}

// Reads switch and leave the open bus: the answered flag stays clear.
io_source_t io1 = {"Diashow-Maker", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io1_store,
                   io1_read, io1_peek, io1_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Diashow-Maker", 1, 1, &io1, nullptr, kId};
CartPort port = {&entry, &io1};

void freeze(void)
{
    rom_on = 1;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, CMODE_RELEASE_FREEZE);
}

}  // namespace

const cart_extra_hooks_t diashowmaker_extra_hooks = {
    .freeze = freeze};

int diashowmaker_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kRom) < 0 ? -1 : port.add();
}

int diashowmaker_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_one_chip(fd, rawcart, kRom, true) < 0 ? -1 : port.add();
}

void diashowmaker_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kRom);
    diashowmaker_config_init();
}

void diashowmaker_config_init(void)
{
    rom_on = 1;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void diashowmaker_detach(void)
{
    port.remove();
}

int diashowmaker_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {rom_on}, {{cart_roml_banks, kRom}});
}

// Version 0.0 has no flag (the ROM counts as off).
int diashowmaker_snapshot_read_module(snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    uint8_t flag = 0;
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRom)};
    int bad = cart_read_module_fields(m, &flag, minor >= 1 ? 1 : 0, bufs);
    snapshot_module_close(m);
    if (bad < 0 || flag > 1 || port.add() < 0) {
        return -1;
    }
    rom_on = flag;
    memcpy(cart_roml_banks, bufs[0].data(), kRom);
    return 0;
}
