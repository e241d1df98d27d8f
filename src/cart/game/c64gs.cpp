// The C64 Games System cartridge: 64 banks of 8 KiB at $8000; a write or a
// read of $DE00-$DE3F selects the bank of its address.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/gamecarts.h"
#include "monitor/monitor.h"

namespace {

// Selects an 8 KiB ROM bank from the address of an I/O-1 access, not from the data. Reads and
// stores both go through select(), which updates the core's bank and reapplies the port mode. The
// stored value is kept in reg, which the peek returns and the snapshot saves, and it has no
// influence on the mapping.
constexpr int kId = 15;
constexpr uint32_t kSize = 0x80000;
uint8_t reg;
uint8_t bank;

void select(uint16_t addr)
{
    // The low six address bits are the bank, so $DE05 and its mirror $DE45 both select bank 5.
    bank = addr & 0x3f;
    cart_roml_bank = bank;
    cart_apply_main_config();
}

void c64gs_io1_store(uint16_t addr, uint8_t value)
{
    reg = value;
    select(addr);
}

uint8_t c64gs_io1_read(uint16_t addr)
{
    // A CPU read switches the bank as a store does. Monitor code has to use the peek, which leaves
    // the bank alone.
    select(addr);
    return 0;
}

uint8_t c64gs_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int c64gs_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return c64gs_dump();
}

io_source_t device = {"C64 Games System", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0x3f, 0,
                      c64gs_io1_store, c64gs_io1_read, c64gs_io1_peek, c64gs_io1_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"C64 Games System", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

int c64gs_dump(void)
{
    monitor_out("Bank: %d\n", bank);
    return 0;
}

int c64gs_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int c64gs_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_banks(fd, rawcart, 64, 0x2000, false) < 0 ? -1 : port.add();
}

void c64gs_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void c64gs_config_init(void)
{
    // A reset returns to bank 0, along with the 8K game mode.
    reg = 0;
    bank = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void c64gs_detach(void)
{
    port.remove();
}

int c64gs_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTGS", 1, 1, {reg, bank}, {{cart_roml_banks, kSize}});
}

int c64gs_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTGS", 1, 1, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t b[2];
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kSize)};
    int bad = cart_read_module_fields(m, b, 2, rom);
    snapshot_module_close(m);
    // The image holds 64 banks, so a larger number would point past it. The check comes before any
    // live state is overwritten.
    if (bad < 0 || b[1] > 63) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kSize);
    reg = b[0];
    bank = b[1];
    return port.add();
}
