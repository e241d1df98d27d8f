// The Super Games cartridge: four 16 KiB banks; the register at $DF00 selects
// the bank (bits 0-1), switches the cartridge off (bit 2) and latches itself
// until the next reset (bit 3).
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/gamecarts.h"
#include "monitor/monitor.h"

namespace {

// One write to the I/O-2 page sets the bank, the on/off state and the latch together, and apply()
// carries them to the memory map. ROML and ROMH always move as a pair, since each 16 KiB bank is
// split into two 8 KiB halves at attach time. The four state variables are shared by the store
// handler, the dump, the configuration reset and the snapshot functions. Attaching loads the raw
// image first, then splits it, then puts the register in its starting state.
constexpr int kId = 8;
constexpr uint32_t kSize = 0x10000;
uint8_t reg;
uint8_t bank;
uint8_t enabled = 1;
uint8_t latched;

// Has to run after a change to bank or enabled, because the variables alone do not alter what the
// CPU sees. Both port lines get the same value, so they are either both on or both off.
void apply(void)
{
    cart_roml_bank = cart_romh_bank = bank;
    cart_set_main_lines(enabled, enabled);
}

void supergames_io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    // The test comes before the register is touched, so the write that sets the latch still takes
    // full effect and later ones change nothing, not even the peeked value.
    if (latched) {
        return;
    }
    reg = value;
    // For example $0E selects bank 2, switches the cartridge off and latches that state.
    bank = value & 3;
    enabled = (value & 4) ? 0 : 1;
    latched = (value & 8) ? 1 : 0;
    apply();
}

uint8_t supergames_io2_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int supergames_io2_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return supergames_dump();
}

io_source_t device = {"Super Games", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      supergames_io2_store, nullptr, supergames_io2_peek, supergames_io2_dump,
                      kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Super Games", 1, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

}  // namespace

int supergames_dump(void)
{
    monitor_out("Bank: %d (%s, %s)\n", bank, enabled ? "enabled" : "disabled",
                latched ? "latched" : "not latched");
    return 0;
}

int supergames_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int supergames_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_banks(fd, rawcart, 4, 0x4000, false) < 0 ? -1 : port.add();
}

void supergames_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 4);
    supergames_config_init();
}

void supergames_config_init(void)
{
    reg = 0;
    bank = 0;
    enabled = 1;
    // Apart from loading a snapshot, this is the one place that opens the latch again.
    latched = 0;
    cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
    apply();
}

void supergames_detach(void)
{
    port.remove();
}

int supergames_snapshot_write_module(snapshot_t *s)
{
    // The byte order is a file format: the reader indexes its array by these positions. Each ROM
    // half is four banks of 8 KiB, hence $8000.
    return cart_write_module(s, "CARTSUPERGAMES", 0, 2, {enabled, reg, bank, latched},
                             {{cart_roml_banks, 0x8000}, {cart_romh_banks, 0x8000}});
}

int supergames_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, "CARTSUPERGAMES", 0, 2, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // Before 0.2 the module holds the bank alone.
    bool full = !snapshot_version_is_smaller(major, minor, 0, 2);
    uint8_t b[4] = {0, 0, 0, 0};
    // The ROM goes into temporary buffers, so a short or invalid module leaves the running
    // cartridge's memory and registers as they were.
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(0x8000),
                                          std::vector<uint8_t>(0x8000)};
    // The single byte of an old module goes straight to b[2], the bank's place; register and latch
    // stay 0, and the cartridge is taken as enabled below.
    int bad = full ? cart_read_module_fields(m, b, 4, rom)
                   : cart_read_module_fields(m, b + 2, 1, rom);
    snapshot_module_close(m);
    if (!full) {
        b[0] = 1;
    }
    if (bad < 0 || b[0] > 1 || b[2] > 3 || b[3] > 1) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), 0x8000);
    memcpy(cart_romh_banks, rom[1].data(), 0x8000);
    enabled = b[0];
    reg = b[1];
    bank = b[2];
    latched = b[3];
    return port.add();
}
