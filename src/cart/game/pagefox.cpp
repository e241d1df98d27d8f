// Pagefox: four 16 KiB ROM banks and 32 KiB of RAM in two 16 KiB halves. The
// register at $DE80-$DEFF picks a half (bit 1) and a chip (bits 2-3: ROM
// 0/1, ROM 2/3, RAM) and switches the cartridge off with bit 4.
#include <memory>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/game/ultimaxcarts.h"
#include "framework/machine/ram.h"
#include "monitor/monitor.h"

namespace {

// Switches 16 KiB banks of ROM and RAM through one register. The store handler splits the value
// into bank_select, chip_select and effective_bank, and map turns these into the memory mode and
// ROM bank. The ROML and ROMH read handlers then choose between the RAM buffer and the generic ROM
// readers by chip_select. The RAM is allocated on attach or snapshot read and freed on detach, so
// its users test for it first.
constexpr int kId = 53;
constexpr uint32_t kRam = 0x8000;
std::unique_ptr<uint8_t[]> ram;
int bank_select;
int chip_select;
int enabled = 1;
int effective_bank;

void map(void)
{
    uint8_t mode = enabled ? CMODE_16KGAME : CMODE_RAM;
    cart_set_main_config(mode, mode, 0);
    // A 16 KiB bank is split across ROML and ROMH, so both halves take the same number. The mask
    // drops the chip's upper bit, as there are four ROM banks.
    cart_roml_bank = cart_romh_bank = effective_bank & 3;
}

// Bits 1-3 are kept twice, split into half and chip and joined as effective_bank. For example,
// 0x0a gives bank_select 1, chip_select 2 and effective_bank 5: the second RAM half.
void pagefox_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    bank_select = (value >> 1) & 1;
    chip_select = (value >> 2) & 3;
    enabled = (value & 0x10) ? 0 : 1;
    effective_bank = (value >> 1) & 7;
    map();
}

uint8_t pagefox_io1_peek(uint16_t addr)
{
    (void)addr;
    // Rebuilds the register from the decoded fields, so bits that have no field read as 0: after a
    // store of 0x0b the peek gives 0x0a.
    return (uint8_t)(bank_select * 2 + chip_select * 4 + (enabled ? 0 : 0x10));
}

int pagefox_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return pagefox_dump();
}

io_source_t device = {"Pagefox", IO_DETACH_CART, nullptr, 0xde80, 0xdeff, 0xff, 0,
                      pagefox_io1_store, nullptr, pagefox_io1_peek, pagefox_io1_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
export_t entry = {"Pagefox", 1, 1, &device, nullptr, kId};
CartPort port = {&entry, &device};

int add(void)
{
    // An existing buffer is reused with its contents; a new one starts zeroed by make_unique.
    if (!ram) {
        ram = std::make_unique<uint8_t[]>(kRam);
    }
    return port.add();
}

}  // namespace

int pagefox_dump(void)
{
    monitor_out("enabled:        %s\n", enabled ? "yes" : "no");
    monitor_out("bank select:    %d\n", bank_select);
    monitor_out("chip select:    %d\n", chip_select);
    monitor_out("effective bank: %d\n", effective_bank);
    return 0;
}

int pagefox_bin_attach(const char *filename, uint8_t *rawcart)
{
    return cart_load_raw(filename, rawcart, 0x10000) < 0 ? -1 : add();
}

int pagefox_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    int count = 0;
    // The loop ends at the first header that cannot be read. Banks may come in any order or be
    // absent, but at least one packet is required.
    while (crt_read_chip_header(&chip, fd) == 0) {
        if (chip.start != 0x8000 || chip.size != 0x4000 || chip.bank > 3
            || crt_read_chip(rawcart, chip.bank * 0x4000u, &chip, fd) < 0) {
            return -1;
        }
        count++;
    }
    return count == 0 ? -1 : add();
}

void pagefox_attach_setup(const uint8_t *rawcart)
{
    cart_split_16k(rawcart, 4);
    pagefox_config_init();
}

void pagefox_config_init(void)
{
    bank_select = 0;
    chip_select = 0;
    enabled = 1;
    effective_bank = 0;
    map();
}

void pagefox_detach(void)
{
    port.remove();
    // Later calls to the powerup, read and watch handlers see a null pointer and skip the RAM.
    ram.reset();
}

void pagefox_powerup(void)
{
    if (ram) {
        cart_ram_powerup(ram.get(), kRam);
    }
}

uint8_t pagefox_roml_read(uint16_t addr)
{
    if (chip_select == 2 && ram) {
        // With the second half selected, $8123 maps to 0x4000 + 0x123 = 0x4123.
        return ram[bank_select * 0x4000 + (addr & 0x1fff)];
    }
    return generic_roml_read(addr);
}

uint8_t pagefox_romh_read(uint16_t addr)
{
    if (chip_select == 2 && ram) {
        // ROMH covers the upper 8 KiB of the same half, hence the extra 0x2000: $A123 maps to
        // 0x6123 when bank_select is 1.
        return ram[bank_select * 0x4000 + 0x2000 + (addr & 0x1fff)];
    }
    return generic_romh_read(addr);
}

void pagefox_ram_watch(uint16_t addr, uint8_t value)
{
    if (chip_select == 2 && ram) {
        // One 14-bit mask serves both windows: $8123 gives offset 0x0123 and $A123 gives 0x2123,
        // matching the two read handlers.
        ram[bank_select * 0x4000 + (addr & 0x3fff)] = value;
    }
}

int pagefox_snapshot_write_module(snapshot_t *s)
{
    // The module includes the RAM contents, so it cannot be written before an attach has allocated
    // them.
    if (!ram) {
        return -1;
    }
    return cart_write_module(s, "CARTPAGEFOX", 0, 1, {(uint8_t)enabled, (uint8_t)effective_bank},
                             {{ram.get(), kRam}, {cart_roml_banks, 0x8000},
                              {cart_romh_banks, 0x8000}});
}

int pagefox_snapshot_read_module(snapshot_t *s)
{
    uint8_t major, minor;
    snapshot_module_t *m = cart_snapshot_open(s, "CARTPAGEFOX", 0, 1, false, &major, &minor);
    if (m == nullptr) {
        return -1;
    }
    bool with_enabled = !snapshot_version_is_smaller(major, minor, 0, 1);
    uint8_t b[2] = {0, 0};
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(kRam),
                                           std::vector<uint8_t>(0x8000),
                                           std::vector<uint8_t>(0x8000)};
    int bad = with_enabled ? cart_read_module_fields(m, b, 2, bufs)
                           : cart_read_module_fields(m, b + 1, 1, bufs);
    snapshot_module_close(m);
    // Nothing live has been changed up to here, so a bad module leaves the current state as it
    // was. The bound of 7 matches the three bits the register supplies.
    if (bad < 0 || b[0] > 1 || b[1] > 7) {
        return -1;
    }
    if (!ram) {
        ram = std::make_unique<uint8_t[]>(kRam);
    }
    memcpy(ram.get(), bufs[0].data(), kRam);
    memcpy(cart_roml_banks, bufs[1].data(), 0x8000);
    memcpy(cart_romh_banks, bufs[2].data(), 0x8000);
    enabled = b[0];
    effective_bank = b[1];
    // Half and chip follow from the saved effective bank.
    bank_select = effective_bank & 1;
    // The inverse of the join in the register: 5 gives half 1 and chip 2.
    chip_select = (effective_bank >> 1) & 3;
    return port.add();
}
