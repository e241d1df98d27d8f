// CRC-32 with the reflected polynomial 0xEDB88320, as used by zlib and PNG.
#include "framework/core/crc32.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"

namespace {

// Computes CRC-32 one byte at a time through a 256-entry table, for a buffer or for a file read
// whole into memory. A 0 from crc32_file can mean a failure, an empty file or a real checksum.
constexpr uint32_t crc32_polynomial = 0xedb88320u;

std::array<uint32_t, 256> make_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        // Each round handles one bit, lowest first. For i = 128, seven shifts bring c to 1 and the
        // eighth leaves the polynomial, so table[128] is 0xedb88320.
        for (int k = 0; k < 8; k++) {
            c = (c & 1) ? (c >> 1) ^ crc32_polynomial : c >> 1;
        }
        table[i] = c;
    }
    return table;
}

// Built on first use, kept for the program's lifetime.
const std::array<uint32_t, 256> &crc32_table()
{
    static const std::array<uint32_t, 256> table = make_table();
    return table;
}

}  // namespace

uint32_t crc32_buf(const void *buffer, size_t len)
{
    // The loop would give 0 for no bytes as well; returning early means buffer is not touched and
    // may be null.
    if (len == 0) {
        return 0;
    }
    const auto &table = crc32_table();
    const uint8_t *p = static_cast<const uint8_t *>(buffer);
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < len; i++) {
        crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
    }
    return crc ^ 0xffffffffu;
}

uint32_t crc32_file(const char *path)
{
    if (path == nullptr || *path == '\0') {
        return 0;
    }
    // Regular files only: a FIFO or a device would hold the caller, or
    // never end.
    FILE *f = util_fopen_regular(path, "rb");
    if (f == nullptr) {
        return 0;
    }
    uint32_t crc = 0;
    int64_t len = archdep_file_size(f);
    if (len > 0) {
        uint8_t *buf = static_cast<uint8_t *>(lib_malloc(static_cast<size_t>(len)));
        // A short read leaves crc at 0 instead of giving the checksum of a part.
        if (fread(buf, 1, static_cast<size_t>(len), f) == static_cast<size_t>(len)) {
            crc = crc32_buf(buf, static_cast<size_t>(len));
        }
        lib_free(buf);
    }
    fclose(f);
    return crc;
}

void crc32_store_value(uint8_t *pos, uint32_t value)
{
    // memcpy allows pos to be unaligned; it must have four bytes of room.
    memcpy(pos, &value, sizeof value);
}

uint32_t crc32_load_value(const uint8_t *pos)
{
    uint32_t value;
    memcpy(&value, pos, sizeof value);
    return value;
}
