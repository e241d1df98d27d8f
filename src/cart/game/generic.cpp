// The bank buffers of the main-slot cartridges, their generic memory handlers,
// and the three generic cartridges: plain 8 KiB, 16 KiB and Ultimax ROMs.
#include "cart/game/generic.h"

#include <cstring>

#include "cart/core/cart_internal.h"
#include "cart/core/crt.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"

// Owns the ROML, ROMH and export RAM buffers and turns CPU addresses into positions in them using
// the current bank numbers. The three plain cartridge types share a rawcart layout: ROML in the
// first 8 KiB, ROMH in the second. Attaching fills that layout and adds the export entry, then
// generic_attach_setup copies the halves into the buffers and sets bank 0 and the mode.
// cart_banks_alloc must succeed before the read handlers or setup are used.
uint8_t *cart_roml_banks;
uint8_t *cart_romh_banks;
uint8_t *cart_export_ram;

namespace {

export_t export_8kb = {"Generic 8KiB", 1, 0, nullptr, nullptr, CARTRIDGE_GENERIC_8KB};
export_t export_16kb = {"Generic 16KiB", 1, 1, nullptr, nullptr, CARTRIDGE_GENERIC_16KB};
export_t export_ultimax = {"Generic Ultimax", 0, 1, nullptr, nullptr, CARTRIDGE_ULTIMAX};

// Unknown ids give null, which generic_detach and the snapshot reader test for.
export_t *entry_of(int id)
{
    switch (id) {
        case CARTRIDGE_GENERIC_8KB:
            return &export_8kb;
        case CARTRIDGE_GENERIC_16KB:
            return &export_16kb;
        case CARTRIDGE_ULTIMAX:
            return &export_ultimax;
        default:
            return nullptr;
    }
}

constexpr uint8_t kSnapMajor = 0;
constexpr uint8_t kSnapMinor = 0;
constexpr const char *kSnapName = "CARTGENERIC";

}  // namespace

int cart_banks_alloc(void)
{
    // The ROML pointer stands for all three buffers, so a repeated call allocates nothing and
    // keeps the contents.
    if (cart_roml_banks == nullptr) {
        cart_roml_banks = static_cast<uint8_t *>(lib_calloc(1, CART_BANK_BUFFER_SIZE));
        cart_romh_banks = static_cast<uint8_t *>(lib_calloc(1, CART_BANK_BUFFER_SIZE));
        cart_export_ram = static_cast<uint8_t *>(lib_calloc(1, CART_BANK_BUFFER_SIZE));
    }
    return (cart_roml_banks && cart_romh_banks && cart_export_ram) ? 0 : -1;
}

void cart_banks_free(void)
{
    lib_free(cart_roml_banks);
    lib_free(cart_romh_banks);
    lib_free(cart_export_ram);
    // Clearing the pointers lets a later cart_banks_alloc allocate afresh, since it tests for
    // null.
    cart_roml_banks = cart_romh_banks = cart_export_ram = nullptr;
}

uint8_t generic_roml_read(uint16_t addr)
{
    if (cart_export_ram_enabled) {
        return cart_export_ram[addr & 0x1fff];
    }
    // Shifting by 13 multiplies the bank by 0x2000: bank 3 and address $8123 give offset 0x6123.
    return cart_roml_banks[((unsigned int)cart_roml_bank << 13) | (addr & 0x1fff)];
}

void generic_roml_store(uint16_t addr, uint8_t value)
{
    // Without export RAM the store is dropped, so the ROM image cannot be altered from here.
    if (cart_export_ram_enabled) {
        cart_export_ram[addr & 0x1fff] = value;
    }
}

uint8_t generic_romh_read(uint16_t addr)
{
    // Masking to 13 bits serves both places ROMH can appear: $A010 and $E010 both read offset 0x10
    // of the bank.
    return cart_romh_banks[((unsigned int)cart_romh_bank << 13) | (addr & 0x1fff)];
}

