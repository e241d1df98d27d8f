// Loading and snapshot pieces the bank-switching cartridge modules share.
#include "cart/core/gamecart_common.h"

#include "cart/core/crt.h"
#include "framework/machine/ram.h"
#include "monitor/monitor.h"

// Loads ROM images from raw files or .crt chips into a buffer, works out bank registers and their
// masks, and saves and restores cartridge memory as snapshot modules. The loaders fill the
// caller's buffer directly and may leave it partly filled when they return -1. The two module
// readers instead collect the images in temporary vectors and copy them to the shared cartridge
// memory only after the whole module has been read and checked.
int cart_load_raw_8k_steps(const char *filename, uint8_t *rawcart, uint32_t size)
{
    memset(rawcart, 0xff, size);
    for (uint32_t step = size; step >= 0x2000; step -= 0x2000) {
        if (cart_load_raw(filename, rawcart, step) == 0) {
            return 0;
        }
    }
    return -1;
}

int cart_crt_read_8k_banks(FILE *fd, uint8_t *rawcart, uint32_t size, unsigned int max_bank)
{
    memset(rawcart, 0xff, size);
    crt_chip_header_t chip;
    int count = 0;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // The bank is checked before it becomes an offset. The last chip can end at (max_bank + 1)
        // * 0x2000, so the caller's buffer must be at least that long.
        if (chip.bank > max_bank || chip.size != 0x2000
            || crt_read_chip(rawcart, chip.bank * 0x2000u, &chip, fd) < 0) {
            return -1;
        }
        count++;
    }
    return count == 0 ? -1 : 0;
}

int CartRegBankModule::write(snapshot_t *s, uint8_t reg, int bank) const
{
    return cart_write_module(s, name, 0, minor, {reg, (uint8_t)bank},
                             {{cart_roml_banks, rom_size}});
}

int CartRegBankModule::read(snapshot_t *s, uint8_t *reg, int *bank) const
{
    uint8_t major, found_minor;
    snapshot_module_t *m = cart_snapshot_open(s, name, 0, minor, false, &major, &found_minor);
    if (m == nullptr) {
        return -1;
    }
    bool with_reg = !snapshot_version_is_smaller(major, found_minor, 0, 1);
    // Only modules before 0.2 can hold the other ROM size, and only for cartridges that set
    // rom_size_before_0_2.
    bool old_size = rom_size_before_0_2 != 0
                    && snapshot_version_is_smaller(major, found_minor, 0, 2);
    uint8_t b[2] = {0, 0};
    std::vector<std::vector<uint8_t>> rom{
        std::vector<uint8_t>(old_size ? rom_size_before_0_2 : rom_size)};
    // A 0.0 module starts with the bank, so its single byte goes to b[1] and the register stays 0.
    int bad = with_reg ? cart_read_module_fields(m, b, 2, rom)
                       : cart_read_module_fields(m, b + 1, 1, rom);
    snapshot_module_close(m);
    if (bad < 0 || b[1] > max_bank) {
        return -1;
    }
    // Copies the length that was read, which for an older module may differ from rom_size.
    memcpy(cart_roml_banks, rom[0].data(), rom[0].size());
    *reg = b[0];
    *bank = b[1];
    return 0;
}

uint8_t cart_bank_mask_covering(int highest, uint8_t least)
{
    // Appends one-bits until the mask reaches `highest`: least 7 and highest 20 go 7, 15, 31.
    // `least` must itself be one less than a power of two, and a highest of -1 returns it
    // unchanged.
    unsigned int mask = least;
    while ((int)mask < highest) {
        mask = mask * 2 + 1;
    }
    return (uint8_t)mask;
}

bool cart_bank_mask_valid(uint8_t mask)
{
    // Adding 1 to a run of low one-bits clears them all: 0x1f & 0x20 is 0, while 0x17 & 0x18
    // leaves 0x10 and is refused. A mask of 0 passes.
    return mask <= 127 && ((mask + 1) & mask) == 0;
}

