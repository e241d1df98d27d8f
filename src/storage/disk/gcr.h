// GCR codec of the 1541 family: sectors to and from the group-coded bit
// stream of a track. Every nibble becomes a 5-bit code, 4 bytes become 5.
// Bit positions count from the most significant bit of byte 0; a track is a
// ring, so reading or writing past its last byte continues at byte 0.
#pragma once

#include <cstdint>

#define MAX_GCR_TRACKS 168

// One half track: data (owned by whoever filled it) and size in bytes.
typedef struct gcr_track_s {
    uint8_t *data;
    unsigned int size;
} gcr_track_t;

// The GCR surface of one disk: slot k holds half track k + 2.
typedef struct gcr_image_s {
    gcr_track_t tracks[MAX_GCR_TRACKS];
} gcr_image_t;

// Header block length 8 (10 in GCR), data block 260 (325 in GCR).
#define GCR_HEADER_GCR_LEN 10
#define GCR_DATA_GCR_LEN 325

// Encodes one sector at out: 5 sync bytes, the 10 GCR header bytes, header_gap
// bytes left untouched, sync_length sync bytes, the 325 data-block bytes.
// header4 is sector, track, ID2, ID1. error_code (2, 3, 4, 5, 9, 11) builds
// that defect; any other value encodes a good sector.
void gcr_encode_sector(const uint8_t *data256, uint8_t *out, const uint8_t *header4,
                       unsigned int header_gap, unsigned int sync_length,
                       unsigned int error_code);
// The same, under the name the image back ends use.
void gcr_convert_sector_to_gcr(const uint8_t *data256, uint8_t *out, const uint8_t *header4,
                               unsigned int header_gap, unsigned int sync_length,
                               unsigned int error_code);

// The bit position just after the sync of the sector's header block; -3 for a
// track without data or sync, -2 when no header of that sector exists.
int gcr_find_sector_header(const gcr_track_t *track, unsigned int sector);
// 1 read, 2 no header, 3 no sync, 4 no data mark ($07), 5 data checksum.
// The data bytes are copied out whenever a data block was decoded.
int gcr_read_sector(const gcr_track_t *track, uint8_t *out256, unsigned int sector);
// 1 written in place, or 2, 3 as for reading.
int gcr_write_sector(gcr_track_t *track, const uint8_t *in256, unsigned int sector);
// Decodes n groups from any bit position into 4n bytes.
void gcr_decode_groups(const gcr_track_t *track, unsigned int bit_position, uint8_t *out,
                       unsigned int n);

gcr_image_t *gcr_image_new(void);
void gcr_image_destroy(gcr_image_t *image);
