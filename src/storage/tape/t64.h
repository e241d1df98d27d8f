// T64 tape archives: a directory of program files, served through the tape
// traps (no datasette plays them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define T64_HDR_SIZE 64
#define T64_REC_SIZE 32
#define T64_FILE_RECORD_FREE 0
#define T64_FILE_RECORD_NORMAL 1

typedef struct t64_header_s {
    uint8_t magic[32];
    uint16_t version;
    uint16_t num_entries;
    uint16_t num_used;
    uint8_t description[24];
} t64_header_t;

typedef struct t64_file_record_s {
    int entry_type;
    uint8_t cbm_name[16];
    uint8_t cbm_type;
    uint16_t start_addr;
    uint16_t end_addr;
    uint32_t contents;  // file offset of the data
    int index;
} t64_file_record_t;

typedef struct t64_s {
    char *file_name;
    FILE *fd;
    t64_header_t header;
    t64_file_record_t *file_records;
    int current_file_number;
    size_t current_file_seek_position;
} t64_t;

// NULL when the file is no T64; T64s are always read-only.
t64_t *t64_open(const char *name, int *read_only);
int t64_close(t64_t *t64);
int t64_seek_start(t64_t *t64);
int t64_seek_to_file(t64_t *t64, int file_number);
int t64_seek_to_next_file(t64_t *t64, unsigned int allow_rewind);
t64_file_record_t *t64_get_current_file_record(t64_t *t64);
int t64_read(t64_t *t64, uint8_t *buf, size_t size);
void t64_get_header(t64_t *t64, uint8_t *name);
