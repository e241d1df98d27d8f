// The .crt cartridge file: a 64-byte header (hardware type, EXROM, GAME, name)
// followed by CHIP packets, each a 16-byte header and the image of one chip.
// Every number in the file is big-endian.
#pragma once

#include <cstdint>
#include <cstdio>

// Size of the raw cartridge buffer the packets are read into.
constexpr uint32_t CRT_RAW_BUFFER_SIZE = 0x1200000;

// Machine classes of the known signatures.
constexpr int CRT_MACHINE_C64 = 1;
constexpr int CRT_MACHINE_C128 = 2;
constexpr int CRT_MACHINE_VIC20 = 4;
constexpr int CRT_MACHINE_CBM2 = 32;
constexpr int CRT_MACHINE_PLUS4 = 64;

typedef struct crt_header_s {
    uint16_t version;
    uint16_t type;
    uint8_t subtype;
    int exrom;
    int game;
    char name[33];
    int machine_class;
} crt_header_t;

typedef struct crt_chip_header_s {
    uint32_t skip;
    uint16_t type;
    uint16_t bank;
    uint16_t start;
    uint16_t size;
} crt_chip_header_t;

// Opens and checks the header; the file is left at the first packet. NULL (with
// a log line) when the file is no .crt of this machine.
FILE *crt_open(const char *filename, crt_header_t *header);
// The hardware type as a signed number, -1 when no valid .crt.
int crt_getid(const char *filename);
// Whether the file begins with the signature of a .crt of this machine, with
// no log line either way: tells a raw image from a .crt quietly.
bool crt_has_c64_signature(const char *filename);
// Whether the file is a .crt of the hardware type; a raw image logs nothing.
bool crt_is_type(const char *filename, int type);
int crt_read_chip_header(crt_chip_header_t *chip, FILE *fd);
int crt_read_chip(uint8_t *rawcart, uint32_t offset, const crt_chip_header_t *chip, FILE *fd);

// Writers. The file is written as a temporary beside the target and moved
// over it only by crt_close_written with a good result, so a failed
// write-back never loses the old image; a replaced file keeps its
// permissions, and through a symbolic link the link's target is replaced.
FILE *crt_create(const char *filename, int type, int exrom, int game, const char *name);
FILE *crt_create_v11(const char *filename, int type, int subtype, int exrom, int game,
                     const char *name);
FILE *crt_create_machine(const char *filename, int type, int subtype, int exrom, int game,
                         const char *name, int machine_class);
FILE *crt_create_vic20(const char *filename, int type, int subtype, const char *name);
int crt_write_chip(const uint8_t *data, const crt_chip_header_t *chip, FILE *fd);
// Closes a file from one of the writers. ok non-zero: the file replaces the
// target (0, or -1 when closing or renaming failed); zero: it is removed (-1).
int crt_close_written(FILE *fd, int ok);
