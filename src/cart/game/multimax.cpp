// MultiMAX: 1 MiB of ROM in 64 banks of 16 KiB, in Ultimax mode. A store to
// $DE00-$DEFF (or, with the MAX board, to $0800-$0FFF) selects the bank from
// its address; address bit 7 locks the register, and from then on $0800-$0FFF
// is 2 KiB of RAM.
#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/ultimaxcarts.h"
#include "framework/machine/ram.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

namespace {

// Banks a 1 MiB image through a register that can lock itself. Attaching fills rawcart,
// multimax_attach_setup splits it into ROML and ROMH arrays, and the read handlers index both with
// the shared bank number. The enabled flag has two roles: while it is set, stores pick banks, and
// once it is clear, the same $0800 window becomes RAM.
constexpr int kId = 70;
constexpr uint32_t kHalf = 0x80000;
constexpr uint32_t kRam = 0x800;
int bank;
uint8_t enabled = 1;

// The bank is taken before the lock is tested, so the locking store still selects: $DE85 picks
// bank 5 and then closes the register. After that stores are ignored until multimax_config_init or
// a snapshot sets enabled again.
void select(uint16_t addr, uint16_t bank_mask)
{
    if (!enabled) {
        return;
    }
    bank = addr & bank_mask;
    if (addr & 0x80) {
        enabled = 0;
    }
}

void multimax_io1_store(uint16_t addr, uint8_t value)
{
    (void)value;
    select(addr & 0xff, 0x3f);
}

int multimax_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return multimax_dump();
}

io_source_t device = {"MultiMAX", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                      multimax_io1_store, nullptr, nullptr, multimax_io1_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"MultiMAX", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};
const CartRomRamModule kModule = {"CARTMULTIMAX", kHalf, kRam};

}  // namespace

int multimax_dump(void)
{
    monitor_out("Register is %s.\n", enabled ? "enabled" : "disabled");
    monitor_out("Extra RAM is %s.\n", enabled ? "disabled" : "enabled");
    monitor_out("ROM Bank: %d\n", bank);
    return 0;
}

int multimax_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x100000) < 0 ? -1 : port.add();
}

int multimax_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    // Packets are placed by their order in the file; chip.bank is not consulted. Fewer than 64
    // good packets fail the attach.
    for (uint32_t n = 0; n < 64; n++) {
        if (crt_read_chip_header(&chip, fd) < 0 || chip.size != 0x4000
            || crt_read_chip(rawcart, n * 0x4000, &chip, fd) < 0) {
            return -1;
        }
    }
    return port.add();
}

void multimax_attach_setup(const uint8_t *rawcart)
{
    // This leaves bank and enabled alone; multimax_config_init is what resets them.
    cart_split_16k(rawcart, 64);
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
}

void multimax_config_init(void)
{
    bank = 0;
    enabled = 1;
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
}

void multimax_detach(void)
{
    port.remove();
}

void multimax_powerup(void)
{
    cart_ram_powerup(cart_export_ram, kRam);
}

uint8_t multimax_roml_read(uint16_t addr)
{
    // With bank 5, a read of $8123 uses index 0xa000 + 0x123 = 0xa123.
    return cart_roml_banks[((unsigned int)bank << 13) | (addr & 0x1fff)];
}

uint8_t multimax_romh_read(uint16_t addr)
{
    return cart_romh_banks[((unsigned int)bank << 13) | (addr & 0x1fff)];
}

uint8_t multimax_0800_read(uint16_t addr)
{
    // Before the lock no RAM answers here, so the read returns what the VIC-II fetched in phase 1.
    return enabled ? vicii_read_phi1() : cart_export_ram[addr & (kRam - 1)];
}

void multimax_0800_store(uint16_t addr, uint8_t value)
{
    if (enabled) {
        select(addr, 0x7f);
    } else {
        cart_export_ram[addr & (kRam - 1)] = value;
    }
}

int multimax_snapshot_write_module(snapshot_t *s)
{
    return kModule.write(s, {(uint8_t)bank, enabled});
}

int multimax_snapshot_read_module(snapshot_t *s)
{
    uint8_t b[2];
    auto accept = [](const uint8_t *v) { return v[0] <= 127 && v[1] <= 1; };
    // bank and enabled are assigned only after the read succeeds, so a rejected module does not
    // change them.
    if (kModule.read(s, b, 2, accept) < 0) {
        return -1;
    }
    bank = b[0];
    enabled = b[1];
    return port.add();
}
