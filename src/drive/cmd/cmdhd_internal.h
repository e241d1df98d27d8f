// What the parts of the CMD HD share: the boot signature, the search for the
// system area and the SCSI hooks.
#pragma once

#include <cstdint>

#include "drive/cmd/cmdhd.h"

// "CMD HD  " and the code that follows it in the last 16 bytes of the block
// that carries the HDDOS's boot signature.
extern const uint8_t cmdhd_boot_signature[16];

// The signature ends the 512-byte block at data.
bool cmdhd_is_boot_block(const uint8_t *data);
// Looks for the system area on the image; reads "RAMLINK" for the cable.
void cmdhd_find_boot_block(cmdhd_context_t *hd);
// The format, after-read and before-write hooks into the unit's SCSI bus.
void cmdhd_install_scsi_hooks(cmdhd_context_t *hd);
// The record of a unit number 8-11, or NULL.
cmdhd_context_t *cmdhd_of_unit(unsigned int unit);
