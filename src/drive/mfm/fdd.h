// The MFM floppy mechanism behind the WD1770 and the PC8477: one rotating
// track in memory, built from the sectors of a D81, D1M, D2M or D4M image and
// written back when the head leaves it. Bytes are 9-bit values: bit 8 marks
// an address-mark sync byte written without its clock bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct disk_image_s;
struct drive_s;
struct snapshot_s;

typedef struct fd_drive_s {
    std::string name;      // "FDD%d"
    int number;
    int disk_change;
    int write_protect;
    int track;             // cylinder under the head, 0-83
    int tracks;            // highest cylinder
    int head;
    int sectors;           // sectors per track of the format
    int motor;
    int rate;              // data rate code chosen by the controller
    int size_code;         // sector bytes = 128 << size_code
    int iso;               // the track has no index address mark
    int gap2;
    int gap3;
    int head_invert;
    int image_rate;        // data rate code of the format
    int image_sectors;     // 256-byte blocks per image track
    int rotations;         // revolutions since the last count reset
    struct drive_s *owner;
    struct disk_image_s *image;
    int position;          // byte under the head
    int track_size;        // bytes per revolution
    int loaded_track;      // cylinder * 2 + head in memory, -1 none
    int dirty;
    std::vector<uint8_t> track_data;
    std::vector<uint8_t> mark_bits;
} fd_drive_t;

// Marked MFM sync bytes as the controllers see them.
#define FDD_MARK_A1 0x1a1
#define FDD_MARK_C2 0x1c2

fd_drive_t *fdd_init(int number, struct drive_s *owner);
void fdd_shutdown(fd_drive_t *fdd);
int fdd_image_attach(fd_drive_t *fdd, struct disk_image_s *image);
int fdd_image_detach(fd_drive_t *fdd);
int fdd_rotate(fd_drive_t *fdd, int bytes);
uint16_t fdd_read(fd_drive_t *fdd);
int fdd_write(fd_drive_t *fdd, uint16_t value);
bool fdd_index(const fd_drive_t *fdd);
void fdd_index_count_reset(fd_drive_t *fdd);
int fdd_index_count(const fd_drive_t *fdd);
bool fdd_track0(const fd_drive_t *fdd);
bool fdd_write_protect(const fd_drive_t *fdd);
bool fdd_disk_change(const fd_drive_t *fdd);
void fdd_seek_pulse(fd_drive_t *fdd, int inwards);
void fdd_select_head(fd_drive_t *fdd, int head);
void fdd_set_motor(fd_drive_t *fdd, int on);
void fdd_set_rate(fd_drive_t *fdd, int rate);
int fdd_flush(fd_drive_t *fdd);
int fdd_snapshot_write_module(fd_drive_t *fdd, struct snapshot_s *s);
int fdd_snapshot_read_module(fd_drive_t *fdd, struct snapshot_s *s);

// CRC-16 (polynomial $1021, most significant bit first) of one byte.
uint16_t fdd_crc(uint16_t crc, uint8_t byte);
