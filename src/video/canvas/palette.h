// Palettes: named lists of RGB colours, their ".opl" text files and the list
// of palette files found in the machine's data directories.
#pragma once

#include <cstdint>

typedef struct palette_entry_s {
    char *name;  // owned; NULL for computed colours
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} palette_entry_t;

typedef struct palette_s {
    unsigned int num_entries;
    palette_entry_t *entries;  // owned, num_entries of them
} palette_t;

// One row of the palette-file list; the last row has all three fields NULL.
typedef struct palette_file_entry_s {
    char *type;  // chip the palette is meant for, e.g. "VICII"
    char *name;  // name to show
    char *file;  // file name without directory
} palette_file_entry_t;

// Most palette files the list holds (plus the closing empty row).
#define PALETTE_FILE_LIST_MAX 60

// A palette of num_entries black colours; names (num_entries strings) may be
// NULL, which leaves every entry without a name.
palette_t *palette_create(unsigned int num_entries, const char *const names[]);
void palette_free(palette_t *palette);

// Reads a palette file (searched along the system-file path, also in the
// machine subdirectory subpath) into palette, which must have exactly as many
// entries as the file has colours. 0, or -1 with the palette left unchanged.
int palette_load(const char *file_name, const char *subpath, palette_t *palette);

// Writes the palette as a palette file; -1 when the file cannot be created,
// else the result of closing it.
int palette_write_file(const char *path, const palette_t *palette);

// The palette files of the machine directories ("C64") along the system-file
// path. Valid until the next call or palette_file_list_free.
palette_file_entry_t *palette_file_list_build(void);
void palette_file_list_free(void);

void palette_log_open(void);

// Module start-up and shutdown: the log channel, and the palette-file list.
void palette_init(void);
void palette_shutdown(void);
