// MAX Basic: 8 KiB at $8000 and 8 KiB at $E000 in Ultimax mode, with 2 KiB
// of RAM at $0800 (the first 2 KiB of the export RAM).
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/ultimaxcarts.h"
#include "framework/machine/ram.h"

namespace {

// Maps a 16 KiB image as two 8 KiB halves in Ultimax mode and backs $0800-$0FFF with export RAM.
// Both attach paths fill rawcart and then register the export; maxbasic_attach_setup later splits
// that buffer into the ROM arrays and sets the mode. There is no I/O device, so nothing here
// changes the mapping afterwards.
constexpr int kId = 61;
constexpr uint32_t kRam = 0x800;
export_t entry = {"MAX Basic", 0, 1, nullptr, nullptr, kId};
CartPort port = {&entry, nullptr};
const CartRomRamModule kModule = {"CARTMAXBASIC", 0x2000, kRam};

}  // namespace

int maxbasic_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x4000) < 0 ? -1 : port.add();
}

int maxbasic_crt_attach(FILE *fd, uint8_t *rawcart)
{
    return cart_crt_read_roml_romh(fd, rawcart, false) < 0 ? -1 : port.add();
}

void maxbasic_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 1);
    maxbasic_config_init();
}

void maxbasic_config_init(void)
{
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
}

void maxbasic_detach(void)
{
    port.remove();
}

// kRam must stay a power of two, because kRam - 1 serves as the address mask: $0800 gives index 0
// and $0FFF gives 0x7ff.
uint8_t maxbasic_0800_read(uint16_t addr)
{
    return cart_export_ram[addr & (kRam - 1)];
}

void maxbasic_0800_store(uint16_t addr, uint8_t value)
{
    cart_export_ram[addr & (kRam - 1)] = value;
}

void maxbasic_powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

int maxbasic_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, {});
}

int maxbasic_snapshot_read_module(snapshot_t *s)
{
    return kModule.read(s, nullptr, 0) < 0 ? -1 : port.add();
}
