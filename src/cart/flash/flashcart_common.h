// What the flash cartridges share: reading their .crt files of 8 KiB chips,
// telling a damaged file from a whole one, and writing the flash back as a
// .crt or a raw image through a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "chips/memory/flash040.h"

// A flash chip that is not up (no cartridge attached) reads as $FF and
// takes no stores. A store that leaves the chip out of its read mode moves
// the CPU's fetches off the ROM so they see the chip's status.
uint8_t flashcart_chip_read(flash040_context_t *chip, bool ready, uint32_t addr);
void flashcart_chip_store(flash040_context_t *chip, bool ready, uint32_t addr, uint8_t value);
// Shuts the chip down when it is up.
void flashcart_chip_down(flash040_context_t *chip, bool &ready);

struct flashcart_crt_read_t {
    int packets = 0;       // CHIP packets read
    bool damaged = false;  // a header that did not parse stood before the end of the file
};

// Reads 8 KiB CHIP packets (at most max_packets) into rawcart at bank * 8192;
// a packet of another size, a bank at or above max_banks or, with
// need_8000, a load address other than $8000 fails (-1).
int flashcart_crt_read_8k(FILE *fd, uint8_t *rawcart, int max_banks, int max_packets,
                          bool need_8000, flashcart_crt_read_t *result);

// Writes `banks` 8 KiB banks as CHIP packets of type 2 (flash) at $8000 into
// a new .crt of the hardware type; with skip_erased a bank of all $FF is left
// out. 0 or -1; the old file stays unless the whole new one was written.
int flashcart_crt_save(const char *filename, int type, const char *name, const uint8_t *data,
                       int banks, bool skip_erased);
// The raw image; 0 or -1 as above.
int flashcart_raw_save(const char *filename, const uint8_t *data, size_t size);

// Where a flash cartridge's contents came from and may go back to: the file
// of the attach (the core's main cartridge name) as raw or .crt, nothing
// after a snapshot restore, and no write-back into a .crt that did not read
// whole.
struct flashcart_image_t {
    const char *cart;  // the cartridge's name, for messages
    int id;
    int kind = 0;      // 0 none, 1 raw, 2 .crt
    bool named = false;
    bool write_back_allowed = true;

    void attached_raw(void);
    // Warns about a damaged packet header and turns write-back off for it.
    void attached_crt(const flashcart_crt_read_t &got);
    void forget(void);
    // The file of the attach, null when there is none.
    const char *name(void) const;
    // The write-back as the flush request makes it: `no_name` without a file,
    // -1 for none or a refused image, else what the writer gives.
    int flush(int (*crt_save)(const char *), int (*bin_save)(const char *), int no_name) const;
    // The write-back of a detach, when asked: a failure is logged and shown.
    void write_back(int (*crt_save)(const char *), int (*bin_save)(const char *)) const;
};
