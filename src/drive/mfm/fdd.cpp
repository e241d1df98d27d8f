// The MFM floppy mechanism: track build from image sectors, byte access for
// the controller, write-back of a changed track, stepping and the snapshot.
#include "drive/mfm/fdd.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "drive/core/drive.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "storage/disk/diskimage.h"

namespace {

// Keeps one track of a floppy in memory as 9-bit bytes and turns it under the head byte by byte.
// Attaching an image sets the geometry and an unbuilt buffer; the first access with the motor on
// fills it from image blocks. Stepping and head selection just change numbers: track_ready notices
// at the next access that loaded_track no longer matches, has a changed buffer written back to its
// old place and builds the new one. The paths share position, rotations and dirty, and a
// controller rate that differs from the image's turns the disk without passing data.
constexpr int MAX_CYLINDER = 83;
// The index pulse lasts while position is 0 to 15, about half a millisecond of a 200 ms revolution
// of 6250 bytes.
constexpr int INDEX_BYTES = 16;

struct crc_table_t {
    uint16_t t[256];
    constexpr crc_table_t() : t()
    {
        for (unsigned int i = 0; i < 256; i++) {
            uint16_t c = (uint16_t)(i << 8);
            for (int b = 0; b < 8; b++) {
                // The shift is done in int, so the cast is what drops the bit pushed out of the
                // 16-bit register.
                c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            }
            t[i] = c;
        }
    }
};
constexpr crc_table_t crc_table;

struct format_t {
    int sectors, size_code, iso, gap2, gap3, rate, image_sectors;
};

const format_t &format_of(int type)
{
    // Ten D81 sectors must fit the 6250 bytes of a track: 22 header bytes, gap2 22, 16 bytes up to
    // the data mark, 512 data bytes, 2 CRC bytes and gap3 35 make 609, so the track ends at 32 +
    // 6090 = 6122. Larger gaps could make put wrap the last sector over the first.
    static const format_t d81 = {10, 2, 1, 22, 35, 2, 40};
    static const format_t d1m = {10, 2, 0, 22, 35, 2, 256};
    static const format_t d2m = {10, 3, 0, 22, 100, 0, 256};
    static const format_t d4m = {20, 3, 0, 41, 100, 3, 256};
    switch (type) {
        case DISK_IMAGE_TYPE_D1M: return d1m;
        case DISK_IMAGE_TYPE_D2M: return d2m;
        case DISK_IMAGE_TYPE_D4M: return d4m;
        default: return d81;
    }
}

bool is_cmd_format(const fd_drive_t *fdd)
{
    int t = fdd->image != nullptr ? fdd->image->type : 0;
    return t == DISK_IMAGE_TYPE_D1M || t == DISK_IMAGE_TYPE_D2M || t == DISK_IMAGE_TYPE_D4M;
}

int track_size_of(int rate)
{
    static const int kbits[4] = {500, 300, 250, 1000};
    // Bytes in a 200 ms revolution: 250 kbit/s gives 250000 * 0.2 / 8 = 6250, which is 250 * 25.
    return kbits[rate & 3] * 25;
}

void alloc_track(fd_drive_t *fdd)
{
    // Uses image_rate, so the format fields have to be set before this call.
    fdd->track_size = track_size_of(fdd->image_rate);
    fdd->track_data.assign((size_t)fdd->track_size, 0x4e);
    fdd->mark_bits.assign(((size_t)fdd->track_size + 7) / 8, 0);
}

void put(fd_drive_t *fdd, int &pos, uint16_t value)
{
    // pos itself keeps growing and is wrapped here, so callers may run past the end of the track.
    size_t p = (size_t)(pos % fdd->track_size);
    fdd->track_data[p] = (uint8_t)value;
    uint8_t bit = (uint8_t)(1u << (p & 7));
    if (value & 0x100) {
        fdd->mark_bits[p >> 3] |= bit;
    } else {
        // A plain byte written over a sync byte has to clear the old mark, or it would still read
        // as an address mark.
        fdd->mark_bits[p >> 3] &= (uint8_t)~bit;
    }
    pos++;
}

uint16_t get(const fd_drive_t *fdd, int pos)
{
    size_t p = (size_t)(pos % fdd->track_size);
    uint16_t v = fdd->track_data[p];
    if (fdd->mark_bits[p >> 3] & (1u << (p & 7))) {
        v |= 0x100;
    }
    return v;
}

void put_run(fd_drive_t *fdd, int &pos, uint16_t value, int n)
{
    for (int i = 0; i < n; i++) {
        put(fdd, pos, value);
    }
}

// The image block (track, sector) of the first block of sector s (1-based)
// of the loaded track.
disk_addr_t block_addr(const fd_drive_t *fdd, int s, int block_in_sector)
{
    int cylinder = fdd->loaded_track >> 1;
    int head = fdd->loaded_track & 1;
    int per_sector = 1 << (fdd->size_code - 1);
    // Blocks are counted through both sides of a cylinder, then cut into image tracks. D81,
    // cylinder 39, head 0 with head_invert 1, sector 1: (1 + 78) * 10 * 2 = 1580, and 1580 / 40
    // gives track 40, sector 20. size_code must be at least 1 for the shift in per_sector.
    int block = ((head ^ fdd->head_invert) + cylinder * 2) * fdd->sectors * per_sector
                + (s - 1) * per_sector + block_in_sector;
    return disk_addr_t{(unsigned int)(block / fdd->image_sectors + 1),
                       (unsigned int)(block % fdd->image_sectors)};
}

void build_track(fd_drive_t *fdd)
{
    int cylinder = fdd->track;
    // Set before anything can fail, so a track that can't be built is not tried again at each
    // byte.
    fdd->loaded_track = cylinder * 2 + fdd->head;
    std::fill(fdd->track_data.begin(), fdd->track_data.end(), 0x4e);
    std::fill(fdd->mark_bits.begin(), fdd->mark_bits.end(), 0);
    if (cylinder > MAX_CYLINDER || fdd->image == nullptr) {
        return;
    }
    int pos = 32;
    // Formats with an index address mark start with its sync, mark byte and gap, which puts the
    // first sector at byte 146 instead of 32.
    if (!fdd->iso) {
        pos = 80;
        put_run(fdd, pos, 0x00, 12);
        put_run(fdd, pos, FDD_MARK_A1, 3);
        put(fdd, pos, 0xfc);
        put_run(fdd, pos, 0x4e, 50);
    }
    int side = fdd->head ^ fdd->head_invert;
    int n = fdd->size_code;
    int blocks = 1 << (n - 1);
    uint8_t block[256];
    for (int s = 1; s <= fdd->sectors; s++) {
        put_run(fdd, pos, 0x00, 12);
        put_run(fdd, pos, FDD_MARK_A1, 3);
        const uint8_t id[5] = {0xfe, (uint8_t)cylinder, (uint8_t)side, (uint8_t)s, (uint8_t)n};
        uint16_t crc = 0xffff;
        for (int i = 0; i < 3; i++) {
            // The CRC covers the three sync bytes too, but as plain 0xa1 without the mark bit.
            crc = fdd_crc(crc, 0xa1);
        }
        for (uint8_t b : id) {
            put(fdd, pos, b);
            crc = fdd_crc(crc, b);
        }
        put(fdd, pos, (uint8_t)(crc >> 8));
        put(fdd, pos, (uint8_t)crc);
        put_run(fdd, pos, 0x4e, fdd->gap2);
        put_run(fdd, pos, 0x00, 12);
        put_run(fdd, pos, FDD_MARK_A1, 3);
        put(fdd, pos, 0xfb);
        // The CRC register after 0xffff has taken in a1 a1 a1 fb, so the data field starts from a
        // constant.
        crc = 0xe295;
        for (int b = 0; b < blocks; b++) {
            disk_addr_t a = block_addr(fdd, s, b);
            if (disk_image_read_sector(fdd->image, block, &a) < 0) {
                // The track stays usable up to here; the rest keeps the 0x4e filler, so later
                // sectors are simply not found.
                return;
            }
            for (uint8_t v : block) {
                put(fdd, pos, v);
                crc = fdd_crc(crc, v);
            }
        }
        put(fdd, pos, (uint8_t)(crc >> 8));
        put(fdd, pos, (uint8_t)crc);
        put_run(fdd, pos, 0x4e, fdd->gap3);
    }
}

bool track_ready(fd_drive_t *fdd)
{
    if (fdd->image == nullptr || fdd->track_data.empty()) {
        return false;
    }
    if (fdd->loaded_track != fdd->track * 2 + fdd->head) {
        // The flush must come first: it reads the old track out of the buffer that build_track is
        // about to overwrite, and files it under the old loaded_track.
        fdd_flush(fdd);
        build_track(fdd);
    }
    return true;
}

// Revolutions since the count was reset; the count stops at its largest
// value instead of overflowing (only small counts are ever compared).
void count_rotations(fd_drive_t *fdd, int n)
{
    fdd->rotations = n >= INT_MAX - fdd->rotations ? INT_MAX : fdd->rotations + n;
}

void advance(fd_drive_t *fdd, int bytes)
{
    // a position past the end (the track just got shorter) is one division,
    // not a loop over every lost revolution
    fdd->position += bytes;
    if (fdd->position >= fdd->track_size) {
        count_rotations(fdd, fdd->position / fdd->track_size);
        fdd->position %= fdd->track_size;
    }
}

// Finds sector s on the loaded track from pos on (two revolutions at most)
// and writes it back; pos is left where the search stopped.
void write_back_sector(fd_drive_t *fdd, int s, int &pos)
{
    int cylinder = fdd->loaded_track >> 1;
    int side = (fdd->loaded_track & 1) ^ fdd->head_invert;
    int size = 128 << fdd->size_code;
    std::vector<uint8_t> data((size_t)size);
    int state = 0;
    int count = 0;
    for (int n = 0; n < 2 * fdd->track_size; n++, pos++) {
        uint16_t v = get(fdd, pos);
        // States 0 to 2 wait for zeros, sync and 0xfe, 3 to 6 match the ID, 7 and 8 skip its CRC,
        // 9 to 11 wait for the data mark, 12 collects the data, 13 and 14 pass the data CRC. An ID
        // mismatch restarts at 0, while a false data sync falls back to 9 and keeps the matched
        // ID. Neither CRC is compared.
        switch (state) {
            case 0: state = v == 0x000 ? 1 : 0; break;
            case 1: state = v == 0x000 ? 1 : v == FDD_MARK_A1 ? 2 : 0; break;
            case 2: state = v == FDD_MARK_A1 ? 2 : v == 0x0fe ? 3 : 0; break;
            case 3: state = v == cylinder ? 4 : 0; break;
            case 4: state = v == side ? 5 : 0; break;
            case 5: state = v == s ? 6 : 0; break;
            case 6: state = v == fdd->size_code ? 7 : 0; break;
            case 7: state = 8; break;
            case 8: state = 9; break;
            case 9: state = v == 0x000 ? 10 : 9; break;
            case 10: state = v == 0x000 ? 10 : v == FDD_MARK_A1 ? 11 : 9; break;
            case 11:
                state = v == FDD_MARK_A1 ? 11 : v == 0x0fb ? 12 : 9;
                count = 0;
                break;
            case 12:
                data[(size_t)count++] = (uint8_t)v;
                if (count == size) {
                    state = 13;
                }
                break;
            case 13: state = 14; break;
            case 14: {
                int blocks = size / 256;
                for (int b = 0; b < blocks; b++) {
                    disk_addr_t a = block_addr(fdd, s, b);
                    disk_image_write_sector(fdd->image, data.data() + b * 256, &a);
                }
                // Returning skips the loop's own increment, so the last CRC byte is stepped over
                // here.
                pos++;
                return;
            }
            default: state = 0; break;
        }
    }
}

}  // namespace

