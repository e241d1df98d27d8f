// The Silverrock 128 cartridge: up to 33 banks of 8 KiB at $8000. The high
// nibble of the value written, rotated left by one, names a bank; the low
// address byte must be 0 or that bank for the choice to stand.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/gamecarts.h"
#include "monitor/monitor.h"

namespace {

// Stores to the I/O-1 page pick one 8 KiB ROML bank; the remaining functions load the image,
// register the cartridge and save its state. An attach function fills the raw buffer and then
// joins the port, and the attach setup copies that buffer into ROML and selects bank 0. The chosen
// bank and the raw value live in two variables shared by the store handler, the peek, the dump and
// the snapshot functions.
constexpr int kId = 55;
constexpr uint32_t kSize = 0x42000;
// The snapshot covers 32 banks of 8 KiB, the count kModule is given; the load size above has room
// for one more.
constexpr uint32_t kSaved = 0x40000;
constexpr const char *kSnapName = "CARTSILVERROCK128";
uint8_t reg;
int bank;

void silverrock_io1_store(uint16_t addr, uint8_t value)
{
    // A value of $90 has high nibble 9, which gives bank 3: a store to $DE00 or $DE03 selects bank
    // 3, a store to $DE05 falls back to bank 0.
    static const uint8_t rotated[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15};
    int n = rotated[value >> 4];
    unsigned int a = addr & 0xff;
    if (a == 0) {
        bank = n;
    } else if (a <= 15) {
        bank = (int)a == n ? (int)a : 0;
    } else {
        bank = 0;
    }
    cart_roml_bank = bank;
    reg = value;
}

uint8_t silverrock_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int silverrock_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return silverrock_dump();
}

io_source_t device = {"Silverrock 128KiB Cartridge", IO_DETACH_CART, nullptr, 0xde00, 0xdeff,
                      0xff, 0, silverrock_io1_store, nullptr, silverrock_io1_peek,
                      silverrock_io1_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Silverrock 128KiB Cartridge", 1, 0, &device, nullptr, kId};
CartPort port = {&entry, &device};
const CartRegBankModule kModule = {kSnapName, 1, kSaved, 32};

}  // namespace

int silverrock_dump(void)
{
    monitor_out("Currently selected EPROM bank: %d, cart status: %s\n", bank,
                (reg & 0x80) ? "Disabled" : "Enabled");
    return 0;
}

int silverrock_bin_attach(const char *filename, uint8_t *rawcart)
{
    // The port is joined only after the image has loaded, so a failed load leaves no export entry
    // behind.
    return cart_load_raw_8k_steps(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int silverrock_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_8k_banks(fd, rawcart, kSize, 32) < 0 ? -1 : port.add();
}

void silverrock_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    silverrock_config_init();
}

void silverrock_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    cart_roml_bank = 0;
}

void silverrock_detach(void)
{
    port.remove();
}

int silverrock_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, reg, bank);
}

int silverrock_snapshot_read_module(snapshot_t *s)
{
    return kModule.read(s, &reg, &bank) < 0 ? -1 : port.add();
}