void cart_apply_8k_bank_reg(uint8_t *reg, uint8_t value, uint8_t mask, uint8_t off_bit)
{
    *reg = value & (mask | off_bit);
    // Set before the lines, because cart_set_main_lines applies the configuration at once. With
    // mask 0x3f and off_bit 0x80, a value of 0x85 selects bank 5 and passes 0 for EXROM, while
    // 0x05 passes 1.
    cart_roml_bank = value & mask;
    cart_set_main_lines((value & off_bit) ? 0 : 1, 0);
}

int cart_dump_bank_reg(uint8_t reg, uint8_t mask, uint8_t off_bit)
{
    monitor_out("Reg: %02x (Bank: %d of %d, %s)\n", reg, reg & mask, mask + 1,
                (reg & off_bit) ? "disabled" : "enabled");
    return 0;
}

int cart_crt_read_banks(FILE *fd, uint8_t *rawcart, unsigned int bank_count, uint16_t chip_size,
                        bool a000_too)
{
    crt_chip_header_t chip;
    int highest = -1;
    while (crt_read_chip_header(&chip, fd) == 0) {
        // The offset comes from the bank alone, not from the start address: bank 3 with
        // 0x2000-byte chips lands at 0x6000.
        if (chip.bank >= bank_count || (chip.start != 0x8000 && !(a000_too && chip.start == 0xa000))
            || chip.size != chip_size
            || crt_read_chip(rawcart, chip.bank * (uint32_t)chip_size, &chip, fd) < 0) {
            return -1;
        }
        highest = chip.bank > highest ? chip.bank : highest;
    }
    return highest;
}

void cart_ram_powerup(uint8_t *ram, uint32_t size)
{
    static const ram_init_param_t pattern = {255, 2, 1, 256, 255, 0, 0, 0};
    ram_init_with_pattern(ram, size, &pattern);
}

int cart_crt_read_one_chip(FILE *fd, uint8_t *dest, size_t size, bool bank0_only)
{
    crt_chip_header_t chip;
    if (crt_read_chip_header(&chip, fd) < 0 || (bank0_only && chip.bank != 0) || chip.size != size) {
        return -1;
    }
    return crt_read_chip(dest, 0, &chip, fd);
}

int cart_crt_read_roml_romh(FILE *fd, uint8_t *rawcart, bool bank0_only)
{
    crt_chip_header_t chip;
    // The order in the file decides which chip is ROML and which is ROMH; the start address is not
    // looked at.
    for (uint32_t offset : {0u, 0x2000u}) {
        if (crt_read_chip_header(&chip, fd) < 0 || (bank0_only && chip.bank != 0)
            || chip.size != 0x2000 || crt_read_chip(rawcart, offset, &chip, fd) < 0) {
            return -1;
        }
    }
    return 0;
}

int CartRomRamModule::write(snapshot_t *s, std::initializer_list<uint8_t> bytes) const
{
    // CartRomRamModule::read expects this same order: bytes, ROML, ROMH, RAM.
    return cart_write_module(
        s, name, 0, 0, bytes,
        {{cart_roml_banks, half}, {cart_romh_banks, half}, {cart_export_ram, ram}});
}

int CartRomRamModule::read(snapshot_t *s, uint8_t *bytes, unsigned int count,
                           bool (*accept)(const uint8_t *bytes)) const
{
    snapshot_module_t *m = cart_snapshot_open(s, name, 0, 0, false);
    if (m == nullptr) {
        return -1;
    }
    std::vector<std::vector<uint8_t>> bufs{std::vector<uint8_t>(half), std::vector<uint8_t>(half),
                                           std::vector<uint8_t>(ram)};
    int bad = cart_read_module_fields(m, bytes, count, bufs);
    snapshot_module_close(m);
    // `bytes` has already been written when accept refuses it, so callers may use it only after a
    // return of 0.
    if (bad < 0 || (accept != nullptr && !accept(bytes))) {
        return -1;
    }
    memcpy(cart_roml_banks, bufs[0].data(), half);
    memcpy(cart_romh_banks, bufs[1].data(), half);
    memcpy(cart_export_ram, bufs[2].data(), ram);
    return 0;
}
