// The listing of a tape image (TAP or T64): the tape's name and one entry
// per file, as the image contents listing shows them.
#pragma once

#include <cstdint>
#include <vector>

typedef struct tape_contents_file_s {
    uint8_t name[17];  // as recorded, NUL-terminated
    char type[7];      // "T" for turbotape or a blank, then "PRG " or "SEQ "
    int size;          // blocks: 0 for SEQ, else (end - start + 253) / 254
} tape_contents_file_t;

typedef struct tape_contents_s {
    uint8_t name[25];  // the T64's 24-character name, or the TAP's 12-character magic
    std::vector<tape_contents_file_t> files;
} tape_contents_t;

// false when the file is no tape image.
bool tape_contents_read(const char *file_name, tape_contents_t *contents);
