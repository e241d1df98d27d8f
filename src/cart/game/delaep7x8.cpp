// Dela EP7x8: an 8 KiB base ROM and seven EPROM banks. The highest 0 bit of
// the register at $DE00 selects the bank; $FF switches the cartridge off.
#include "cart/core/crt.h"
#include "cart/game/epromboards.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"

namespace {

// Decodes an inverted bank register for eight 8 KiB ROML banks. A store in $DE00-$DEFF is latched
// in reg, turned into a mode and a bank number, and handed to the main-slot helpers. An attach
// function fills rawcart and adds the port; delaep7x8_attach_setup then copies the image into
// cart_roml_banks and starts at bank 0. Snapshots carry reg and bank through kModule.
constexpr int kId = 25;
constexpr uint32_t kSize = 0x10000;
constexpr const char *kSnapName = "CARTDELAEP7X8";
uint8_t reg = 0xfe;
int bank;

void delaep7x8_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    reg = value;
    uint8_t mode = value == 0xff ? CMODE_RAM : CMODE_8KGAME;
    cart_set_main_config(mode, mode, CMODE_WRITE);
    // With $FF the old bank number is kept, so the dump still shows the last bank while the status
    // reads Disabled.
    if (value != 0xff) {
        // The scan runs from bit 7 down to the first clear bit: $7F gives 7, $BF gives 6, $FE
        // gives 0. Bit 0 needs no test, because $FF was excluded and the clear bit must then be
        // bit 0.
        int b = 7;
        while (b > 0 && (value & (1 << b))) {
            b--;
        }
        bank = b;
        cart_set_main_roml_bank(bank);
    }
}

uint8_t delaep7x8_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int delaep7x8_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return delaep7x8_dump();
}

io_source_t device = {"Dela EP7x8", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      delaep7x8_io1_store, nullptr, delaep7x8_io1_peek, delaep7x8_io1_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Dela EP7x8", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};
const CartRegBankModule kModule = {kSnapName, 1, kSize, 7};

}  // namespace

int delaep7x8_dump(void)
{
    monitor_out("Currently active EPROM bank: %d, cart status: %s\n", bank,
                reg == 0xff ? "Disabled" : "Enabled");
    return 0;
}

int delaep7x8_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw_8k_steps(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int delaep7x8_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_8k_banks(fd, rawcart, kSize, 7) < 0 ? -1 : port.add();
}

void delaep7x8_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    delaep7x8_config_init();
}

void delaep7x8_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    cart_set_main_roml_bank(0);
}

void delaep7x8_detach(void)
{
    port.remove();
}

int delaep7x8_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, reg, bank);
}

int delaep7x8_snapshot_read_module(snapshot_t *s)
{
    // The port is added only once the module has been read, so a bad snapshot registers nothing.
    return kModule.read(s, &reg, &bank) < 0 ? -1 : port.add();
}
