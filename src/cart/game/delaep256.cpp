// Dela EP256: an 8 KiB base ROM and 32 EPROM banks of 8 KiB. The register at
// $DE00 selects the bank (bits 0-2 and, inverted, bits 4-5) and switches the
// cartridge off with bit 7.
#include "cart/core/crt.h"
#include "cart/game/epromboards.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

// Maps one of 33 ROM banks at $8000 through a register that is set by stores. Bank 0 is the base
// ROM, which a reset selects; the register formula yields 1 to 32, so the first store moves to an
// EPROM bank and the base returns with the next reset. The port mode and the bank are set by
// separate calls, and reg and bank are what the snapshot keeps.
constexpr int kId = 26;
constexpr uint32_t kSize = 0x42000;  // base and 32 banks
constexpr const char *kSnapName = "CARTDELAEP256";
// Version 0.2 saves all 33 banks; 0.1 saved only the first 32.
constexpr uint8_t kSnapMinor = 2;
uint8_t reg;
int bank;

void delaep256_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    reg = value;
    uint8_t mode = (value & 0x80) ? CMODE_RAM : CMODE_8KGAME;
    cart_set_main_config(mode, mode, CMODE_WRITE);
    // Bits 4-5 move down to bits 3-4 and are inverted, and the 1 added skips the base ROM. $30
    // gives bank 1, $37 gives bank 8 and $00 gives 24 + 1 = 25. The bank is updated even when bit
    // 7 switches the cartridge off.
    bank = (((value & 7) | ((value >> 1) & 0x18)) ^ 0x18) + 1;
    cart_set_main_roml_bank(bank);
}

uint8_t delaep256_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int delaep256_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return delaep256_dump();
}

io_source_t device = {"Dela EP256", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      delaep256_io1_store, nullptr, delaep256_io1_peek, delaep256_io1_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Dela EP256", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};
// 32 is the highest bank number the register can give, and $40000 is the length of the 32 banks
// held by a 0.1 module.
const CartRegBankModule kModule = {kSnapName, kSnapMinor, kSize, 32, 0x40000};

}  // namespace

int delaep256_dump(void)
{
    monitor_out("Currently selected EPROM bank: %d, cart status: %s\n", bank,
                (reg & 0x80) ? "Disabled" : "Enabled");
    return 0;
}

int delaep256_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw_8k_steps(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int delaep256_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_8k_banks(fd, rawcart, kSize, 32) < 0 ? -1 : port.add();
}

void delaep256_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    delaep256_config_init();
}

void delaep256_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    cart_set_main_roml_bank(0);
}

void delaep256_detach(void)
{
    port.remove();
}

int delaep256_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, reg, bank);
}

int delaep256_snapshot_read_module(snapshot_t *s)
{
    return kModule.read(s, &reg, &bank) < 0 ? -1 : port.add();
}