int generic_peek_mem(const cart_port_lines_t *lines, uint16_t addr, uint8_t *value)
{
    // A line value of 1 means active here. Game without exrom is Ultimax, which moves ROMH from
    // $A000 to $E000.
    bool ultimax = lines->game && !lines->exrom;
    if (addr >= 0x8000 && addr <= 0x9fff) {
        *value = generic_roml_read(addr);
        return 1;
    }
    if ((ultimax && addr >= 0xe000) || (!ultimax && addr >= 0xa000 && addr <= 0xbfff)) {
        *value = generic_romh_read(addr);
        return 1;
    }
    // Returning 0 leaves value unset and tells the caller that the address is not in the
    // cartridge.
    return 0;
}

void generic_mmu_translate(unsigned int addr, uint8_t **base, uint32_t *start, uint32_t *limit)
{
    // The window pointers are indexed by the full address, so they point
    // below the buffers; they are computed as integers to stay well defined.
    auto window = [&](uint8_t *bank, unsigned int first, unsigned int last) {
        *base = reinterpret_cast<uint8_t *>(reinterpret_cast<uintptr_t>(bank) - first);
        *start = first;
        *limit = last;
    };
    if (addr >= 0x8000 && addr <= 0x9fff) {
        // The base is the bank pointer less the window start, so adding the full address lands in
        // the bank. With bank 2, $8005 reaches buffer offset 0x4005.
        window(cart_export_ram_enabled ? cart_export_ram
                                       : cart_roml_banks + (size_t)cart_roml_bank * 0x2000,
               0x8000, 0x9ffd);
    } else if (addr >= 0xa000 && addr <= 0xbfff) {
        window(cart_romh_banks + (size_t)cart_romh_bank * 0x2000, 0xa000, 0xbffd);
    } else if (addr >= 0xe000 && addr <= 0xffff) {
        window(cart_romh_banks + (size_t)cart_romh_bank * 0x2000, 0xe000, 0xfffd);
    } else {
        *base = nullptr;
        *start = 0;
        *limit = 0;
    }
}

int generic_bin_attach(int id, const char *filename, uint8_t *rawcart)
{
    switch (id) {
        case CARTRIDGE_GENERIC_8KB:
            // Sizes are tried from the largest down, and a failed load just moves on to the next.
            if (cart_load_raw(filename, rawcart, 0x2000) < 0) {
                if (cart_load_raw(filename, rawcart, 0x1000) < 0) {
                    return -1;
                }
                // A 4 KiB image is doubled so that $9000-$9FFF repeats $8000-$8FFF.
                memcpy(rawcart + 0x1000, rawcart, 0x1000);
            }
            break;
        case CARTRIDGE_GENERIC_16KB:
            if (cart_load_raw(filename, rawcart, 0x4000) < 0) {
                if (cart_load_raw(filename, rawcart, 0x3000) < 0) {
                    return -1;
                }
                // A 12 KiB image lacks the upper half of ROMH, so its last 4 KiB is repeated
                // there.
                memcpy(rawcart + 0x3000, rawcart + 0x2000, 0x1000);
            }
            break;
        case CARTRIDGE_ULTIMAX:
            // What an 8 or 4 KiB image leaves of ROML reads 0xff.
            memset(rawcart, 0xff, 0x4000);
            if (cart_load_raw(filename, rawcart, 0x4000) == 0) {
                break;
            }
            if (cart_load_raw(filename, rawcart, 0x3000) == 0) {
                memcpy(rawcart + 0x3000, rawcart + 0x2000, 0x1000);
                break;
            }
            // The buffer is filled again so that nothing from the two failed attempts can remain
            // in the ROML half.
            memset(rawcart, 0xff, 0x4000);
            // Small images belong in ROMH, which setup takes from offset 0x2000.
            if (cart_load_raw(filename, rawcart + 0x2000, 0x2000) == 0) {
                break;
            }
            if (cart_load_raw(filename, rawcart + 0x2000, 0x1000) == 0) {
                // The copy puts the end of the 4 KiB image at the top of memory, where the CPU
                // fetches its vectors: $FFFC reads image offset 0xFFC.
                memcpy(rawcart + 0x3000, rawcart + 0x2000, 0x1000);
                break;
            }
            return -1;
        default:
            return -1;
    }
    return export_add(entry_of(id));
}

