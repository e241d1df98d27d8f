// Magic Desk 16K: up to 128 banks of 16 KiB at $8000-$BFFF; bits 0-6 of the
// register at $DE00 select the bank, bit 7 switches the cartridge off.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/gamecarts.h"
#include "monitor/monitor.h"

namespace {

// Maps up to 128 banks of 16 KiB by keeping the lower and upper 8 KiB of each in separate ROML and
// ROMH buffers under the same bank number. apply_reg moves both bank numbers and both lines
// together, so the halves cannot drift apart. The attach functions set bank_mask from the image
// size, and cart_split_16k later distributes rawcart over the two buffers.
constexpr int kId = 85;
constexpr uint32_t kHalf = 0x100000;
uint8_t reg;
uint8_t bank_mask = 1;

void apply_reg(uint8_t value)
{
    // Bits outside the mask are dropped, except bit 7. With mask 7, storing $8A leaves $82 in reg,
    // selects bank 2 and switches the cartridge off.
    reg = value & (bank_mask | 0x80);
    cart_roml_bank = cart_romh_bank = value & bank_mask;
    // Both lines active give the 16 KiB mapping and both inactive remove the cartridge, so one
    // value serves for the two.
    uint8_t on = (value & 0x80) ? 0 : 1;
    cart_set_main_lines(on, on);
}

void magicdesk16_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    apply_reg(value);
}

uint8_t magicdesk16_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int magicdesk16_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return magicdesk16_dump();
}

io_source_t device = {"Magic Desk 16K", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      magicdesk16_io1_store, nullptr, magicdesk16_io1_peek, magicdesk16_io1_dump,
                      kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Magic Desk 16K", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

int magicdesk16_dump(void)
{
    return cart_dump_bank_reg(reg, bank_mask, 0x80);
}

int magicdesk16_bin_attach(const char *filename, uint8_t *rawcart)
{
    long size = cart_load_raw_sizes(
        filename, rawcart, {0x200000, 0x100000, 0x80000, 0x40000, 0x20000, 0x10000, 0x8000});
    if (size < 0) {
        return -1;
    }
    // Bank count less one, in 16 KiB units: 0x200000 gives 127 and 0x8000 gives 1.
    bank_mask = (uint8_t)(size / 0x4000 - 1);
    return port.add();
}

int magicdesk16_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int highest = cart_crt_read_banks(fd, rawcart, 128, 0x4000, true);
    if (highest < 0) {
        return -1;
    }
    bank_mask = cart_bank_mask_covering(highest, 1);
    return port.add();
}

void magicdesk16_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 128);
}

void magicdesk16_config_init(void)
{
    // The same state as apply_reg(0): bank 0 with both lines active.
    reg = 0;
    cart_roml_bank = cart_romh_bank = 0;
    cart_set_main_lines(1, 1);
}

void magicdesk16_detach(void)
{
    port.remove();
}

int magicdesk16_snapshot_write_module(snapshot_t *s)
{
    // ROML is written before ROMH, and the reader relies on that order for rom[0] and rom[1]. Each
    // half is 128 * 0x2000 = 0x100000 bytes.
    return cart_write_module(s, "CARTMD16", 0, 2, {reg, bank_mask},
                             {{cart_roml_banks, kHalf}, {cart_romh_banks, kHalf}});
}

int magicdesk16_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTMD16", 0, 2, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kHalf),
                                          std::vector<uint8_t>(kHalf)};
    int bad = cart_read_module_fields(m, b, 2, rom);
    snapshot_module_close(m);
    // Nothing live has been changed yet, so a bad module returns with the old ROM and mask in
    // place.
    if (bad < 0 || !cart_bank_mask_valid(b[1])) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kHalf);
    memcpy(cart_romh_banks, rom[1].data(), kHalf);
    bank_mask = b[1];
    if (port.add() < 0) {
        return -1;
    }
    // The mask has to be in place first, since apply_reg cuts both the register and the bank
    // number with it.
    apply_reg(b[0]);
    return 0;
}
