// The Ocean cartridge: up to 64 banks of 8 KiB, selected by a write to
// $DE00-$DEFF. Images below 512 KiB run in 16 KiB mode with the selected
// bank at both $8000 and $A000; a 512 KiB image runs in 8 KiB mode.
#include "cart/game/ocean.h"

#include <cstring>
#include <vector>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

// Switches 8 KiB banks of an image of up to 512 KiB through one write register. An attach loads
// rawcart and derives rom_size and bank_mask from it; the setup and init functions rely on
// rom_size to choose the mode, so they must run after it. At run time the store handler masks the
// value into cart_roml_bank, which ocean_romh_read also uses, so both windows show the same bank.
// Snapshots carry the register state together with the full ROM array.
constexpr uint32_t kMaxSize = 0x80000;
constexpr uint8_t kSnapMajor = 1;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTOCEAN";

uint8_t reg;
uint8_t bank;
uint8_t bank_mask;
uint32_t rom_size;

void ocean_io1_store(uint16_t addr, uint8_t value)
{
    (void)addr;
    // The unmasked byte is kept for the monitor's peek, while the bank is cut to the image size.
    // With a 128 KiB image the mask is 15, so a write of 0x87 selects bank 7.
    reg = value;
    bank = value & bank_mask & 0x3f;
    cart_roml_bank = bank;
    // The bank has to be set before this call so that the refreshed configuration uses the new
    // one.
    cart_apply_main_config();
}

uint8_t ocean_io1_peek(uint16_t addr)
{
    (void)addr;
    return reg;
}

int ocean_io1_dump(void *context, uint16_t addr)
{
    (void)context;
    (void)addr;
    return ocean_dump();
}

io_source_t ocean_device = {"Ocean", IO_DETACH_CART, nullptr, 0xde00, 0xdeff, 0xff, 0,
                            ocean_io1_store, nullptr, ocean_io1_peek, ocean_io1_dump,
                            CARTRIDGE_OCEAN, IO_PRIO_NORMAL, 0, IO_MIRROR_NONE};
io_source_list_t *ocean_list_item;
export_t export_res = {"Ocean", 1, 1, &ocean_device, nullptr, CARTRIDGE_OCEAN};

// Depends on rom_size, which an attach or a snapshot read must have set first.
uint8_t start_mode(void)
{
    return rom_size == kMaxSize ? CMODE_8KGAME : CMODE_16KGAME;
}

// Stores the list item that ocean_detach needs for unregistering; if the export is refused, no I/O
// source is registered.
int common_attach(void)
{
    if (export_add(&export_res) < 0) {
        return -1;
    }
    ocean_list_item = io_source_register(&ocean_device);
    return 0;
}

}  // namespace

int ocean_dump(void)
{
    monitor_out("Bank: %d\n", bank);
    return 0;
}

int ocean_bin_attach(const char *filename, uint8_t *rawcart)
{
    static const uint32_t sizes[] = {0x80000, 0x40000, 0x20000, 0x8000};
    for (uint32_t size : sizes) {
        if (cart_load_raw(filename, rawcart, size) == 0) {
            rom_size = size;
            // The sizes are powers of two, so the bank count less one is a mask of ones: 0x20000 /
            // 0x2000 - 1 = 15, and 0x8000 gives 3.
            bank_mask = (uint8_t)(size / 0x2000 - 1);
            return common_attach();
        }
    }
    return -1;
}

int ocean_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    unsigned int count = 0;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // The start address is checked but does not affect placement; the bank number alone does.
        // Bank 63 ends exactly at 0x80000, so the limit of 64 keeps writes inside the image.
        if (chip.bank >= 64 || (chip.start != 0x8000 && chip.start != 0xa000)
            || chip.size != 0x2000) {
            return -1;
        }
        if (crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
        count++;
    }
    // Without one good packet there is no ROM to map.
    if (count == 0) {
        return -1;
    }
    rom_size = count * 0x2000;
    // Bank numbers stay below 64, so a larger total can only come from repeated banks.
    if (rom_size > kMaxSize) {
        return -1;
    }
    bank_mask = (uint8_t)(rom_size / 0x2000 - 1);
    return common_attach();
}

void ocean_attach_setup(const uint8_t *rawcart)
{
    // Copies the full 512 KiB whatever the image size, so rawcart must be at least that large.
    memcpy(cart_roml_banks, rawcart, kMaxSize);
    cart_set_main_config(start_mode(), start_mode(), 0);
}

void ocean_config_init(void)
{
    reg = 0;
    bank = 0;
    cart_roml_bank = 0;
    cart_apply_main_config();
    cart_set_main_config(start_mode(), start_mode(), 0);
}

void ocean_detach(void)
{
    export_remove(&export_res);
    // Clearing the pointer keeps a second detach from unregistering the same item twice.
    if (ocean_list_item != nullptr) {
        io_source_unregister(ocean_list_item);
        ocean_list_item = nullptr;
    }
}

uint8_t ocean_romh_read(uint16_t addr)
{
    // Uses the ROML bank on purpose: with bank 3 selected, $8010 and $A010 both give index 0x6010.
    return cart_roml_banks[((unsigned int)cart_roml_bank << 13) | (addr & 0x1fff)];
}

int ocean_snapshot_write_module(snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // The field order is the file format; ocean_snapshot_read_module reads in the same sequence,
    // so a change here needs one there and a new version number.
    if (snapshot_module_write_byte(m, bank) < 0 || snapshot_module_write_byte(m, bank_mask) < 0
        || snapshot_module_write_byte(m, reg) < 0 || snapshot_module_write_dword(m, rom_size) < 0
        || snapshot_module_write_byte_array(m, cart_roml_banks, kMaxSize) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int ocean_snapshot_read_module(snapshot_t *s)
{
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    uint8_t new_bank, new_mask, new_reg;
    uint32_t new_size;
    // The ROM goes into a temporary buffer so that a short or invalid module leaves the running
    // cartridge's ROM and registers untouched.
    std::vector<uint8_t> rom(kMaxSize);
    if (snapshot_module_read_byte(m, &new_bank) < 0 || snapshot_module_read_byte(m, &new_mask) < 0
        || snapshot_module_read_byte(m, &new_reg) < 0
        || snapshot_module_read_dword(m, &new_size) < 0
        || snapshot_module_read_byte_array(m, rom.data(), kMaxSize) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    // The mask and bank must stay inside the 64 banks of the image.
    if (new_mask > 63 || new_bank > 63 || new_size == 0 || new_size > kMaxSize) {
        return -1;
    }
    memcpy(cart_roml_banks, rom.data(), kMaxSize);
    bank = new_bank;
    bank_mask = new_mask;
    reg = new_reg;
    rom_size = new_size;
    return common_attach();
}
