// Raw host files of the file-system device: open, read, write, rename, remove.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

// Mode indexes of rawfile_open.
#define FILEIO_COMMAND_READ        0  // "r", must exist
#define FILEIO_COMMAND_READ_WRITE  1  // "r+", must exist
#define FILEIO_COMMAND_CREATE_NEW  2  // "w", must not exist
#define FILEIO_COMMAND_WRITE       3  // "w", create or truncate
#define FILEIO_COMMAND_APPEND      4  // "a", must exist
#define FILEIO_COMMAND_APPEND_READ 5  // "a+", must exist
#define FILEIO_COMMAND_READ_OR_DIR 6  // "r"; a directory gives a handle without stream

// rawfile_rename / rawfile_remove results.
#define RAWFILE_OK            0
#define RAWFILE_FAILED        1
#define RAWFILE_EXISTS        2
#define RAWFILE_NOT_PERMITTED 3
#define RAWFILE_REMOVED       4

struct util_save_t;

struct rawfile_t {
    FILE *fd;            // NULL for a directory opened for listing
    char *name;          // file name part
    char *path;          // directory part
    unsigned int isdir;
    // Creating and replacing write a temporary file that becomes the named
    // one only when it was written and closed completely.
    struct util_save_t *save;
    int write_errno;     // why the first failed write failed, 0 while none did
};

// NULL with errno set on failure: EEXIST for a name that exists when a new
// file is wanted, ENOENT for a missing one, else the host's reason.
rawfile_t *rawfile_open(const char *file_name, const char *path, unsigned int command);
// Closes the file; 0, or -1 with errno set when written data did not reach the
// disk (a new or replacing file then stays as it was before the open).
int rawfile_destroy(rawfile_t *file);
ssize_t rawfile_read(rawfile_t *file, void *buf, size_t len);
ssize_t rawfile_write(rawfile_t *file, const void *buf, size_t len);
off_t rawfile_get_bytes_left(rawfile_t *file);
int rawfile_seek(rawfile_t *file, off_t offset, int whence);
off_t rawfile_tell(rawfile_t *file);
int rawfile_ferror(rawfile_t *file);
int rawfile_rename(const char *src_name, const char *dst_name, const char *path);
int rawfile_remove(const char *file_name, const char *path);
