// Reading and writing .crt cartridge files.
#include "cart/core/crt.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "framework/core/log.h"
#include "framework/core/util.h"

namespace {

// Both the bytes read or written as the fixed header and the smallest length crt_open accepts in
// the header's own length field.
constexpr size_t kHeaderSize = 0x40;
constexpr const char *kC64Signature = "C64 CARTRIDGE   ";

// The text is compared and copied as exactly 16 bytes, so shorter names are padded with spaces and
// the terminating zero never reaches the file.
struct Signature {
    int machine_class;
    const char *text;
};

// In the order the reader compares them.
const Signature kSignatures[] = {
    {CRT_MACHINE_C64, "C64 CARTRIDGE   "},  {CRT_MACHINE_C128, "C128 CARTRIDGE  "},
    {CRT_MACHINE_CBM2, "CBM2 CARTRIDGE  "}, {CRT_MACHINE_VIC20, "VIC20 CARTRIDGE "},
    {CRT_MACHINE_PLUS4, "PLUS4 CARTRIDGE "},
};

uint32_t be32(const uint8_t *p)
{
    // The casts come before the shifts because a byte promotes to signed int, where a top byte of
    // 0x80 or more shifted by 24 would not fit.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

uint16_t be16(const uint8_t *p)
{
    return (uint16_t)(p[0] << 8 | p[1]);
}

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

void put_be16(uint8_t *p, uint16_t v)
{
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

void crt_report_invalid_header(void)
{
    log_error(LOG_DEFAULT, "CRT header invalid (expected:'%s').", kC64Signature);
}

// The saves of the writers' open files, moved into place when closed well.
std::vector<util_save_t *> pending;

// Shared by all the crt_create functions. The returned stream belongs to a save kept in pending,
// so it must be ended with crt_close_written; a plain fclose would leave the entry behind and
// never move the file into place.
FILE *create_header(const char *filename, uint16_t version, int type, int subtype, int exrom,
                    int game, const char *name, int machine_class)
{
    if (filename == nullptr) {
        return nullptr;
    }
    // Written beside the target and moved over it at the end: a replaced
    // file keeps its permissions, through a symbolic link its target is
    // replaced, and anything else than a regular file is refused.
    util_save_t *save = util_save_begin(filename, 0);
    if (save == nullptr) {
        return nullptr;
    }
    // Starts as zeros, so bytes not set below, including the rest of a short name, are written as
    // 0.
    uint8_t header[kHeaderSize] = {};
    for (const Signature &s : kSignatures) {
        if (s.machine_class == machine_class) {
            memcpy(header, s.text, 16);
        }
    }
    put_be32(header + 0x10, kHeaderSize);
    put_be16(header + 0x14, version);
    put_be16(header + 0x16, (uint16_t)type);
    header[0x18] = exrom ? 1 : 0;
    header[0x19] = game ? 1 : 0;
    header[0x1a] = (uint8_t)subtype;
    if (name != nullptr) {
        // At most 31 of the 32 name bytes are used, which leaves a zero at 0x3f even for a longer
        // name.
        size_t len = strnlen(name, 31);
        memcpy(header + 0x20, name, len);
    }
    if (fwrite(header, 1, kHeaderSize, save->fd) != kHeaderSize) {
        // Ended as failed before it enters pending, so the caller gets null and has nothing to
        // close.
        util_save_end(save, 0);
        return nullptr;
    }
    pending.push_back(save);
    return save->fd;
}

}  // namespace

// On success the caller owns the stream and must close it; every failing path closes it here.
FILE *crt_open(const char *filename, crt_header_t *header)
{
    FILE *fd = filename != nullptr ? fopen(filename, "rb") : nullptr;
    if (fd == nullptr) {
        return nullptr;
    }
    uint8_t raw[kHeaderSize];
    if (fread(raw, 1, kHeaderSize, fd) != kHeaderSize) {
        log_error(LOG_DEFAULT, "could not read CRT header.");
        fclose(fd);
        return nullptr;
    }
    // -1 marks an unknown signature, which gets a different log message from a known signature of
    // another machine.
    header->machine_class = -1;
    for (const Signature &s : kSignatures) {
        if (memcmp(raw, s.text, 16) == 0) {
            header->machine_class = s.machine_class;
            break;
        }
    }
    if (header->machine_class != CRT_MACHINE_C64) {
        if (header->machine_class == -1) {
            log_error(LOG_DEFAULT, "no CRT header found.");
        } else {
            crt_report_invalid_header();
        }
        fclose(fd);
        return nullptr;
    }
    uint32_t length = be32(raw + 0x10);
    if (length < kHeaderSize) {
        log_error(LOG_DEFAULT, "CRT header size is wrong (is 0x%02x, expected 0x%02x).", length,
                  (unsigned int)kHeaderSize);
        fclose(fd);
        return nullptr;
    }
    header->version = be16(raw + 0x14);
    header->type = be16(raw + 0x16);
    header->exrom = raw[0x18];
    header->game = raw[0x19];
    header->subtype = raw[0x1a];
    memcpy(header->name, raw + 0x20, 32);
    // The name field may fill all 32 bytes without a zero, hence the 33rd byte in the struct.
    header->name[32] = '\0';
    // Skips whatever a longer header adds: a length of 0x50 moves 0x10 bytes past the 0x40 already
    // read, to the first packet.
    if (length > kHeaderSize && fseek(fd, (long)(length - kHeaderSize), SEEK_CUR) != 0) {
        fclose(fd);
        return nullptr;
    }
    return fd;
}

int crt_getid(const char *filename)
{
    crt_header_t header;
    FILE *fd = crt_open(filename, &header);
    if (fd == nullptr) {
        return -1;
    }
    fclose(fd);
    // Types from 0x8000 up come back negative, for example 0xfffe as -2, so callers must compare
    // with signed ids.
    return (int16_t)header.type;
}

bool crt_has_c64_signature(const char *filename)
{
    FILE *fd = filename != nullptr ? fopen(filename, "rb") : nullptr;
    if (fd == nullptr) {
        return false;
    }
    char head[16] = {};
    bool read = fread(head, 1, sizeof head, fd) == sizeof head;
    fclose(fd);
    for (const Signature &s : kSignatures) {
        if (s.machine_class == CRT_MACHINE_C64) {
            return read && memcmp(head, s.text, sizeof head) == 0;
        }
    }
    return false;
}

bool crt_is_type(const char *filename, int type)
{
    // The signature test runs first because crt_getid logs an error for a file without a valid
    // header.
    return crt_has_c64_signature(filename) && crt_getid(filename) == type;
}

// Leaves the stream at the chip data. The end of the file gives -1 just as a malformed packet
// does, and chip is filled only on success.
int crt_read_chip_header(crt_chip_header_t *chip, FILE *fd)
{
    uint8_t raw[16];
    if (fread(raw, 1, 16, fd) != 16 || memcmp(raw, "CHIP", 4) != 0) {
        return -1;
    }
    uint32_t length = be32(raw + 4);
    uint16_t size = be16(raw + 0x0e);
    uint16_t start = be16(raw + 0x0c);
    // The length test must come first, since length - 16 would wrap for smaller values. A chip may
    // end exactly at the top of the address space: start 0xe000 with size 0x2000 gives 0x10000 and
    // passes.
    if (length < 16 || size > length - 16 || (uint32_t)start + size > 0x10000) {
        return -1;
    }
    // Packet bytes beyond the image, which crt_read_chip steps over: length 0x2010 with size
    // 0x2000 leaves 0, length 0x2020 leaves 0x10.
    chip->skip = length - 16 - size;
    chip->type = be16(raw + 8);
    chip->bank = be16(raw + 0x0a);
    chip->start = start;
    chip->size = size;
    return 0;
}

// Call after crt_read_chip_header on the same stream; it ends at the next packet. A short read
// returns -1 with part of the buffer possibly overwritten.
int crt_read_chip(uint8_t *rawcart, uint32_t offset, const crt_chip_header_t *chip, FILE *fd)
{
    // Added in 64 bits so that a large offset cannot wrap past the limit.
    if ((uint64_t)offset + chip->size > CRT_RAW_BUFFER_SIZE) {
        return -1;
    }
    if (fread(rawcart + offset, 1, chip->size, fd) != chip->size) {
        return -1;
    }
    if (chip->skip != 0 && fseek(fd, (long)chip->skip, SEEK_CUR) != 0) {
        return -1;
    }
    return 0;
}

int crt_write_chip(const uint8_t *data, const crt_chip_header_t *chip, FILE *fd)
{
    uint8_t raw[16];
    memcpy(raw, "CHIP", 4);
    // The length counts the packet header too, so 0x2000 bytes of data are stored as 0x2010. The
    // skip field is ignored and no extra bytes are written.
    put_be32(raw + 4, (uint32_t)chip->size + 16);
    put_be16(raw + 8, chip->type);
    put_be16(raw + 0x0a, chip->bank);
    put_be16(raw + 0x0c, chip->start);
    put_be16(raw + 0x0e, chip->size);
    if (fwrite(raw, 1, 16, fd) != 16) {
        return -1;
    }
    // With size 0 the data pointer is not touched and the packet is a header alone.
    if (chip->size != 0 && fwrite(data, 1, chip->size, fd) != chip->size) {
        return -1;
    }
    return 0;
}

FILE *crt_create(const char *filename, int type, int exrom, int game, const char *name)
{
    return create_header(filename, 0x0100, type, 0, exrom, game, name, CRT_MACHINE_C64);
}

FILE *crt_create_v11(const char *filename, int type, int subtype, int exrom, int game,
                     const char *name)
{
    return create_header(filename, 0x0101, type, subtype, exrom, game, name, CRT_MACHINE_C64);
}

FILE *crt_create_machine(const char *filename, int type, int subtype, int exrom, int game,
                         const char *name, int machine_class)
{
    return create_header(filename, 0x0200, type, subtype, exrom, game, name, machine_class);
}

FILE *crt_create_vic20(const char *filename, int type, int subtype, const char *name)
{
    return crt_create_machine(filename, type, subtype, 0, 0, name, CRT_MACHINE_VIC20);
}

// Finds the save by its stream, as the writers hand out only the FILE pointer.
int crt_close_written(FILE *fd, int ok)
{
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        if ((*it)->fd == fd) {
            // Copied out before the erase, which invalidates the iterator.
            util_save_t *save = *it;
            pending.erase(it);
            return util_save_end(save, ok) == 0 ? 0 : -1;
        }
    }
    // A stream that no writer here opened is just closed and reported as failed, whatever ok says;
    // null is accepted, so a failed create can be passed straight in.
    if (fd != nullptr) {
        fclose(fd);
    }
    return -1;
}
