// The Drean cartridge: four 8 KiB banks at $8000; bits 0-1 of the register at
// $DF00 select the bank, bit 5 switches the cartridge off.
#include "cart/drean.h"

#include <cstring>
#include <vector>

#include "c64/c64io.h"
#include "cart/cart_internal.h"
#include "cart/crt.h"
#include "framework/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Maps one of four ROM banks into the cartridge window and lets a register write in I/O-2 change
// the bank or switch the ROM off. An attach function fills a raw buffer and registers the I/O
// device, drean_attach_setup copies that buffer into the core's ROML banks, and drean_config_init
// gives the register its start state. Each later change of the register goes through apply_reg,
// which is also how a snapshot restore brings the mapping back.
constexpr int kId = 74;
constexpr uint32_t kMaxSize = 0x8000;
constexpr const char *kSnapName = "CARTDREAN";

uint8_t reg;
uint8_t bank_mask = 3;

void apply_reg(uint8_t value)
{
    // Bits outside the mask are dropped before the value is kept: $FF is stored as $23, which is
    // bank 3 with the ROM off. An exrom of 1 puts the ROM in the map, 0 takes it out.
    reg = value & (bank_mask | 0x20);
    cart_roml_bank = value & bank_mask;
    cart_main_lines.game = 0;
    cart_main_lines.exrom = (value & 0x20) ? 0 : 1;
    cart_combine_port_lines();
    cart_apply_main_config();
}

void drean_io2_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    apply_reg(value);
}

uint8_t drean_io2_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int drean_io2_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return drean_dump();
}

io_source_t device = {"Drean", IO_DETACH_CART, nullptr, 0xdf00, 0xdfff, 0xff, 0,
                      drean_io2_store, nullptr, drean_io2_peek, drean_io2_dump, kId,
                      IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_list_t *list_item;
export_t export_res = {"Drean", 0, 1, nullptr, &device, kId};

int common_attach(void)
{
    if (export_add(&export_res) < 0) {
        return -1;
    }
    list_item = io_source_register(&device);
    return 0;
}

}  // namespace

int drean_dump(void)
{
    monitor_out("Reg: %02x (Bank: %d of %d, %s)\n", reg, reg & bank_mask, bank_mask + 1,
                (reg & 0x20) ? "disabled" : "enabled");
    return 0;
}

int drean_bin_attach(const char *filename, uint8_t *rawcart)
{
    if (cart_load_raw(filename, rawcart, kMaxSize) < 0) {
        return -1;
    }
    bank_mask = 3;
    return common_attach();
}

int drean_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    int highest = -1;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // The bank alone decides where a chip goes, whichever of the two load addresses it names.
        // Bank 3 fills $6000-$7FFF, the last 8 KiB of the 32 KiB image.
        if (chip.bank > 3 || (chip.start != 0x8000 && chip.start != 0xa000)
            || chip.size != 0x2000 || crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
        highest = chip.bank > highest ? chip.bank : highest;
    }
    // Still -1 when not one chip was read, so a file without chips is refused.
    if (highest < 0) {
        return -1;
    }
    bank_mask = 3;
    return common_attach();
}

void drean_attach_setup(const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, kMaxSize);
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
}

void drean_config_init(void)
{
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    apply_reg(0);
}

void drean_detach(void)
{
    export_remove(&export_res);
    if (list_item != nullptr) {
        io_source_unregister(list_item);
    }
    // Cleared so that a second detach does not unregister the same entry again.
    list_item = nullptr;
}

int drean_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, 0, 1);
    if (m == nullptr) {
        return -1;
    }
    if (snapshot_module_write_byte(m, reg) < 0 || snapshot_module_write_byte(m, bank_mask) < 0
        || snapshot_module_write_byte_array(m, cart_roml_banks, kMaxSize) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int drean_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, 0, 1, true);
    if (m == nullptr) {
        return -1;
    }
    uint8_t new_reg, new_mask;
    std::vector<uint8_t> rom(kMaxSize);
    // Read into locals in the order the writer used, so a short module leaves the ROM and the
    // register as they were.
    int bad = snapshot_module_read_byte(m, &new_reg) < 0
              || snapshot_module_read_byte(m, &new_mask) < 0
              || snapshot_module_read_byte_array(m, rom.data(), kMaxSize) < 0;
    snapshot_module_close(m);
    if (bad || new_mask != 3) {
        return -1;
    }
    memcpy(cart_roml_banks, rom.data(), kMaxSize);
    bank_mask = new_mask;
    if (common_attach() < 0) {
        return -1;
    }
    // Comes after bank_mask is restored, because the value is masked with it.
    apply_reg(new_reg);
    return 0;
}
