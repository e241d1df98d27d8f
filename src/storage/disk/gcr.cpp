// GCR codec of the 1541 family.
#include "storage/disk/gcr.h"

#include <cstring>

#include "framework/core/lib.h"

namespace {

// Nibble to 5-bit code, and back (codes outside the list decode to 0).
const uint8_t to_gcr[16] = {10, 11, 18, 19, 14, 15, 22, 23, 9, 25, 26, 27, 13, 29, 30, 21};
// Inverse of to_gcr: nibble 8 is stored as code 9, and entry 9 holds 8. Code 10 is the genuine 0,
// so a decoded 0 does not tell a valid code from an invalid one.
const uint8_t from_gcr[32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0, 12, 4, 5,
    0, 0, 2, 3, 0, 15, 6, 7, 0, 9, 10, 11, 0, 13, 14, 0,
};

// A bit cursor on a ring of bytes.
struct ring_reader {
    const uint8_t *data;
    unsigned int size;
    unsigned int byte;
    unsigned int shift;  // 7 is the most significant bit

    // The modulo needs a non-zero size, so callers rule out empty tracks first. Bit 13 starts at
    // byte 1 with shift 2.
    ring_reader(const gcr_track_t *t, unsigned int bit)
        : data(t->data), size(t->size), byte((bit >> 3) % t->size), shift(7 - (bit & 7)) {}

    unsigned int next()
    {
        unsigned int b = (data[byte] >> shift) & 1u;
        if (shift == 0) {
            shift = 7;
            if (++byte == size) {
                byte = 0;
            }
        } else {
            shift--;
        }
        return b;
    }
};

unsigned int track_bits(const gcr_track_t *t)
{
    return t->size * 8u;
}

// Has to be checked before any bit position is reduced modulo track_bits, which would divide by
// zero on a track of size 0.
bool track_empty(const gcr_track_t *t)
{
    return t == nullptr || t->data == nullptr || t->size == 0;
}

// Encodes 4 bytes into 5.
void encode_group(const uint8_t *in, uint8_t *out)
{
    // Eight 5-bit codes make 40 bits, hence the 64-bit accumulator. A first byte of 0x08 gives
    // codes 01010 and 01001, so the output starts with 0x52.
    uint64_t v = 0;
    for (int i = 0; i < 4; i++) {
        v = (v << 5) | to_gcr[in[i] >> 4];
        v = (v << 5) | to_gcr[in[i] & 15];
    }
    // The last nibble sits in the lowest bits, so the output is filled from its end backwards.
    for (int i = 4; i >= 0; i--) {
        out[i] = (uint8_t)v;
        v >>= 8;
    }
}

void encode_groups(const uint8_t *in, uint8_t *out, unsigned int n)
{
    for (unsigned int i = 0; i < n; i++) {
        encode_group(in + 4 * i, out + 5 * i);
    }
}

// Walks from bit position `start` for at most `limit` bits to the end of the
// next sync (ten or more 1 bits followed by a 0); the position of that 0 bit
// or -1. Positions are taken modulo the track's bit count.
int find_sync_end(const gcr_track_t *t, unsigned int start, unsigned int limit)
{
    const unsigned int bits = track_bits(t);
    ring_reader r(t, start % bits);
    unsigned int ones = 0;
    // Counting starts from zero here, so a sync already running at the start position counts only
    // from that point on.
    for (unsigned int i = 0; i < limit; i++) {
        if (r.next()) {
            ones++;
        } else {
            if (ones >= 10) {
                // i is the index of the bit just read, so this is the 0 itself: 40 ones read from
                // position 0 give 40. Both block marks encode to a leading 0, which makes it the
                // first bit of the block.
                return (int)((start + i) % bits);
            }
            ones = 0;
        }
    }
    return -1;
}

// Finds the sector's header and the end of the data block's sync.
int find_data_block(const gcr_track_t *track, unsigned int sector)
{
    int header = gcr_find_sector_header(track, sector);
    if (header < 0) {
        return header;
    }
    // The search starts on the header's own first bit. Valid codes never produce ten 1 bits in a
    // row, so an intact header is passed over and the next sync is the one found.
    int data = find_sync_end(track, (unsigned int)header, 4000);
    return data < 0 ? -3 : data;
}

}  // namespace

// The caller provides 340 + header_gap + sync_length bytes at out: 5 + 10 + 325 fixed ones plus
// the two variable parts.
void gcr_encode_sector(const uint8_t *data256, uint8_t *out, const uint8_t *header4,
                       unsigned int header_gap, unsigned int sync_length,
                       unsigned int error_code)
{
    // 0x55 alternates 0 and 1 bits, so find_sync_end never counts ten ones in it.
    const uint8_t sync = error_code == 3 ? 0x55 : 0xFF;
    uint8_t header[8];
    // With another mark the sync is still found, but the 0x08 test in gcr_find_sector_header
    // rejects the block.
    header[0] = error_code == 2 ? 0xFF : 0x08;
    header[2] = header4[0];
    header[3] = header4[1];
    header[4] = header4[2];
    // The ID byte is changed before the checksum is formed, so the header stays consistent and
    // only its ID differs.
    header[5] = error_code == 11 ? (uint8_t)(header4[3] ^ 0xFF) : header4[3];
    header[1] = header[2] ^ header[3] ^ header[4] ^ header[5];
    // Inverted after the sum was formed, so it cannot match. gcr_find_sector_header does not
    // compare this byte and still finds such a sector.
    if (error_code == 9) {
        header[1] ^= 0xFF;
    }
    // Filler that brings the header to 8 bytes, two whole groups.
    header[6] = 0x0F;
    header[7] = 0x0F;

    uint8_t block[260];
    block[0] = error_code == 4 ? 0x00 : 0x07;
    std::memcpy(block + 1, data256, 256);
    uint8_t sum = 0;
    for (unsigned int i = 0; i < 256; i++) {
        sum ^= data256[i];
    }
    block[257] = error_code == 5 ? (uint8_t)(sum ^ 0xFF) : sum;
    // Mark, 256 data bytes and checksum are 258 bytes; two more make 65 whole groups.
    block[258] = 0;
    block[259] = 0;

    std::memset(out, sync, 5);
    out += 5;
    encode_groups(header, out, 2);
    out += GCR_HEADER_GCR_LEN + header_gap;
    std::memset(out, sync, sync_length);
    out += sync_length;
    encode_groups(block, out, 65);
}

