// Pieces of the compressed-file layer shared between its source files.
#pragma once

#include <string>

#include "framework/core/log.h"

// Kinds of packing (the type of an open file).
enum zfile_type {
    ZFILE_TYPE_NONE = 0,
    ZFILE_TYPE_GZIP = 1,
    ZFILE_TYPE_BZIP2 = 2,
    ZFILE_TYPE_ARCHIVE = 3,
    ZFILE_TYPE_ZIPCODE = 4,
    ZFILE_TYPE_LYNX = 5,
    ZFILE_TYPE_TZX = 6,
};

// Outcome of one unpacking step.
enum zfile_step {
    ZFILE_STEP_NO,       // not this packing, or unpacking failed: try the next step
    ZFILE_STEP_DONE,     // unpacked into the temporary file
    ZFILE_STEP_REFUSED,  // packed, but cannot be opened in write mode (EACCES)
    ZFILE_STEP_FAILED,   // packed, but the unpacked copy could not be written (errno)
};

// A temporary file made by a step; private_dir when it lies in its own
// directory (handed to a program by name).
struct zfile_temp {
    std::string name;
    bool private_dir = false;
};

extern log_t zfile_log;

void zfile_temp_remove(const zfile_temp &temp);
// A step that failed: removes its temporary file and forgets it.
void zfile_temp_discard(zfile_temp &temp);

// The steps, each given the absolute source name; source_name as given
// decides by extension.
zfile_step zfile_try_archive(const char *name, bool write_mode, zfile_temp &temp);
zfile_step zfile_try_gzip(const char *name, zfile_temp &temp);
zfile_step zfile_try_bzip2(const char *name, zfile_temp &temp);
zfile_step zfile_try_zipcode(const char *name, bool write_mode, zfile_temp &temp);
zfile_step zfile_try_lynx(const char *name, bool write_mode, zfile_temp &temp);
zfile_step zfile_try_tzx(const char *name, zfile_temp &temp);

// Runs a program with stdout into a new temporary file; true when it exits with 0
// (temp then names the output), false with temp removed.
bool zfile_run_to_temp(char **argv, zfile_temp &temp);

// The member that the listing file of an archive names first as the one to
// unpack, read as the archiver for that archive's name prints it; "" when
// there is none (or no archiver takes the name).
std::string zfile_archive_member(const char *archive, const char *listing);
// Whether the file starts as a Lynx archive does.
bool zfile_is_lynx(const char *name);

// Case-insensitive "name ends with ext".
bool zfile_has_suffix(const char *name, const char *ext);
