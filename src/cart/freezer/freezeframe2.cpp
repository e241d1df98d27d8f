// Freeze Frame MK2: 16 KiB of ROM, the first half for ROML, the second for
// ROMH. A freeze maps the second half at $8000 in Ultimax mode and leaves a
// freeze pending; the next read of I/O-1 returns to 8k game (the second
// half still at $8000), any later one switches the cartridge off. A read of
// I/O-2 selects 16k game with the second half at $8000.
#include <cstring>
#include <vector>

#include "cart/core/crt.h"
#include "cart/freezer/freezers.h"
#include "cart/core/gamecart_common.h"

namespace {

// Runs a two-part ROM whose visible half at $8000 is chosen by half_select rather than by the
// mapping mode. The freeze hook and the I/O-2 read set that flag, the I/O-1 read leaves it alone,
// and roml_read consults it on each ROML access. freeze_pending lets a single I/O-1 read behave
// differently after a freeze. The loaders fill a raw image and register the port; the set-up
// function afterwards splits the image into the two live buffers.
constexpr int kId = 77;
constexpr uint32_t kHalf = 0x2000;
constexpr const char *kSnapName = "CARTFFMK2";

int half_select = 0;
int freeze_pending = 0;

uint8_t io1_read(uint16_t addr)
{
    (void)addr;
    // The pending flag is used up here: after a freeze the first read gives 8k game, the second
    // finds the flag clear and takes the other branch.
    if (freeze_pending) {
        cart_set_main_config(CMODE_RAM, CMODE_8KGAME, 0);
        freeze_pending = 0;
    } else {
        cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    }
    return 0;
}

uint8_t io2_read(uint16_t addr)
{
    (void)addr;
    // Stays set when the cartridge is later switched off; a reset brings the first half back.
    half_select = 1;
    cart_set_main_config(CMODE_RAM, CMODE_16KGAME, 0);
    return 0;
}

uint8_t io_peek(uint16_t addr)
{
    (void)addr;
    return 0;
}

void io_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
}

io_source_t io1 = {"Freeze Frame MK2", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, io_store,
                   io1_read, io_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_t io2 = {"Freeze Frame MK2", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0, io_store,
                   io2_read, io_peek, nullptr, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Freeze Frame MK2", 1, 1, &io1, &io2, kId};
CartPort2 port = {&entry, &io1, &io2};

uint8_t roml_read(uint16_t addr)
{
    // With half_select at 1, a read of $8123 takes byte $0123 of the ROMH buffer; with 0 it takes
    // the same offset of the ROML buffer.
    return (half_select ? cart_romh_banks : cart_roml_banks)[addr & 0x1fff];
}

void reset(void)
{
    half_select = 0;
    // A freeze left pending would otherwise make the first I/O-1 read after the reset keep the ROM
    // mapped instead of switching it off.
    freeze_pending = 0;
    cart_set_main_config(CMODE_RAM, CMODE_8KGAME, 0);
}

void freeze(void)
{
    // Set together with Ultimax mode, so the ROML reads that follow already come from the second
    // half.
    half_select = 1;
    freeze_pending = 1;
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_RELEASE_FREEZE);
}

}  // namespace

const cart_extra_hooks_t freezeframe2_extra_hooks = {
    .roml_read = roml_read,
    .reset = reset,
    .freeze = freeze};

int freezeframe2_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 2 * kHalf) < 0 ? -1 : port.add();
}

int freezeframe2_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    if (crt_read_chip_header(&chip, fd) != 0 || chip.size != 2 * kHalf || chip.start != 0x8000
        || chip.bank > 1 || crt_read_chip(rawcart, chip.bank * 2 * kHalf, &chip, fd) != 0) {
        return -1;
    }
    return port.add();
}

void freezeframe2_attach_setup(const uint8_t *rawcart)
{
    half_select = 0;
    memcpy(cart_roml_banks, rawcart, kHalf);
    // Image bytes $2000-$3FFF, the half that half_select = 1 shows at $8000.
    memcpy(cart_romh_banks, rawcart + kHalf, kHalf);
    cart_set_main_config(CMODE_RAM, CMODE_8KGAME, 0);
}

void freezeframe2_config_init(void)
{
    cart_set_main_config(CMODE_RAM, CMODE_8KGAME, 0);
}

void freezeframe2_detach(void)
{
    port.remove();
}

int freezeframe2_snapshot_write_module(snapshot_t *s)
{
    // The reader relies on this order: half_select, freeze_pending, then the ROML half and the
    // ROMH half.
    return cart_write_module(s, kSnapName, 0, 0, {(uint8_t)half_select, (uint8_t)freeze_pending},
                             {{cart_roml_banks, kHalf}, {cart_romh_banks, kHalf}});
}

int freezeframe2_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t flags[2] = {0, 0};
    std::vector<std::vector<uint8_t>> rom(2, std::vector<uint8_t>(kHalf));
    int bad = cart_read_module_fields(m, flags, 2, rom);
    snapshot_module_close(m);
    // Flags index nothing but must be 0 or 1; the port is added only once the whole module has
    // passed, and the live state changes only after that.
    if (bad < 0 || flags[0] > 1 || flags[1] > 1 || port.add() < 0) {
        return -1;
    }
    half_select = flags[0];
    freeze_pending = flags[1];
    memcpy(cart_roml_banks, rom[0].data(), kHalf);
    memcpy(cart_romh_banks, rom[1].data(), kHalf);
    return 0;
}
