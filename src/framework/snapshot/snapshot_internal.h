// Records and module-wide state shared by the snapshot container's sources.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/snapshot/snapshot.h"

struct snapshot_s {
    FILE *file;
    long first_module_offset;
    bool write_mode;
    long file_size;              // reading: size of the whole file
    std::string temp_name;       // writing: the file being written, renamed at close
    std::string final_name;      // writing: the name it gets
    // Reading: the modules the readers opened (their offsets) and the names
    // they asked for in vain, for snapshot_log_unread.
    long modules_start = 0;
    std::vector<long> opened;
    std::vector<std::string> missing;
};

struct snapshot_module_s {
    FILE *file;
    bool write_mode;
    uint32_t size;               // writing: bytes so far; reading: size from the header
    long offset;                 // start of the module (its header)
    long size_offset;            // where the size field is
};

// Module-wide error state.
struct snapshot_error_state_t {
    int error;
    std::string filename;
    std::string module_name;
    bool module_open;
    long current_position;
    std::string machine_name;    // expected when reading
    std::string found_machine_name;
    uint8_t version_major;       // of the program that wrote the last opened file
    uint8_t version_minor;
    uint8_t version_micro;
    uint32_t revision;
};

snapshot_error_state_t &snapshot_state(void);

// Reads the module header at offset (the file is positioned there); false when
// it is cut short or its size leaves the file.
bool snapshot_read_module_header(snapshot_t *s, long offset, uint8_t *header, uint32_t *size_return);
int snapshot_file_write_bytes(FILE *f, const void *data, size_t n);
int snapshot_file_read_bytes(FILE *f, void *data, size_t n);
void snapshot_note_position(FILE *f);
// The text snapshot_display_version_error() shows.
std::string snapshot_version_error_text(const char *text, const char *filename);
