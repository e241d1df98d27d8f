// The loaders, .crt reader and banking of the Action Replay modules.
#include "cart/freezer/actionreplay_common.h"

#include <cstring>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "cart/core/cartridge.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"
#include "video/vicii/vicii.h"

// Gives the Action Replay style boards their shared loading, banking, I/O-2 and freeze behaviour.
// The loaders fill a raw buffer and add the caller's port only when every read has worked. The
// byte functions work on the shared ROM and RAM arrays, using the bank and RAM flag that the last
// port configuration left. The I/O-2 wrappers take a board's own byte function, so each board
// decides when it answers.
int ar_crt_attach(FILE *fd, uint8_t *rawcart, unsigned int banks, CartPort2 &port)
{
    for (unsigned int n = 0; n < banks; n++) {
        crt_chip_header_t chip;
        // Bank and size are checked before the data is read, because the bank becomes the offset
        // in the buffer: bank 3 lands at $6000. A failure leaves the packets already read in the
        // buffer but adds no port.
        if (crt_read_chip_header(&chip, fd) < 0 || chip.bank >= banks || chip.size != 0x2000
            || crt_read_chip(rawcart, (uint32_t)chip.bank << 13, &chip, fd) < 0) {
            return -1;
        }
    }
    return port.add();
}

int ar_bin_attach(const char *filename, uint8_t *rawcart, uint32_t size, CartPort2 &port)
{
    if (cart_load_raw(filename, rawcart, size) < 0) {
        return -1;
    }
    return port.add();
}

uint8_t ar_bank_byte(uint16_t addr)
{
    // The low 13 address bits index the bank, so $8000 and $A000 give the same byte.
    return cart_roml_banks[((uint32_t)cart_roml_bank << 13) + (addr & 0x1fff)];
}

bool ar_io2_bank_byte(uint16_t addr, unsigned int banks, uint8_t *value)
{
    // The sign is tested first, as a negative bank would turn into a huge unsigned number. On
    // false the value is left untouched, so callers preset it.
    if (cart_roml_bank < 0 || (unsigned int)cart_roml_bank >= banks) {
        return false;
    }
    *value = cart_roml_banks[((uint32_t)cart_roml_bank << 13) + 0x1f00 + (addr & 0xff)];
    return true;
}

bool ar_io2_ram_or_bank(uint16_t addr, bool ram, uint8_t *value)
{
    if (ram) {
        *value = cart_export_ram[0x1f00 + (addr & 0xff)];
        return true;
    }
    return ar_io2_bank_byte(addr, 4, value);
}

uint8_t ar_io2_read(io_source_t *device, bool (*byte)(uint16_t, uint8_t *), uint16_t addr)
{
    uint8_t value = 0;
    // Written on both outcomes, so an answer from an earlier read cannot linger.
    device->io_source_valid = byte(addr, &value) ? 1 : 0;
    return value;
}

uint8_t ar_io2_peek(bool (*byte)(uint16_t, uint8_t *), uint16_t addr)
{
    uint8_t value = 0;
    return byte(addr, &value) ? value : 0;
}

void ar_io1_read_latch(void (*store)(uint8_t), const char *tag, uint16_t addr)
{
    // The byte goes through the board's own register function, so a mere read can change bank and
    // mode or switch the cartridge off.
    store(vicii_read_phi1());
    log_warning(LOG_DEFAULT, "%s: reading IO1 area at 0xde%02x, this corrupts the register", tag,
                addr & 0xff);
}

uint8_t ar_roml_byte(uint16_t addr)
{
    if (cart_export_ram_enabled) {
        return cart_export_ram[addr & 0x1fff];
    }
    return ar_bank_byte(addr);
}

void ar_roml_store(uint16_t addr, uint8_t value)
{
    if (cart_export_ram_enabled) {
        cart_export_ram[addr & 0x1fff] = value;
    }
}

int ar_roml_store_keeps_ram(uint16_t addr, uint8_t value)
{
    ar_roml_store(addr, value);
    // The 0 lets the write carry on to the computer's RAM.
    return 0;
}

void ar_freeze(int *active, unsigned int flags)
{
    *active = 1;
    // The bank bits are left clear, so the freeze starts from bank 0.
    cart_set_main_config(CMODE_ULTIMAX, CMODE_ULTIMAX, flags);
}

void ar_ram_powerup(void)
{
    cart_ram_powerup(cart_export_ram, 0x2000);
}

void ar_rom_copy(const uint8_t *rom, uint32_t size)
{
    std::memcpy(cart_roml_banks, rom, size);
    std::memcpy(cart_romh_banks, rom, size);
}

void ar_config_bank1(void)
{
    cart_set_main_config(ar_mode(CMODE_8KGAME, 1), ar_mode(CMODE_8KGAME, 1), 0);
}

void ar_dump_register(uint8_t regval)
{
    monitor_out("EXROM line: %s, GAME line: %s, Mode: %s\n", (regval & 2) ? "high" : "low",
                (regval & 1) ? "low" : "high", cart_config_string(regval & 3));
    monitor_out("ROM bank: %d, cart state: %s, reset freeze: %s\n", (regval >> 3) & 3,
                (regval & 4) ? "disabled" : "enabled", (regval & 0x40) ? "yes" : "no");
}
