// Partner 64: 8 KiB at $8000, 8 KiB at $E000 and 8 KiB of RAM at $A000 in
// Ultimax mode; its register at $DE00-$DEFF switches the cartridge off ($00,
// $F0) and back into Ultimax ($F1, $FF), and reads show the last page of ROML.
#include <cstdio>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/ultimaxcarts.h"
#include "framework/machine/ram.h"
#include "monitor/monitor.h"

namespace {

// Runs a 16 KiB image as two ROM halves in Ultimax mode, with 8 KiB of export RAM at $A000.
// Attaching loads and registers the image, then partner64_attach_setup splits it and applies the
// starting mode, which a freeze restores as well. Stores to the I/O page change the mode by their
// address, while reads of that page come from ROML.
constexpr int kId = 78;
constexpr uint32_t kRam = 0x2000;

void partner64_io1_store(uint16_t addr, uint8_t value)
{
    // The low address byte is the command; the value stored is merely logged for an address that
    // is not decoded.
    unsigned int a = addr & 0xff;
    switch (a) {
        case 0x00:
        case 0xf0:
            cart_set_main_config(CMODE_RAM, CMODE_RAM, CMODE_WRITE);
            break;
        case 0xf1:
            cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_WRITE);
            break;
        case 0xff:
            // Maps the same as $F1 and also releases the freeze.
            cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, CMODE_WRITE | CMODE_RELEASE_FREEZE);
            break;
        default:
            printf("partner64_io1_store %04x %02x\n", a, value);
            fflush(stdout);
            break;
    }
}

uint8_t partner64_io1_read(uint16_t addr)
{
    // $DE12 returns ROML offset 0x1e12. The read has no side effects, which lets the device use it
    // for peeks too.
    return cart_roml_banks[0x1e00 + (addr & 0xff)];
}

int partner64_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return 0;
}

// The register answers reads (its answered flag is set for good).
io_source_t device = {"Partner 64", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 1,
                      partner64_io1_store, partner64_io1_read, partner64_io1_read,
                      partner64_io1_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Partner 64", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};
const CartRomRamModule kModule = {"CARTPARTNER64", 0x2000, kRam};

}  // namespace

int partner64_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x4000) < 0 ? -1 : port.add();
}

int partner64_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_roml_romh(fd, rawcart, true) < 0 ? -1 : port.add();
}

void partner64_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 1);
    partner64_config_init();
}

void partner64_config_init(void)
{
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, 0);
}

void partner64_freeze(void)
{
    // Freezing goes back to the starting Ultimax mapping, so the cartridge is visible even if a
    // store had switched it off.
    partner64_config_init();
}

void partner64_detach(void)
{
    port.remove();
}

void partner64_powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

uint8_t partner64_a000_read(uint16_t addr)
{
    // kRam must be a power of two for this mask: $A000 gives index 0 and $BFFF gives 0x1fff.
    return cart_export_ram[addr & (kRam - 1)];
}

void partner64_a000_store(uint16_t addr, uint8_t value)
{
    cart_export_ram[addr & (kRam - 1)] = value;
}

int partner64_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, {});
}

int partner64_snapshot_read_module(snapshot_t *s)
{
    return kModule.read(s, nullptr, 0) < 0 ? -1 : port.add();
}
