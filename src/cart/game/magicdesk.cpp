// The Magic Desk cartridge: 8 KiB banks at $8000; bits 0-6 of the register
// select the bank, bit 7 switches the cartridge off.
#include "cart/game/magicdesk.h"

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"

namespace {

// Maps up to 128 banks of 8 KiB through one register, with a mask that fits the bank number to the
// image size. The attach functions work out bank_mask, and apply_reg uses it for stores, the
// initial setup and snapshot loading. The mask must therefore be set before the register is
// applied. The ROM buffer and the snapshot hold a full 1 MiB whatever the image size.
constexpr int kId = 19;
constexpr uint32_t kMaxSize = 0x100000;
constexpr const char *kSnapName = "CARTMAGICD";

uint8_t reg;
uint8_t bank_mask = 3;

void apply_reg(uint8_t value)
{
    cart_apply_8k_bank_reg(&reg, value, bank_mask, 0x80);
}

void magicdesk_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    apply_reg(value);
}

uint8_t magicdesk_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int magicdesk_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return magicdesk_dump();
}

io_source_t device = {"Magic Desk", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      magicdesk_io1_store, nullptr, magicdesk_io1_peek, magicdesk_io1_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t export_res = {"Magic Desk", 0, 1, &device, nullptr, kId};
CartPort port = {&export_res, &device};

}  // namespace

int magicdesk_dump(void)
{
    return cart_dump_bank_reg(reg, bank_mask, 0x80);
}

int magicdesk_bin_attach(const char *filename, uint8_t *rawcart)
{
    // The sizes run from largest to smallest; the smallest, 32 KiB, gives the default mask of 3.
    long size = cart_load_raw_sizes(filename, rawcart,
                                    {0x100000, 0x80000, 0x40000, 0x20000, 0x10000, 0x8000});
    if (size < 0) {
        return -1;
    }
    // Bank count less one: 0x100000 gives 127 and 0x8000 gives 3. As the sizes are powers of two,
    // the mask is a run of low bits and never reaches bit 7, the off switch.
    bank_mask = (uint8_t)(size / 0x2000 - 1);
    return port.add();
}

int magicdesk_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int highest = cart_crt_read_banks(fd, rawcart, 128, 0x2000, true);
    if (highest < 0) {
        return -1;
    }
    bank_mask = cart_bank_mask_covering(highest, 3);
    return port.add();
}

void magicdesk_attach_setup(const uint8_t *rawcart)
{
    // The copy is 1 MiB for small images too, so rawcart must be at least that large.
    memcpy(cart_roml_banks, rawcart, kMaxSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void magicdesk_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    apply_reg(0);
}

void magicdesk_detach(void)
{
    port.remove();
}

int magicdesk_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 2, {reg, bank_mask}, {{cart_roml_banks, kMaxSize}});
}

int magicdesk_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 2, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kMaxSize)};
    int bad = cart_read_module_fields(m, b, 2, rom);
    snapshot_module_close(m);
    // Both checks come before the first copy, so a rejected module leaves ROM, mask and register
    // as they were.
    if (bad < 0 || !cart_bank_mask_valid(b[1])) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kMaxSize);
    bank_mask = b[1];
    if (port.add() < 0) {
        return -1;
    }
    // The saved register is applied after its mask is restored; under the old mask it could select
    // another bank.
    apply_reg(b[0]);
    return 0;
}
