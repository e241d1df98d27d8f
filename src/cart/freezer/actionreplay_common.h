// What the Action Replay modules share: the exact .crt reader and the raw
// loader that put their port (CartPort2) on, and the banking of ROM and RAM
// behind ROML and I/O-2.
#pragma once

#include <cstdint>
#include <cstdio>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/gamecart_common.h"

// Exactly `banks` CHIP packets of 8 KiB, banks below `banks`, each at its
// bank's offset in the raw buffer; then the port. 0 on success.
int ar_crt_attach(FILE *fd, uint8_t *rawcart, unsigned int banks, CartPort2 &port);
// The raw image of exactly `size` bytes (or with a load address); then the port.
int ar_bin_attach(const char *filename, uint8_t *rawcart, uint32_t size, CartPort2 &port);
// The port mode (bits 0-1) with the bank in the bank bits.
constexpr uint8_t ar_mode(uint8_t mode, unsigned int bank)
{
    return (uint8_t)((mode & 3) | (bank << CMODE_BANK_SHIFT));
}

// The selected ROML bank's byte at addr.
uint8_t ar_bank_byte(uint16_t addr);
// The last page of the selected bank, of `banks`, in I/O-2; false when the
// bank lies beyond them (the cartridge does not answer).
bool ar_io2_bank_byte(uint16_t addr, unsigned int banks, uint8_t *value);
// The last page of the RAM (ram) or of one of the four banks in I/O-2.
bool ar_io2_ram_or_bank(uint16_t addr, bool ram, uint8_t *value);
// I/O-2 read and peek around such a byte: the read tells the device whether
// the cartridge answered; a silent one gives 0.
uint8_t ar_io2_read(io_source_t *device, bool (*byte)(uint16_t, uint8_t *), uint16_t addr);
uint8_t ar_io2_peek(bool (*byte)(uint16_t, uint8_t *), uint16_t addr);
// The write-only register of AR V5 boards read in I/O-1: it latches what the
// VIC-II left on the bus (logged with the cartridge's tag).
void ar_io1_read_latch(void (*store)(uint8_t), const char *tag, uint16_t addr);
// ROML of the boards with RAM: the RAM when it is mapped, else the bank.
uint8_t ar_roml_byte(uint16_t addr);
// A ROML write goes to the RAM when it is mapped.
void ar_roml_store(uint16_t addr, uint8_t value);
// The same, with the byte also going to the computer's RAM underneath.
int ar_roml_store_keeps_ram(uint16_t addr, uint8_t value);
// The freeze: the cartridge answers again and maps in Ultimax mode.
void ar_freeze(int *active, unsigned int flags);
// The reset and freeze hooks of a board whose register a write with bit 2
// switches off until then: *Active is its flag.
template <int *Active>
void ar_reset_hook(void)
{
    *Active = 1;
}
template <int *Active, unsigned int Flags>
void ar_freeze_hook(void)
{
    ar_freeze(Active, Flags);
}
// The V5 boards' 8 KiB of RAM come up with the power-on pattern.
void ar_ram_powerup(void);
// The same ROM behind ROML and ROMH.
void ar_rom_copy(const uint8_t *rom, uint32_t size);
// Both lines in 8K game mode with bank 1: the ROM as it comes up.
void ar_config_bank1(void);
// The monitor's lines about the V5 register's mode, bank and state.
void ar_dump_register(uint8_t regval);
