// The RAM image files of the RAM cartridges: the RAM contents byte for byte,
// loaded or created when the cartridge is switched on and written back when
// it is switched off (when allowed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/core/log.h"
#include "framework/settings/resources.h"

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
    // With load_address_allowed a file of the RAM's size with a two-byte load
    // address in front loads too (the form a cartridge's attach may take);
    // the two bytes are kept and every write to that file puts them in front
    // again.
    bool load_address_allowed = false;
    std::string load_address_file = {};  // the file read with one, else empty
    uint8_t load_address[2] = {};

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

    // The "<X>size" setter: a size the cartridge has (valid) is taken inside
    // around(change), as with ramimage_set_name; 0, or -1 for a size refused
    // (logged).
    template <typename Around>
    int set_size(int *setting, int value, bool valid, Around around) const
    {
        if (value == *setting) {
            return 0;
        }
        if (!valid) {
            log_message(*log, "Unknown %s size %d.", label, value);
            return -1;
        }
        around([setting, value] { *setting = value; });
        return 0;
    }

    // Writes the RAM (while on) to a named file, logging a failure, and with
    // announce the write itself, as the write-back does: 0 or -1.
    int save(const char *filename, const std::vector<uint8_t> &ram, bool announce = false) const;
    // Writes the RAM to a named file through a temporary file, in the form
    // the image was read in when it is that file: 0 or -1.
    int write(const char *filename, const uint8_t *ram, size_t size) const;
};

// The image file settings every RAM cartridge has ("<X>filename" and
// "<X>ImageWrite") and the file calls around them.
// Registers the cartridge's string settings, then its int settings.
int ramimage_resources_register(const resource_string_t *strings, const resource_int_t *ints);
// Frees the file name setting (at shutdown).
void ramimage_name_free(char **setting);
// The file name setting, "" while none is set.
const char *ramimage_name(const char *setting);
// For a new file name: 0 when it is the current one (nothing to do), -1
// when it cannot be used, 1 when it is to be taken. With none_is_empty no
// setting and no name stand for "".
int ramimage_name_check(const char *setting, const char *name, bool none_is_empty = false);
// Takes the name into the setting ("" for none).
void ramimage_name_take(char **setting, const char *name);
// The "<X>filename" setter: a name that can be used is taken inside
// around(change), which releases the image and sets it up again as the
// cartridge needs; 0, or -1 for a name refused.
template <typename Around>
int ramimage_set_name(char **setting, const char *name, Around around, bool none_is_empty = false)
{
    int check = ramimage_name_check(*setting, name, none_is_empty);
    if (check > 0) {
        around([setting, name] { ramimage_name_take(setting, name); });
    }
    return check < 0 ? -1 : 0;
}
// Takes a snapshot's RAM contents for a cartridge that plugs in again with
// them: the image file is no longer its (no type, image-write off), so the
// restored RAM never goes back to it. -1, with the RAM freed, when plug_in
// fails.
int ramimage_restore(std::vector<uint8_t> &ram, std::vector<uint8_t> &contents, int *file_type,
                     int *image_write, int (*plug_in)(void));
// The "<X>ImageWrite" setter: param points at the setting.
int ramimage_set_image_write(int value, void *param);
// Fills the RAM (while on) with the first size bytes of an attached image.
void ramimage_fill(std::vector<uint8_t> &ram, const uint8_t *rawcart, size_t size);

// A RAM cartridge that its enable setting switches on and off: the RAM and
// its image are set up before the port is taken and released before the port
// is given up.
struct RamImageSwitch {
    int *enabled;
    int (*activate)(void);  // the RAM and its image
    void (*deactivate)(void);
    int (*plug_in)(void);  // the export entry and the I/O sources
    void (*pull_out)(void);

    int on(void);
    void off(void);
    // The enable setting's setter.
    int set(int value);
    // Switches off around a change of the settings, and on again when it was.
    template <typename Change>
    void restart(Change change)
    {
        bool was_on = *enabled != 0;
        off();
        change();
        if (was_on) {
            on();
        }
    }
    // Keeps the port around a change of the settings: the RAM and its image
    // are released and set up again; the port goes when that fails.
    template <typename Change>
    void reopen(Change change)
    {
        if (*enabled) {
            deactivate();
        }
        change();
        if (*enabled && activate() < 0) {
            pull_out();
        }
    }
};

// The enable setter of a cartridge whose setting's param is its switch.
int ramimage_set_enabled(int value, void *param);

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
// Reads name into ram, keeping the type it came as in *type: 0 or -1.
int ramimage_read_typed(const char *name, const RamCrtImage &image, std::vector<uint8_t> &ram, int *type);
// Loads the named image into ram, or creates it raw when it is missing; a
// file that exists but does not read is left as it is and never written
// back (type 0). The log names it "<label> image". -1 when it cannot be
// created.
int ramimage_crt_load(const char *name, const RamCrtImage &image, const char *label,
                      std::vector<uint8_t> &ram, int *type);
// Writes ram back into the named image when allowed and the file is ours
// (type 1 or 2), logged as "<label> image".
void ramimage_crt_write_back(const char *name, int write_allowed, const RamCrtImage &image,
                             const char *label, const std::vector<uint8_t> &ram, int type);
