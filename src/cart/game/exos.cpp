// EXOS: an 8 KiB replacement KERNAL. The cartridge runs in Ultimax mode for
// the CPU only; everything but $E000-$FFFF is the machine's own map.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/ultimaxcarts.h"

namespace {

// Places an 8 KiB image in the ROMH buffer and selects Ultimax for the second of the two modes
// only, with RAM for the first. There is no register and no banking, so a snapshot consists of the
// ROM alone.
constexpr int kId = 44;
export_t entry = {"EXOS", 1, 0, nullptr, nullptr, kId};
CartPort port = {&entry, nullptr};

}  // namespace

int exos_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x2000) < 0 ? -1 : port.add();
}

int exos_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    // The chip must be exactly 8 KiB and goes to offset 0 of rawcart; its load address is not
    // checked.
    if (crt_read_chip_header(&chip, fd) < 0 || chip.size != 0x2000
        || crt_read_chip(rawcart, 0, &chip, fd) < 0) {
        return -1;
    }
    return port.add();
}

void exos_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_romh_banks, rawcart, 0x2000);
    exos_config_init();
}

void exos_config_init(void)
{
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, 0);
}

void exos_detach(void)
{
    port.remove();
}

uint8_t exos_romh_peek(uint16_t addr)
{
    // The mask turns a KERNAL address into a buffer offset: $E000 gives 0 and $FFFC gives 0x1FFC.
    return cart_romh_banks[addr & 0x1fff];
}

int exos_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTEXOS", 0, 0, {}, {{cart_romh_banks, 0x2000}});
}

int exos_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTEXOS", 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(0x2000)};
    // The null pointer goes with a count of 0, as the module has no register bytes before the ROM.
    int bad = cart_read_module_fields(m, nullptr, 0, rom);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    memcpy(cart_romh_banks, rom[0].data(), 0x2000);
    return port.add();
}
