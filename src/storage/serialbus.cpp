// Serial-bus helpers. No device answers yet: listings and sectors are empty.
#include "storage/serialbus.h"

#include <cstring>

namespace {

// Answers directory and sector requests with fixed empty results, and keeps per-unit tables
// indexed by the low four bits of the unit number, so unit 24 shares entry 8.
int device_type[16];
unsigned int truedrive_flag[16];

}  // namespace

// The caller gets a null buffer with the count 0.
int serialbus_lib_directory(unsigned int unit, const char *pattern, uint8_t **buf)
{
    (void)unit;
    (void)pattern;
    *buf = nullptr;
    return 0;
}

int serialbus_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector,
                              uint8_t *buf)
{
    (void)unit;
    (void)track;
    (void)sector;
    // The caller's buffer must hold 256 bytes.
    memset(buf, 0, 256);
    return 0;
}

int serialbus_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector,
                               uint8_t *buf)
{
    (void)unit;
    (void)track;
    (void)sector;
    (void)buf;
    return 0;
}

int serialbus_device_type_get(unsigned int unit)
{
    return device_type[unit & 0x0f];
}

void serialbus_truedrive_flag_set(unsigned int unit, unsigned int flag)
{
    truedrive_flag[unit & 0x0f] = flag;
}
