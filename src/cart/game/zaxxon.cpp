// Zaxxon: 8 KiB (or 4 KiB, mirrored) at $8000 and two 8 KiB banks at $A000;
// a read of $8000-$8FFF selects ROMH bank 0, a read of $9000-$9FFF bank 1.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/ultimaxcarts.h"

namespace {

// The 8 KiB ROML image is read through a function that also switches the ROMH bank, so the
// cartridge needs no I/O register. Both attach functions bring the raw buffer to one layout, ROML
// at 0 and the two ROMH banks at $2000 and $4000, which the attach setup relies on when it copies
// them out. The snapshot holds just the two ROM images.
constexpr int kId = 18;
export_t entry = {"Zaxxon", 1, 1, nullptr, nullptr, kId};
// With no I/O device, add() and remove() deal with the export entry alone.
CartPort port = {&entry, nullptr};

}  // namespace

int zaxxon_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, 0x6000) == 0) {
        return port.add();
    }
    // The smaller image is loaded $1000 into the buffer, so its ROMH banks land at $2000 as in the
    // full image. Its 4 KiB of ROML then sits at $1000 and is copied down to fill the lower half.
    if (cart_load_raw(filename, rawcart + 0x1000, 0x5000) == 0) {
        memcpy(rawcart, rawcart + 0x1000, 0x1000);
        return port.add();
    }
    return -1;
}

int zaxxon_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    if (crt_read_chip_header(&chip, fd) < 0 || chip.start != 0x8000
        || (chip.size != 0x2000 && chip.size != 0x1000) || crt_read_chip(rawcart, 0, &chip, fd) < 0) {
        return -1;
    }
    // The mirror must be made before the loop, which reuses chip for the ROMH headers.
    if (chip.size == 0x1000) {
        memcpy(rawcart + 0x1000, rawcart, 0x1000);
    }
    for (int i = 0; i < 2; i++) {
        // Bank 0 goes to $2000 and bank 1 to $4000; the bank limit keeps the write inside the
        // $6000 byte layout.
        if (crt_read_chip_header(&chip, fd) < 0 || chip.start != 0xa000 || chip.size != 0x2000
            || chip.bank > 1 || crt_read_chip(rawcart, 0x2000 + chip.bank * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
    }
    return port.add();
}

void zaxxon_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 0x2000);
    memcpy(cart_romh_banks, rawcart + 0x2000, 0x4000);
    zaxxon_config_init();
}

void zaxxon_config_init(void)
{
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
}

void zaxxon_detach(void)
{
    port.remove();
}

uint8_t zaxxon_roml_read(uint16_t addr)
{
    // Address bit 12 decides: a read of $9123 selects bank 1 and returns the ROML byte at offset
    // $1123.
    cart_romh_bank = (addr & 0x1000) ? 1 : 0;
    return cart_roml_banks[addr & 0x1fff];
}

int zaxxon_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTZAXXON", 0, 0, {},
                             {{cart_roml_banks, 0x2000}, {cart_romh_banks, 0x4000}});
}

int zaxxon_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTZAXXON", 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(0x2000),
                                           std::vector<uint8_t>(0x4000)};
    // There are no register bytes, so the count is 0 and the null pointer is not used.
    int bad = cart_read_module_fields(m, nullptr, 0, bufs);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), 0x2000);
    memcpy(cart_romh_banks, bufs[1].data(), 0x4000);
    return port.add();
}
