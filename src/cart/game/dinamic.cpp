// The Dinamic cartridge: 16 banks of 8 KiB at $8000; a read of $DE00-$DE0F
// selects the bank of its address.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/gamecarts.h"
#include "monitor/monitor.h"

namespace {

// Switches banks on reads instead of writes: the address read in the I/O page is the bank number,
// and no store handler exists. The read handler sets both the ROML and ROMH bank and then applies
// the configuration. Images of exactly 128 KiB go from rawcart into cart_roml_banks, and a
// snapshot holds that ROM plus the bank byte.
constexpr int kId = 17;
constexpr uint32_t kSize = 0x20000;
uint8_t bank;

uint8_t dinamic_io1_read(uint16_t addr)
{
    // The handler compares the offset within the page, so a read of $DE05 arrives as 5 and picks
    // bank 5. Offsets from 16 up leave the bank alone.
    if (addr <= 15) {
        bank = (uint8_t)addr;
        cart_roml_bank = cart_romh_bank = bank;
        cart_apply_main_config();
    }
    return 0;
}

uint8_t dinamic_io1_peek(uint16_t addr)
{
    (void)addr;
    // A peek must not go through dinamic_io1_read, since looking at the register would then switch
    // the bank.
    return 0;
}

int dinamic_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return dinamic_dump();
}

io_source_t device = {"Dinamic", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0, nullptr,
                      dinamic_io1_read, dinamic_io1_peek, dinamic_io1_dump, kId, IO_PRIO_NORMAL,
                      0, IO_MIRROR_NONE};
export_t entry = {"Dinamic", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

int dinamic_dump(void)
{
    monitor_out("Bank: %d\n", bank);
    return 0;
}

int dinamic_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int dinamic_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_banks(fd, rawcart, 16, 0x2000, false) < 0 ? -1 : port.add();
}

void dinamic_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void dinamic_config_init(void)
{
    bank = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void dinamic_detach(void)
{
    port.remove();
}

int dinamic_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTDINAMIC", 0, 0, {bank}, {{cart_roml_banks, kSize}});
}

int dinamic_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTDINAMIC", 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[1];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kSize)};
    int bad = cart_read_module_fields(m, b, 1, rom);
    snapshot_module_close(m);
    // Sixteen banks of 0x2000 bytes fill kSize exactly, so a bank above 15 would index past the
    // image. The check comes before the copy, which leaves the live ROM and bank untouched on
    // failure.
    if (bad < 0 || b[0] > 15) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kSize);
    bank = b[0];
    return port.add();
}
