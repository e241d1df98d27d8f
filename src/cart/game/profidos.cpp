// Profi-DOS: its ROM sits in ROMH bank 0 and a decode table, one byte per
// address of $E000-$FFFF, in ROMH bank 1. A read whose table byte has bit 0
// clear marks the clock; one with bit 1 clear at most 4 cycles later switches
// the ROM on. Any access to $DF00-$DFFF and a reset switch it off.
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/ultimaxcarts.h"
#include "monitor/monitor.h"

namespace {

constexpr int kId = 84;
uint8_t enabled;
uint64_t mark_clock;

void profidos_io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    (void)value;
    enabled = 0;
}

uint8_t profidos_io2_read(uint16_t addr)
{
    (void)addr;
    enabled = 0;
    return 0;
}

int profidos_io2_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return profidos_dump();
}

io_source_t device = {"Profi-DOS", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      profidos_io2_store, profidos_io2_read, profidos_io2_read,
                      profidos_io2_dump, kId, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Profi-DOS", 0, 1, nullptr, &device, kId};
CartPort port = {&entry, &device};

}  // namespace

int profidos_dump(void)
{
    monitor_out("enabled: %s\n", enabled ? "yes" : "no");
    return 0;
}

int profidos_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x4000) < 0 ? -1 : port.add();
}

int profidos_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    for (int i = 0; i < 2; i++) {
        if (crt_read_chip_header(&chip, fd) < 0 || chip.bank > 2 || chip.size != 0x2000
            || crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
    }
    // A third packet that is itself good is one too many; anything else
    // behind the two is ignored.
    static uint8_t scratch[0x8000];
    if (crt_read_chip_header(&chip, fd) == 0 && chip.bank <= 2 && chip.size == 0x2000
        && crt_read_chip(scratch, 0, &chip, fd) == 0) {
        return -1;
    }
    return port.add();
}

void profidos_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_romh_banks, rawcart, 0x4000);
    profidos_config_init();
}

void profidos_config_init(void)
{
    cart_set_main_config(CMODE_RAM, CMODE_ULTIMAX, 0);
}

void profidos_reset(void)
{
    enabled = 0;
    profidos_config_init();
}

void profidos_detach(void)
{
    port.remove();
}

uint8_t profidos_romh_read(uint16_t addr)
{
    uint8_t t = cart_romh_banks[0x2000 + (addr & 0x1fff)];
    if (!(t & 1)) {
        mark_clock = maincpu_clock;
    }
    if (!(t & 2) && maincpu_clock - mark_clock <= 4) {
        enabled = 1;
    }
    return enabled ? cart_romh_banks[addr & 0x1fff] : mem_read_without_cart(addr);
}

uint8_t profidos_peek(uint16_t addr)
{
    return cart_romh_banks[addr & 0x1fff];
}

int profidos_snapshot_write_module(snapshot_t *s)
{
    return cart_write_module(s, "CARTPROFIDOS", 0, 0, {}, {{cart_romh_banks, 0x4000}});
}

int profidos_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, "CARTPROFIDOS", 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    std::vector<std::vector<uint8_t>> rom{std::vector<uint8_t>(0x4000)};
    int bad = cart_read_module_fields(m, nullptr, 0, rom);
    snapshot_module_close(m);
    if (bad < 0) {
        return -1;
    }
    memcpy(cart_romh_banks, rom[0].data(), 0x4000);
    return port.add();
}
