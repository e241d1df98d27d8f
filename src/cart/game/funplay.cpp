// The Fun Play (Power Play) cartridge: 16 banks of 8 KiB at $8000. The bank
// number's bits are stored out of order in the register and in the .crt bank
// fields; the register value $86 switches the cartridge off.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/gamecarts.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"

namespace {

// Selects one of sixteen 8 KiB banks from a register whose bank bits are shuffled. The same
// unscramble function serves register stores and .crt bank fields, so the buffer is in plain bank
// order and cart_roml_bank indexes it directly. Unlike a mode change through cart_set_main_config,
// a store edits cart_main_lines itself and then passes the lines on. Snapshots keep both the raw
// register and the decoded bank.
constexpr int kId = 7;
constexpr uint32_t kSize = 0x20000;
uint8_t reg;
uint8_t bank;

uint8_t unscramble(unsigned int b)
{
    // Bit 0 moves to bit 3 and bits 3-5 move to bits 0-2: $08 gives 1, $01 gives 8 and $39 gives
    // 15. The result cannot exceed 15, so it stays within the 128 KiB image.
    return (uint8_t)(((b << 3) & 8) | ((b >> 3) & 7));
}

void funplay_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    reg = value;
    bank = unscramble(value);
    cart_roml_bank = bank;
    // Mask $C6 covers bits 1, 2, 6 and 7, exactly those unscramble ignores. The test is thus
    // independent of the bank bits, and $BE switches off just as $86 does.
    if ((value & 0xc6) == 0x86) {
        cart_main_lines.exrom = 0;
        cart_main_lines.game = 0;
    } else if ((value & 0xc6) != 0) {
        // The bank has already changed here, but exrom and game keep their earlier levels.
        log_warning(LOG_DEFAULT, "FUNPLAY: unknown register value\n");
    } else {
        cart_main_lines.exrom = 1;
        cart_main_lines.game = 0;
    }
    cart_main_lines.ultimax_phi1 = 0;
    cart_main_lines.ultimax_phi2 = 0;
    cart_set_main_lines(cart_main_lines.exrom, cart_main_lines.game);
}

uint8_t funplay_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int funplay_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return funplay_dump();
}

io_source_t device = {"Fun Play", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      funplay_io1_store, nullptr, funplay_io1_peek, funplay_io1_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Fun Play", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

}  // namespace

int funplay_dump(void)
{
    monitor_out("Bank: %d\n", bank);
    return 0;
}

int funplay_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int funplay_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    int count = 0;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // A bank field of 8 decodes to 1 and lands at 0x2000, while a field of 1 lands at 0x10000.
        // A repeated bank overwrites the earlier one.
        if (chip.start != 0x8000 || chip.size != 0x2000
            || crt_read_chip(rawcart, unscramble(chip.bank) * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
        count++;
    }
    // The loop ends when no further header can be read, so a file without chips has to be caught
    // by the count.
    return count == 0 ? -1 : port.add();
}

void funplay_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void funplay_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    reg = 0;
    bank = 0;
    cart_roml_bank = 0;
    cart_main_lines.ultimax_phi1 = 0;
    cart_main_lines.ultimax_phi2 = 0;
    cart_set_main_lines(1, 0);
}

void funplay_detach(void)
{
    port.remove();
}

int funplay_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTFUNPLAY", 1, 1, {reg, bank}, {{cart_roml_banks, kSize}});
}

int funplay_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, "CARTFUNPLAY", 1, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    // Version 1.0 has no register byte; older ones are not read.
    if (major < 1) {
        snapshot_module_close(m);
        snapshot_set_error(SNAPSHOT_MODULE_INCOMPATIBLE);
        return -1;
    }
    bool with_reg = minor >= 1 || major > 1;
    uint8_t b[2] = {0, 0};
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(kSize)};
    // Version 1.0 stores only the bank, which is read straight into b[1]; b[0] stays 0 and becomes
    // the register value.
    int bad = with_reg ? cart_read_module_fields(m, b, 2, rom)
                       : cart_read_module_fields(m, b + 1, 1, rom);
    snapshot_module_close(m);
    if (bad < 0 || b[1] > 15) {
        return -1;
    }
    memcpy(cart_roml_banks, rom[0].data(), kSize);
    reg = b[0];
    bank = b[1];
    return port.add();
}
