// Host files seen as Commodore files ("fileio"): a raw host file under its own
// name, or a P00 container (26-byte header with the Commodore name and the REL
// record length, host name in 8.3 form with a type letter and a number).
//
// Names passed in are PETSCII unless the command carries FILEIO_HOST_NAME.
// While a root is set (fileio_set_root), every host name is one path
// component and must resolve, symlinks followed, to a place inside the root;
// anything else is refused as if the file did not exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

#include "framework/files/rawfile.h"

#define FILEIO_FORMAT_RAW 1
#define FILEIO_FORMAT_P00 2

// Bit of the command: the name is a host name, taken without conversion.
#define FILEIO_HOST_NAME 0x10

#define P00_HEADER_SIZE 26

typedef struct fileio_info_s {
    char *name;          // Commodore name (PETSCII), owned
    unsigned int length;
    unsigned int type;   // 0 DEL, 1 SEQ, 2 PRG, 3 USR, 4 REL
    unsigned int format; // FILEIO_FORMAT_*
    rawfile_t *rawfile;
    char *replaces;      // a file removed once this new one is in place, owned, or NULL
} fileio_info_t;

fileio_info_t *fileio_open(const char *file_name, const char *path, unsigned int format,
                           unsigned int command, unsigned int type, int *reclen);
// 0, or -1 with errno set when written data did not reach the disk.
int fileio_close(fileio_info_t *info);
ssize_t fileio_read(fileio_info_t *info, uint8_t *buf, size_t len);
ssize_t fileio_write(fileio_info_t *info, const uint8_t *buf, size_t len);
off_t fileio_get_bytes_left(fileio_info_t *info);
int fileio_seek(fileio_info_t *info, off_t offset, int whence);
off_t fileio_tell(fileio_info_t *info);
int fileio_ferror(fileio_info_t *info);
int fileio_rename(const char *src_name, const char *dest_name, const char *path, unsigned int format);
int fileio_scratch(const char *file_name, const char *path, unsigned int format);

// The directory every host access must stay in; "" allows any place.
void fileio_set_root(const std::string &root);
// True when dir/name is a single component that lies (resolved) inside the root.
bool fileio_name_inside(const std::string &dir, const std::string &name);
// True when the resolved directory lies inside the root (or is the root).
bool fileio_dir_inside(const std::string &dir);

// P00 pieces, also used by the listing.
std::string p00_name_from_cbm(const char *cbm_name, unsigned int type);
// The type from a host name's P00 extension, -1 when it is none.
int p00_type_from_name(const char *host_name);
// Checks a header; fills the 16-byte name and the record length. 0 or -1.
int p00_check_header(const uint8_t *header, size_t length, uint8_t *name16, int *reclen);
