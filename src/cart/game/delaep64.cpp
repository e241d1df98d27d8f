// Dela EP64: an 8 KiB base ROM and two 32 KiB EPROMs of four 8 KiB banks.
// Bits 0-1 of the register at $DE00 select base or EPROM, bits 4-5 the bank
// in it, bit 7 switches the cartridge off; a read latches the bus as a write.
#include "cart/core/crt.h"
#include "cart/game/epromboards.h"
#include "cart/core/gamecart_common.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

// Maps one of nine ROM banks at $8000: the base ROM as bank 0, the first EPROM as banks 1 to 4 and
// the second as 5 to 8. Stores and reads of I/O-1 both end in set_reg(), which derives mode and
// bank from one byte. The CRT loader lays the image out in the same order, so its offsets and the
// bank numbers here must change together.
constexpr int kId = 24;
constexpr uint32_t kSize = 0x12000;
constexpr const char *kSnapName = "CARTDELAEP64";
uint8_t reg;
int bank;

void set_reg(uint8_t value, unsigned int flags)
{
    reg = value;
    uint8_t mode = (value & 0x80) ? CMODE_RAM : CMODE_8KGAME;
    cart_set_main_config(mode, mode, flags);
    // The low bits choose the EPROM and bits 4-5 the bank in it: $22 gives 5 + 2 = bank 7. Values
    // 0 and 3 in the low bits both select the base ROM.
    switch (value & 3) {
        case 1:
            bank = 1 + ((value >> 4) & 3);
            break;
        case 2:
            bank = 5 + ((value >> 4) & 3);
            break;
        default:
            bank = 0;
            break;
    }
    cart_set_main_roml_bank(bank);
}

void delaep64_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    set_reg(value, CMODE_WRITE);
}

uint8_t delaep64_io1_read(uint16_t addr)
{
    (void)addr;
    // The byte the VIC-II has on the bus becomes the new register value, so a read can change the
    // bank or switch the cartridge off. The peek returns reg without this effect.
    set_reg(vicii_read_phi1(), 0);
    return 0;
}

uint8_t delaep64_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int delaep64_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return delaep64_dump();
}

io_source_t device = {"Dela EP64", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      delaep64_io1_store, delaep64_io1_read, delaep64_io1_peek,
                      delaep64_io1_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Dela EP64", 0, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};
const CartRegBankModule kModule = {kSnapName, 1, kSize, 8};

}  // namespace

int delaep64_dump(void)
{
    monitor_out("Currently selected EPROM bank: %d, cart status: %s\n", bank,
                (reg & 0x80) ? "Disabled" : "Enabled");
    return 0;
}

int delaep64_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw_8k_steps(filename, rawcart, kSize) < 0 ? -1 : port.add();
}

int delaep64_crt_attach(FILE *fd, uint8_t *rawcart)
{
    // Areas for which the file has no packet stay at $FF.
    memset(rawcart, 0xff, kSize);
    crt_chip_header_t chip;
    if (crt_read_chip_header(&chip, fd) < 0 || chip.size != 0x2000
        || crt_read_chip(rawcart, 0, &chip, fd) < 0) {
        return -1;
    }
    unsigned int size = 0;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // The first packet after the base ROM fixes the size for the rest, so 32 KiB and 8 KiB
        // packets cannot be mixed.
        if (size == 0) {
            size = chip.size;
        }
        bool ok = chip.size == size
                  && ((size == 0x8000 && (chip.bank == 1 || chip.bank == 2))
                      || (size == 0x2000 && chip.bank <= 8));
        if (!ok) {
            return -1;
        }
        // EPROM data starts after the 8 KiB base. A 32 KiB packet for bank 2 goes to $8000 + $2000
        // = $A000 and an 8 KiB one for bank 8 to $10000; both end at $12000, the image size. Bank
        // 0 is handled apart because subtracting 1 from it would give no valid offset.
        uint32_t offset = chip.bank == 0 ? 0 : (chip.bank - 1) * size + 0x2000;
        if (crt_read_chip(rawcart, offset, &chip, fd) < 0) {
            return -1;
        }
    }
    return port.add();
}

void delaep64_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kSize);
    delaep64_config_init();
}

void delaep64_config_init(void)
{
    // A reset clears the register too, so the peek and the dump agree with the base ROM being
    // mapped.
    reg = 0;
    bank = 0;
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    cart_set_main_roml_bank(0);
}

void delaep64_detach(void)
{
    port.remove();
}

int delaep64_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, reg, bank);
}

int delaep64_snapshot_read_module(snapshot_t *s)
{
    return kModule.read(s, &reg, &bank) < 0 ? -1 : port.add();
}
