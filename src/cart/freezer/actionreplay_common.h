// What the Action Replay modules share: their two I/O sources on the port,
// the exact .crt reader and the raw loader.
#pragma once

#include <cstdint>
#include <cstdio>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"

// The export entry and the I/O-1 and I/O-2 sources of one cartridge.
struct ArPort {
    export_t *entry;
    io_source_t *io1;
    io_source_t *io2;
    io_source_list_t *item1 = nullptr;
    io_source_list_t *item2 = nullptr;

    int add(void);
    void remove(void);
};

// Exactly `banks` CHIP packets of 8 KiB, banks below `banks`, each at its
// bank's offset in the raw buffer; then the port. 0 on success.
int ar_crt_attach(FILE *fd, uint8_t *rawcart, unsigned int banks, ArPort &port);
// The raw image of exactly `size` bytes (or with a load address); then the port.
int ar_bin_attach(const char *filename, uint8_t *rawcart, uint32_t size, ArPort &port);
// The port mode (bits 0-1) with the bank in the bank bits.
constexpr uint8_t ar_mode(uint8_t mode, unsigned int bank)
{
    return (uint8_t)((mode & 3) | (bank << CMODE_BANK_SHIFT));
}