uint16_t fdd_crc(uint16_t crc, uint8_t byte)
{
    // The table holds the effect of eight shifts, so one lookup with the top byte and the new byte
    // replaces the bit loop.
    return (uint16_t)((crc << 8) ^ crc_table.t[((crc >> 8) ^ byte) & 0xff]);
}

fd_drive_t *fdd_init(int number, struct drive_s *owner)
{
    fd_drive_t *fdd = new fd_drive_t{};
    // The name takes the full number but the field keeps two bits: 5 gives "FDD5" with number 1.
    fdd->name = "FDD" + std::to_string(number);
    fdd->number = number & 3;
    fdd->disk_change = 1;
    fdd->write_protect = 1;
    fdd->tracks = MAX_CYLINDER;
    fdd->sectors = 10;
    fdd->rate = 2;
    fdd->size_code = 2;
    fdd->head_invert = 1;
    fdd->image_rate = 2;
    fdd->image_sectors = 40;
    fdd->iso = 1;
    // With no track loaded and track_size still 0, nothing turns or is built until an image is
    // attached.
    fdd->loaded_track = -1;
    fdd->owner = owner;
    return fdd;
}

void fdd_shutdown(fd_drive_t *fdd)
{
    // The image is borrowed and is not freed with the mechanism.
    delete fdd;
}

