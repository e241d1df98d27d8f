// TAP tape images: a cassette recorded as the lengths of the read head's
// pulses, and a decoder for the programs stored on it (the ROM loader's own
// encoding and the common turbotape encoding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#define TAP_HDR_SIZE 20
#define TAP_HDR_MAGIC_OFFSET 0
#define TAP_HDR_VERSION 12
#define TAP_HDR_SYSTEM 13
#define TAP_HDR_VIDEO 14
#define TAP_HDR_LEN 16

// Header block types.
#define TAPE_FILE_TYPE_NONE 0
#define TAPE_FILE_TYPE_BASIC 1  // relocatable program
#define TAPE_FILE_TYPE_PRG 3    // non-relocatable program
#define TAPE_FILE_TYPE_SEQ 4    // sequential file header

#define TAPE_ENCODING_NONE 0
#define TAPE_ENCODING_CBM 1
#define TAPE_ENCODING_TURBOTAPE 2

// One file found on a tape image (TAP or T64).
typedef struct tape_file_record_s {
    uint8_t name[17];  // 16 characters, NUL-terminated
    uint8_t type;
    uint8_t encoding;
    uint16_t start_addr;
    uint16_t end_addr;
} tape_file_record_t;

// The datasette's tape modes.
#define DATASETTE_CONTROL_STOP 0
#define DATASETTE_CONTROL_START 1
#define DATASETTE_CONTROL_FORWARD 2
#define DATASETTE_CONTROL_REWIND 3
#define DATASETTE_CONTROL_RECORD 4
#define DATASETTE_CONTROL_RESET 5
#define DATASETTE_CONTROL_RESET_COUNTER 6

typedef struct tap_s {
    char *file_name;
    FILE *fd;
    int size;  // data bytes (file size - 20)
    uint8_t version;
    uint8_t system;
    uint8_t video;
    int clock;  // machine cycles per second of the recording
    char tap_id[13];
    int current_file_number;  // -1 before the first file
    int current_file_seek_position;
    size_t current_file_data_pos;
    size_t current_file_size;  // 1 with no data: decoding failed
    uint8_t *current_file_data;
    int offset;  // start of the pulse data
    tape_file_record_t *current_file_record;
    // The datasette's position state.
    int cycle_counter;        // current position in the data (bytes)
    int cycle_counter_total;  // largest position written
    int counter;
    int mode;
    uint32_t tap_position;  // tape time at the head, in units of 8 cycles
    uint32_t tap_length;
    int read_only;
    int has_changed;
} tap_t;

// Pulse ranges of the machine (cycles) and the log channel.
typedef struct tap_pulse_ranges_s {
    int short_min, short_max, middle_min, middle_max, long_min, long_max;
} tap_pulse_ranges_t;
void tap_init(const tap_pulse_ranges_t *ranges);

// NULL when the file is no TAP; read_only in: asked for, out: opened so.
tap_t *tap_open(const char *name, int *read_only);
int tap_close(tap_t *tap);
int tap_create(const char *name);

int tap_seek_start(tap_t *tap);
int tap_seek_to_file(tap_t *tap, unsigned int file_number);
int tap_seek_to_next_file(tap_t *tap, unsigned int allow_rewind);
tape_file_record_t *tap_get_current_file_record(tap_t *tap);
// Next bytes of the current file: count, 0 at the end, -1 when it cannot be decoded.
int tap_read(tap_t *tap, uint8_t *buf, size_t size);
void tap_seek_to_offset(tap_t *tap, size_t offset);
int tap_get_offset(tap_t *tap);
void tap_get_header(tap_t *tap, uint8_t *name);

// Decoder pieces, for tests: codes as described at each.
// A ROM-loader byte at the file position: 0..255, -1 no byte start / end,
// -2 bad, -3 end-of-data mark.
int tap_cbm_read_byte(tap_t *tap);
// A ROM-loader block (both copies) into buf; 0 with *len set, or negative.
int tap_cbm_read_block(tap_t *tap, uint8_t *buf, size_t maxlen, size_t *len);
// Scans for a pilot: 0 ROM loader, 1 turbotape, -1 none.
int tap_find_pilot(tap_t *tap, int mode);
