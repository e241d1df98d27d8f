// Easy Calc Result: 8 KiB at $8000 and two 8 KiB banks at $A000; a store to
// $DE00-$DEFF selects the $A000 bank by bit 0 of the address.
#include "cart/utility/bankcarts.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 59;
int bank;

void easycalc_io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    // Only the address counts: $DE01 selects bank 1, $DE02 bank 0 again. The ROM at $8000 stays as
    // it is.
    bank = addr & 1;
    cart_set_main_romh_bank(bank);
}

io_source_t device = {"Easy Calc Result", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      easycalc_io1_store, nullptr, nullptr, bankcart_io_dump<easycalc_dump>, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Easy Calc Result", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

int easycalc_dump(void)
{
    monitor_out("Bank: %d", bank);
    return 0;
}

int easycalc_bin_attach(const char *filename, uint8_t *rawcart)
{
    // 0x6000 bytes are three 8 KiB pieces in the order the .crt reader also builds: the $8000 ROM,
    // then $A000 banks 0 and 1.
    return cart_load_raw(filename, rawcart, 0x6000) < 0 ? -1 : port.add();
}

// The $8000 packet first, then the two $A000 banks.
int easycalc_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    for (int n = 0; n < 3; n++) {
        if (crt_read_chip_header(&chip, fd) < 0 || chip.size != 0x2000) {
            return -1;
        }
        bool fits = n == 0 ? chip.start == 0x8000 : (chip.start == 0xa000 && chip.bank <= 1);
        // Bank 0 lands at 0x2000 and bank 1 at 0x4000, so the two $A000 packets may come in either
        // order. The offset is used only after the fits test has limited the bank to 0 or 1.
        uint32_t offset = n == 0 ? 0 : 0x2000 + chip.bank * 0x2000u;
        if (!fits || crt_read_chip(rawcart, offset, &chip, fd) < 0) {
            return -1;
        }
    }
    return port.add();
}

void easycalc_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 0x2000);
    // Both $A000 banks are copied at once, so a later register store only has to change the bank
    // number.
    memcpy(cart_romh_banks, rawcart + 0x2000, 0x4000);
    easycalc_config_init();
}

void easycalc_config_init(void)
{
    bank = 0;
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void easycalc_detach(void)
{
    port.remove();
}

int easycalc_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTEASYCALC", 0, 0, {},
                             {{cart_roml_banks, 0x2000}, {cart_romh_banks, 0x4000}});
}

int easycalc_snapshot_read_module(snapshot_t *s)
{
    BankModuleReader r;
    bool ok = r.open(s, "CARTEASYCALC", 0, 0) && r.image(cart_roml_banks, 0x2000)
              && r.image(cart_romh_banks, 0x4000);
    // The port entry is added only after the whole module has been read, so a bad snapshot does
    // not register the device.
    return r.finish(ok) < 0 ? -1 : port.add();
}
