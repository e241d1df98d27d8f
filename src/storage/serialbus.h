// Serial-bus helpers used by the monitor and the UI: directory and sector
// access through a unit's channels, and the units' device kinds.
#pragma once

#include <cstdint>

// Reads the directory of a unit into a new buffer; the number of bytes.
int serialbus_lib_directory(unsigned int unit, const char *pattern, uint8_t **buf);
int serialbus_lib_read_sector(unsigned int unit, unsigned int track, unsigned int sector,
                              uint8_t *buf);
int serialbus_lib_write_sector(unsigned int unit, unsigned int track, unsigned int sector,
                               uint8_t *buf);
int serialbus_device_type_get(unsigned int unit);
void serialbus_truedrive_flag_set(unsigned int unit, unsigned int flag);
