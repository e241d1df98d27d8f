// CRC-32 (the zlib/PNG polynomial).
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t crc32_buf(const void *buffer, size_t len);
// CRC-32 of a whole file; 0 when it cannot be read.
uint32_t crc32_file(const char *path);
// A 32-bit value in host byte order at a buffer position.
void crc32_store_value(uint8_t *pos, uint32_t value);
uint32_t crc32_load_value(const uint8_t *pos);