int fdd_image_attach(fd_drive_t *fdd, struct disk_image_s *image)
{
    const format_t &f = format_of(image->type);
    fdd->image = image;
    fdd->sectors = f.sectors;
    fdd->size_code = f.size_code;
    fdd->iso = f.iso;
    fdd->gap2 = f.gap2;
    fdd->gap3 = f.gap3;
    fdd->image_rate = f.rate;
    fdd->image_sectors = f.image_sectors;
    alloc_track(fdd);
    // Forces a build at the next access, even when the head stands where the previous disk left
    // it.
    fdd->loaded_track = -1;
    fdd->position = 0;
    fdd->dirty = 0;
    fdd->disk_change = 1;
    fdd->write_protect = image->read_only ? 1 : 0;
    return 0;
}

int fdd_image_detach(fd_drive_t *fdd)
{
    // Has to run while image is still set, as fdd_flush drops the changes of a drive without one.
    fdd_flush(fdd);
    fdd->image = nullptr;
    fdd->track_data.clear();
    fdd->mark_bits.clear();
    fdd->loaded_track = -1;
    fdd->disk_change = 1;
    return 0;
}

int fdd_rotate(fd_drive_t *fdd, int bytes)
{
    if (fdd->motor && fdd->image != nullptr && fdd->track_size > 0 && bytes > 0) {
        // Whole revolutions are counted apart from the remainder: 20000 bytes on a 6250-byte track
        // move the head by 1250 and add 3, plus one more if that passes the end.
        advance(fdd, bytes % fdd->track_size);
        count_rotations(fdd, bytes / fdd->track_size);
    }
    return bytes;
}