int generic_crt_attach(FILE *fd, uint8_t *rawcart)
{
    crt_chip_header_t chip;
    // The entry is static and keeps its value between attaches. It is cleared here and set again
    // only when a chip at $8000 is followed by another chip.
    export_ultimax.game = 0;
    memset(rawcart, 0xff, 0x4000);
    if (crt_read_chip_header(&chip, fd) < 0) {
        return -1;
    }
    if (chip.start == 0x8000 && chip.size > 0 && chip.size <= 0x4000) {
        if (crt_read_chip(rawcart, 0, &chip, fd) < 0) {
            return -1;
        }
        if (crt_read_chip_header(&chip, fd) < 0) {
            // With no second chip the size decides: up to 0x2000 is the 8 KiB type, anything
            // larger the 16 KiB one. The failed header read must leave the first chip's size in
            // place for this.
            int id = chip.size > 0x2000 ? CARTRIDGE_GENERIC_16KB : CARTRIDGE_GENERIC_8KB;
            return export_add(entry_of(id)) < 0 ? -1 : id;
        }
        export_ultimax.game = 1;
    }
    // The chip has to end exactly at $10000, so the vectors are present. Offsets follow from the
    // low 14 bits: $E000 goes to 0x2000 and $F000 to 0x3000.
    if (chip.start >= 0xe000 && chip.size > 0 && chip.start + chip.size == 0x10000) {
        if (crt_read_chip(rawcart, chip.start & 0x3fff, &chip, fd) < 0) {
            return -1;
        }
        return export_add(&export_ultimax) < 0 ? -1 : CARTRIDGE_ULTIMAX;
    }
    return -1;
}

void generic_attach_setup(int id, const uint8_t *rawcart)
{
    memcpy(cart_roml_banks, rawcart, 0x2000);
    // For the 8 KiB type the ROMH buffer keeps its old contents.
    if (id != CARTRIDGE_GENERIC_8KB) {
        memcpy(cart_romh_banks, rawcart + 0x2000, 0x2000);
    }
    generic_config_init(id);
}

void generic_config_init(int id)
{
    // Both banks return to 0 before the mode is set, as setup fills only the first bank of each
    // buffer.
    cart_roml_bank = cart_romh_bank = 0;
    switch (id) {
        case CARTRIDGE_GENERIC_8KB:
            cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
            break;
        case CARTRIDGE_GENERIC_16KB:
            cart_set_main_config(CMODE_16KGAME, CMODE_16KGAME, 0);
            break;
        default:
            cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, 0);
            break;
    }
}

void generic_detach(int id)
{
    if (export_t *e = entry_of(id)) {
        export_remove(e);
    }
}

int generic_snapshot_write_module(int id, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, kSnapName, kSnapMajor, kSnapMinor);
    if (m == nullptr) {
        return -1;
    }
    // The module does not record the id, so it must be read back with the id it was written with;
    // that alone tells whether ROMH follows.
    if (snapshot_module_write_byte_array(m, cart_roml_banks, 0x2000) < 0
        || (id != CARTRIDGE_GENERIC_8KB
            && snapshot_module_write_byte_array(m, cart_romh_banks, 0x2000) < 0)) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int generic_snapshot_read_module(int id, snapshot_t *s)
{
    export_t *e = entry_of(id);
    if (e == nullptr) {
        return -1;
    }
    snapshot_module_t *m = cart_snapshot_open(s, kSnapName, kSnapMajor, kSnapMinor, false);
    if (m == nullptr) {
        return -1;
    }
    // Reading into spare buffers first means that a failure in ROMH does not leave a new ROML
    // beside an old ROMH.
    static uint8_t roml[0x2000], romh[0x2000];
    if (snapshot_module_read_byte_array(m, roml, 0x2000) < 0
        || (id != CARTRIDGE_GENERIC_8KB && snapshot_module_read_byte_array(m, romh, 0x2000) < 0)) {
        snapshot_module_close(m);
        return -1;
    }
    snapshot_module_close(m);
    memcpy(cart_roml_banks, roml, 0x2000);
    if (id != CARTRIDGE_GENERIC_8KB) {
        memcpy(cart_romh_banks, romh, 0x2000);
    }
    return export_add(e);
}
