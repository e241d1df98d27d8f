// The Drean cartridge: four 8 KiB banks at $8000; bits 0-1 of the register at
// $DF00 select the bank, bit 5 switches the cartridge off.
#include "cart/game/drean.h"

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"

namespace {

// Maps one of four 8 KiB banks through a register in the $DF00 page. Stores, the initial setup and
// snapshot loading all pass through apply_reg, which keeps reg, the selected bank and the on/off
// state in step. The attach functions fill rawcart and set the mask before adding the port;
// drean_attach_setup later copies the full 32 KiB into cart_roml_banks.
constexpr int kId = 74;
constexpr uint32_t kMaxSize = 0x8000;
constexpr const char *kSnapName = "CARTDREAN";

uint8_t reg;
// The mask is the bank count less one: 0x8000 / 0x2000 is 4 banks, hence 3.
uint8_t bank_mask = 3;

void apply_reg(uint8_t value)
{
    cart_apply_8k_bank_reg(&reg, value, bank_mask, 0x20);
}

void drean_io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    apply_reg(value);
}

uint8_t drean_io2_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int drean_io2_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return drean_dump();
}

io_source_t device = {"Drean", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      drean_io2_store, nullptr, drean_io2_peek, drean_io2_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t export_res = {"Drean", 0, 1, nullptr, &device, kId};
CartPort port = {&export_res, &device};

}  // namespace

int drean_dump(void)
{
    return cart_dump_bank_reg(reg, bank_mask, 0x20);
}

int drean_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kMaxSize) < 0) {
        return -1;
    }
    bank_mask = 3;
    return port.add();
}

int drean_crt_attach(FILE *fd, uint8_t *rawcart)
{
    int highest = cart_crt_read_banks(fd, rawcart, 4, 0x2000, true);
    // The highest bank is tested only for failure; the mask stays 3 even when the file holds fewer
    // banks.
    if (highest < 0) {
        return -1;
    }
    bank_mask = 3;
    return port.add();
}

void drean_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kMaxSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void drean_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    // Register value 0 selects bank 0 with bit 5 clear, so the cartridge starts switched on.
    apply_reg(0);
}

void drean_detach(void)
{
    port.remove();
}

int drean_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, kSnapName, 0, 1, {reg, bank_mask}, {{cart_roml_banks, kMaxSize}});
}

int drean_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kMaxSize)};
    int bad = cart_read_module_fields(m, b, 2, rom);
    snapshot_module_close(m);
    // Both attach functions set a mask of 3, so a module with another mask is refused before live
    // state changes.
    if (bad < 0 || b[1] != 3) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kMaxSize);
    bank_mask = b[1];
    if (port.add() < 0) {
        return -1;
    }
    // This comes last because apply_reg uses bank_mask, which must already hold the restored
    // value.
    apply_reg(b[0]);
    return 0;
}