uint16_t fdd_read(fd_drive_t *fdd)
{
    if (!fdd->motor || !track_ready(fdd)) {
        return 0;
    }
    // At the wrong rate the controller sees zeros, which never form a sync, yet the disk moves on.
    uint16_t v = fdd->rate == fdd->image_rate ? get(fdd, fdd->position) : 0;
    advance(fdd, 1);
    return v;
}

int fdd_write(fd_drive_t *fdd, uint16_t value)
{
    if (!fdd->motor) {
        return -1;
    }
    if (!track_ready(fdd)) {
        return 0;
    }
    if (fdd->rate == fdd->image_rate) {
        // put advances its argument, so it gets a copy; advance below does the real move with wrap
        // and revolution count.
        int pos = fdd->position;
        put(fdd, pos, value);
        fdd->dirty = 1;
    }
    advance(fdd, 1);
    return 0;
}

bool fdd_index(const fd_drive_t *fdd)
{
    return fdd->position < INDEX_BYTES;
}

void fdd_index_count_reset(fd_drive_t *fdd)
{
    fdd->rotations = 0;
}

int fdd_index_count(const fd_drive_t *fdd)
{
    return fdd->rotations;
}

bool fdd_track0(const fd_drive_t *fdd)
{
    return fdd->track == 0;
}

bool fdd_write_protect(const fd_drive_t *fdd)
{
    return fdd->write_protect != 0;
}

bool fdd_disk_change(const fd_drive_t *fdd)
{
    return fdd->disk_change != 0;
}

void fdd_seek_pulse(fd_drive_t *fdd, int inwards)
{
    if (!fdd->motor) {
        return;
    }
    fdd->track = std::clamp(fdd->track + (inwards ? 1 : -1), 0, fdd->tracks);
    if (fdd->image != nullptr) {
        // A step pulse with a disk inserted is what clears the disk-change signal; without a disk
        // it stays set.
        fdd->disk_change = 0;
    }
    if (fdd->owner != nullptr) {
        // Half tracks count from 2, so cylinder 0 is 2 and cylinder 39 is 80.
        fdd->owner->current_half_track = fdd->track * 2 + 2;
    }
    if (fdd->image != nullptr && !is_cmd_format(fdd)
        && fdd->image->tracks * 2 < (unsigned int)(fdd->track * 2 + 2)) {
        log_warning(LOG_DEFAULT, "disk image will get extended (%d tracks)", fdd->track + 1);
    }
}

void fdd_select_head(fd_drive_t *fdd, int head)
{
    fdd->head = head & 1;
}

void fdd_set_motor(fd_drive_t *fdd, int on)
{
    fdd->motor = on & 1;
}

void fdd_set_rate(fd_drive_t *fdd, int rate)
{
    fdd->rate = rate & 3;
}

int fdd_flush(fd_drive_t *fdd)
{
    if (!fdd->dirty) {
        return 0;
    }
    // All sectors are searched and written, not just the changed ones, as dirty doesn't say which
    // bytes changed.
    fdd->dirty = 0;
    if (fdd->loaded_track < 0 || (fdd->loaded_track >> 1) > MAX_CYLINDER || fdd->image == nullptr
        || fdd->track_data.empty()) {
        return 0;
    }
    // pos carries on from sector to sector, so sectors in ascending order are all found in about
    // one revolution.
    int pos = 0;
    for (int s = 1; s <= fdd->sectors; s++) {
        write_back_sector(fdd, s, pos);
    }
    return 0;
}