void gcr_convert_sector_to_gcr(const uint8_t *data256, uint8_t *out, const uint8_t *header4,
                               unsigned int header_gap, unsigned int sync_length,
                               unsigned int error_code)
{
    gcr_encode_sector(data256, out, header4, header_gap, sync_length, error_code);
}

// Blocks need not start on a byte boundary, so the codes are gathered bit by bit. The track must
// not be empty, and invalid codes are not reported.
void gcr_decode_groups(const gcr_track_t *track, unsigned int bit_position, uint8_t *out,
                       unsigned int n)
{
    ring_reader r(track, bit_position % track_bits(track));
    for (unsigned int g = 0; g < n; g++) {
        for (unsigned int b = 0; b < 4; b++) {
            uint8_t v = 0;
            for (unsigned int half = 0; half < 2; half++) {
                unsigned int code = 0;
                for (unsigned int i = 0; i < 5; i++) {
                    code = (code << 1) | r.next();
                }
                v = (uint8_t)((v << 4) | from_gcr[code]);
            }
            out[4 * g + b] = v;
        }
    }
}

int gcr_find_sector_header(const gcr_track_t *track, unsigned int sector)
{
    if (track_empty(track)) {
        return -3;
    }
    const unsigned int bits = track_bits(track);
    int first = -1;
    unsigned int pos = 0;
    for (;;) {
        // The limit is one full turn, so a ring without any sync ends the search instead of
        // looping.
        int block = find_sync_end(track, pos, bits);
        if (block < 0) {
            return -3;
        }
        uint8_t group[4];
        // One group is enough: it holds mark, checksum, sector and track, in that order. Only mark
        // and sector are compared.
        gcr_decode_groups(track, (unsigned int)block, group, 1);
        if (group[0] == 0x08 && group[2] == sector) {
            return block;
        }
        if (first < 0) {
            // Remembers where the round began; meeting this position again means that the ring has
            // been searched.
            first = block;
        } else if (block == first) {
            return -2;
        }
        // Resuming on the 0 bit after the sync resets the count of ones, so the same sync is not
        // matched twice in a row.
        pos = (unsigned int)block;
    }
}

int gcr_read_sector(const gcr_track_t *track, uint8_t *out256, unsigned int sector)
{
    int data = find_data_block(track, sector);
    if (data < 0) {
        // The helpers report failures as -2 and -3; the sign is dropped to give the result codes 2
        // and 3.
        return -data;
    }
    uint8_t block[260];
    gcr_decode_groups(track, (unsigned int)data, block, 65);
    std::memcpy(out256, block + 1, 256);
    // Tested before the checksum, so a block with both defects reports 4.
    if (block[0] != 0x07) {
        return 4;
    }
    uint8_t sum = 0;
    for (unsigned int i = 1; i <= 256; i++) {
        sum ^= block[i];
    }
    return sum == block[257] ? 1 : 5;
}

// Replaces just the 2600 bits of the data block; header, gap and both syncs keep their bits.
int gcr_write_sector(gcr_track_t *track, const uint8_t *in256, unsigned int sector)
{
    int data = find_data_block(track, sector);
    if (data < 0) {
        return -data;
    }
    uint8_t block[260];
    block[0] = 0x07;
    std::memcpy(block + 1, in256, 256);
    uint8_t sum = 0;
    for (unsigned int i = 0; i < 256; i++) {
        sum ^= in256[i];
    }
    block[257] = sum;
    block[258] = 0;
    block[259] = 0;
    uint8_t gcr[GCR_DATA_GCR_LEN];
    encode_groups(block, gcr, 65);

    // Store bit by bit so that the bits around an unaligned block stay.
    const unsigned int bits = track_bits(track);
    unsigned int pos = (unsigned int)data;
    for (unsigned int i = 0; i < GCR_DATA_GCR_LEN * 8; i++) {
        unsigned int bit = (gcr[i >> 3] >> (7 - (i & 7))) & 1u;
        // Position 13 selects byte 1 and mask 0x04, the sixth bit from the top.
        uint8_t mask = (uint8_t)(0x80 >> (pos & 7));
        uint8_t &byte = track->data[pos >> 3];
        byte = bit ? (uint8_t)(byte | mask) : (uint8_t)(byte & ~mask);
        // The block may run across the end of the ring and continue at bit 0.
        if (++pos == bits) {
            pos = 0;
        }
    }
    return 1;
}

// Zero filling leaves each slot with null data and size 0, which the codec treats as an empty
// track.
gcr_image_t *gcr_image_new(void)
{
    return static_cast<gcr_image_t *>(lib_calloc(1, sizeof(gcr_image_t)));
}

// Frees the slots but not the track data they point to, which its owner has to release.
void gcr_image_destroy(gcr_image_t *image)
{
    lib_free(image);
}
