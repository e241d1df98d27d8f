// The virtual drive fuzz targets share one formatted base image per layout;
// an input picks the layout with its first byte and replaces whole blocks of
// the BAM, directory, file and side-sector area with its following bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "storage/vdrive/vdrive.h"

namespace vdrive_fuzz {

void init();
// Attaches the base image with the input's blocks laid over it to a fresh
// vdrive; NULL when the image does not attach.
vdrive_t *attach(const uint8_t *data, size_t size);
void detach(vdrive_t *vdrive);

// Bus-channel helpers: a command on channel 15, a whole read of a channel.
void command(vdrive_t *vdrive, const char *text, size_t length);
void drain(vdrive_t *vdrive, unsigned int secondary, size_t limit);
int open(vdrive_t *vdrive, const char *name, size_t length, unsigned int secondary);

}  // namespace vdrive_fuzz
