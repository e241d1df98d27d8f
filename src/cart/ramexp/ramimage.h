// The RAM image files of the RAM cartridges: the RAM contents byte for byte,
// loaded or created when the cartridge is switched on and written back when
// it is switched off (when allowed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "framework/core/log.h"

struct RamImage {
    const char *label;  // "REU", "GEORAM", ... in the messages
    log_t *log;
    // Whether read, create and write failures are logged as errors (else as
    // messages), and where the write-back lines go (null: log).
    bool failures_are_errors = true;
    log_t *write_log = nullptr;
    // Whether the file was loaded or created in this activation: only such a
    // file is written back on deactivation (one that did not load is left
    // alone even after a size change).
    bool owned = false;

    // Loads the file into ram, or creates it from ram when it is missing.
    // 1: loaded or no file name (the registers take their reset state);
    // 0: the file exists but did not load, or was created; -1: it could not
    // be created.
    int activate(const char *filename, uint8_t *ram, size_t size);
    // Writes the RAM back when allowed (and the file is ours), logging it.
    void deactivate(const char *filename, int write_allowed, const uint8_t *ram, size_t size);

    // The same for a cartridge's RAM buffer, already sized and filled with its
    // power-on contents: a failed activation frees it (-1); deactivating
    // writes back when allowed and frees it.
    int activate(const char *filename, std::vector<uint8_t> &ram);
    void release(const char *filename, int write_allowed, std::vector<uint8_t> &ram);
};

// The common power-on pattern of the RAM cartridges.
void ramimage_pattern(uint8_t *ram, size_t size);
// Writes size bytes to name through a temporary file beside it, renamed over
// name only after a clean close; the old file stays on any failure.
int ramimage_save(const char *name, const uint8_t *data, size_t size);

// A RAM image kept as a .crt of the cartridge's id (one CHIP packet of the
// RAM's size, chip type 2 at $8000) or raw.
struct RamCrtImage {
    int id;
    uint8_t exrom, game;  // the .crt header's lines
    const char *name;
};
// Reads name into ram (whole or not at all): 2 for a .crt, 1 raw, -1.
int ramimage_read_crt_or_raw(const char *name, const RamCrtImage &image, std::vector<uint8_t> &ram);
// Writes ram as type 1 (raw, through a temporary file) or 2 (.crt): 0 or -1.
int ramimage_write_crt_or_raw(const char *name, int type, const RamCrtImage &image,
                              const std::vector<uint8_t> &ram);
