// Compressed file access: opens gzip and bzip2 files, zip, lha, tar and zoo
// archives, Zipcode and Lynx packs and TZX tapes as if they were plain files.
// The packed image is unpacked once, at open, into a temporary file; a gzip or
// bzip2 file opened for writing is compressed back over its source at close.
#pragma once

#include <cstdint>
#include <cstdio>

// What zfile_fclose does with the source file.
#define ZFILE_KEEP    0
#define ZFILE_REQUEST 1
#define ZFILE_DEL     2

// NULL for a NULL or empty name; in write mode ("w" or "+") the file must
// exist and be writable, and packed archive members are refused (EACCES).
FILE *zfile_fopen(const char *name, const char *mode);
// 0, or -1 with errno set (EBADF for a failed write-back).
int zfile_fclose(FILE *stream);
// Records a close action for the open file of that name; 0, or -1 when none is open.
int zfile_close_action(const char *filename, int action, const char *request_str);
// Frees the list of open files (exit).
void zfile_shutdown(void);

// gzip (level 9) the plain file src into dest; 0 or -1.
int zfile_compress_gzip(const char *dest, const char *src);
// bzip2 the plain file src into dest with the external "bzip2"; 0 or -1.
int zfile_compress_bzip2(const char *src, const char *dest);

// Decodes one Zipcode sector of the expected track into the 256-byte buffer;
// 0 for a good sector, non-zero otherwise.
int zfile_zipcode_read_sector(FILE *fd, int track, int *sector, uint8_t *buf);
