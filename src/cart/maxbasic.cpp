// MAX Basic: 8 KiB at $8000 and 8 KiB at $E000 in Ultimax mode, with 2 KiB
// of RAM at $0800 (the first 2 KiB of the export RAM).
#include "cart/crt.h"
#include "cart/gamecart_common.h"
#include "cart/ultimaxcarts.h"
#include "framework/ram.h"

namespace {

// Loads a 16 KiB image, splits it into the ROML and ROMH banks and serves a small RAM through the
// $0800 hooks. Both attach functions fill rawcart in the same layout, ROML half first, so
// maxbasic_attach_setup() need not know which one ran. The port is added last, after the data has
// loaded.
constexpr int kId = 61;
constexpr uint32_t kRam = 0x800;
export_t entry = {"MAX Basic", 0, 1, nullptr, nullptr, kId};
CartPort port = {&entry, nullptr};

}  // namespace

int maxbasic_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x4000) < 0 ? -1 : port.add();
}

int maxbasic_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    // The position in the file decides the place: the first chip goes to offset 0, the second to
    // 0x2000. Each must be exactly 8 KiB.
    for (uint32_t offset : {0u, 0x2000u}) {
        if (crt_read_chip_header(&chip, fd) < 0 || chip.size != 0x2000
            || crt_read_chip(rawcart, offset, &chip, fd) < 0) {
            return -1;
        }
    }
    return port.add();
}

void maxbasic_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 0x2000);
    memcpy(cart_romh_banks, rawcart + 0x2000, 0x2000);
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

uint8_t maxbasic_0800_read(uint16_t addr)
{
    // The mask turns the address into an index below 0x800: $0A34 gives 0x234.
    return cart_export_ram[addr & (kRam - 1)];
}

void maxbasic_0800_store(uint16_t addr, uint8_t value)
{
    cart_export_ram[addr & (kRam - 1)] = value;
}

void maxbasic_powerup(void)
{
    static const ram_init_param_t pattern = {255, 2, 1, 256, 255, 0, 0, 0};
    ram_init_with_pattern(cart_export_ram, kRam, &pattern);
}

int maxbasic_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(
        s, "CARTMAXBASIC", 0, 0, {},
        {{cart_roml_banks, 0x2000}, {cart_romh_banks, 0x2000}, {cart_export_ram, kRam}});
}

int maxbasic_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTMAXBASIC", 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    // Sizes and order must match the list in the snapshot writer. Reading into buffers keeps the
    // live banks untouched when the module turns out short.
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(0x2000),
                                           std::vector<uint8_t>(0x2000),
                                           std::vector<uint8_t>(kRam)};
    int bad = cart_read_module_fields(m, nullptr, 0, bufs);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), 0x2000);
    memcpy(cart_romh_banks, bufs[1].data(), 0x2000);
    memcpy(cart_export_ram, bufs[2].data(), kRam);
    return port.add();
}
