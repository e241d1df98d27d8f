// G64 and G71 files: the raw GCR stream of every half track as the head reads it.
#include <cstring>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "storage/disk/fsimage.h"

namespace {

// Stays LOG_ERR until fsimage_gcr_init opens the channel, so that call has to come before messages
// can carry this back end's name.
log_t gcr_log = LOG_ERR;

// Little-endian whatever the host: the bytes 0x9C 0x02 0x00 0x00 give 0x29C, or 668. Each byte is
// widened before its shift, because a plain int shifted left by 24 could run into the sign bit.
uint32_t load_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)
           | ((uint32_t)p[3] << 24);
}

void store_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = (uint8_t)(v >> (8 * i));
    }
}

}  // namespace

// Returns the file offset of a half track's record, 0 when none is stored, or -1 on failure. The
// header is read again on each call, so the limits come from the file itself. An early failure
// leaves both outputs unset, so callers must test the result first.
long fsimage_gcr_seek_half_track(fsimage_t *fsimage, unsigned int half_track,
                                 uint16_t *max_track_length, uint8_t *num_half_tracks)
{
    if (fsimage == nullptr || fsimage->fd == nullptr) {
        log_error(gcr_log, "Attempt to read without disk image.");
        return -1;
    }
    uint8_t header[12];
    if (util_file_read_at(fsimage->fd, header, 12, 0) != 0) {
        log_error(gcr_log, "Could not read GCR disk image.");
        return -1;
    }
    if ((std::memcmp(header, "GCR-1541", 8) != 0 && std::memcmp(header, "GCR-1571", 8) != 0)
        || header[8] != 0) {
        log_error(gcr_log, "Unexpected GCR header found.");
        return -1;
    }
    if (header[9] > MAX_GCR_TRACKS) {
        log_error(gcr_log, "Too many half tracks.");
        return -1;
    }
    *num_half_tracks = header[9];
    *max_track_length = (uint16_t)(header[10] | (header[11] << 8));
    // Half tracks count from 2, which is track 1: a table of 84 entries covers 2 to 85. The lower
    // test keeps the unsigned subtraction from wrapping.
    if (half_track < 2 || half_track - 2 >= header[9]) {
        return 0;  // no table entry: nothing stored
    }
    uint8_t entry[4];
    // The table follows the 12 header bytes with 4 bytes an entry: half track 2 lies at 4 * 2 + 4
    // = 12, half track 3 at 16.
    if (util_file_read_at(fsimage->fd, entry, 4, 4 * (int64_t)half_track + 4) != 0) {
        log_error(gcr_log, "Could not read GCR disk image.");
        return -1;
    }
    return (long)load_u32(entry);
}

// On success the caller owns raw->data and releases it with lib_free. On failure data is null and
// size 0.
int fsimage_gcr_read_half_track(const disk_image_t *image, unsigned int half_track,
                                gcr_track_t *raw)
{
    uint16_t max_len;
    uint8_t num;
    raw->data = nullptr;
    raw->size = 0;
    long offset = fsimage_gcr_seek_half_track(image->media, half_track, &max_len, &num);
    if (offset < 0) {
        return -1;
    }
    // A missing record is no error: the caller gets a track of nominal length filled with 0x55.
    if (offset == 0) {
        // The second side of a G71 repeats the speed zones of the first.
        raw->size = disk_image_raw_track_size((unsigned int)image->type, half_track / 2);
        raw->data = static_cast<uint8_t *>(lib_malloc(raw->size));
        std::memset(raw->data, 0x55, raw->size);
        return 0;
    }
    uint8_t len_bytes[2];
    if (util_file_read_at(image->media->fd, len_bytes, 2, offset) != 0) {
        log_error(gcr_log, "Could not read GCR disk image.");
        return -1;
    }
    const unsigned int len = len_bytes[0] | (len_bytes[1] << 8);
    if (len == 0 || len > max_len) {
        log_error(gcr_log, "Track field length %u is not supported.", len);
        return -1;
    }
    raw->data = static_cast<uint8_t *>(lib_calloc(1, len));
    raw->size = len;
    if (util_file_read_at(image->media->fd, raw->data, len, offset + 2) != 0) {
        log_error(gcr_log, "Could not read GCR disk image.");
        lib_free(raw->data);
        raw->data = nullptr;
        raw->size = 0;
        return -1;
    }
    return 0;
}

// Replaces a stored half track in place or, when its table entry is 0, appends a record to the
// file and then links it in. The seek comes first because it delivers the header's limits, against
// which raw is checked before anything is written.
int fsimage_gcr_write_half_track(disk_image_t *image, unsigned int half_track,
                                 const gcr_track_t *raw)
{
    fsimage_t *media = image->media;
    uint16_t max_len;
    uint8_t num;
    long offset = fsimage_gcr_seek_half_track(media, half_track, &max_len, &num);
    if (offset < 0) {
        return -1;
    }
    if (image->read_only) {
        log_error(gcr_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (raw->size > max_len) {
        log_error(gcr_log, "Track too long for image.");
        return -1;
    }
    // The seek returns 0 both for an empty table entry and for a half track outside the table.
    // This test tells them apart, since the append below would otherwise write its entry past the
    // table's end.
    if (half_track < 2 || half_track - 2 >= num) {
        log_error(gcr_log, "Could not extend GCR disk image.");
        return -1;  // the header has no table entry for it
    }
    const bool append = offset == 0;
    if (append) {
        int64_t size = archdep_file_size(media->fd);
        if (size <= 0) {
            log_error(gcr_log, "Could not extend GCR disk image.");
            return -1;
        }
        offset = (long)size;
    }
    if (raw->data == nullptr || raw->size == 0) {
        fflush(media->fd);
        return 0;
    }
    // The record takes max_len + 2 bytes even for a shorter track, zero padded. With max_len 7928
    // and 7692 bytes of data, the length bytes are 0x0C 0x1E and the last 236 of 7930 bytes are
    // zero.
    std::vector<uint8_t> record(2 + (size_t)max_len, 0);
    record[0] = (uint8_t)raw->size;
    record[1] = (uint8_t)(raw->size >> 8);
    std::memcpy(record.data() + 2, raw->data, raw->size);
    if (fsimage_write_at(image, gcr_log, record.data(), record.size(), offset) != 0) {
        log_error(gcr_log, "Could not write GCR disk image.");
        return -1;
    }
    // The table is written after the record, so a failed record write leaves no entry pointing at
    // it.
    if (append) {
        uint8_t entry[4];
        store_u32(entry, (uint32_t)offset);
        uint8_t speed[4];
        store_u32(speed, disk_image_speed_map((unsigned int)image->type, half_track / 2));
        // The speed table follows the offset table. With num 84, half track 2 has its offset at 12
        // and its speed at 4 * 2 + 4 * 84 + 4 = 348, which is 12 + 84 * 4.
        if (fsimage_write_at(image, gcr_log, entry, 4, 4 * (int64_t)half_track + 4) != 0
            || fsimage_write_at(image, gcr_log, speed, 4, 4 * (int64_t)half_track + 4 * (int64_t)num + 4) != 0) {
            log_error(gcr_log, "Could not write GCR disk image.");
            return -1;
        }
    }
    return 0;
}

// Refills the in-memory tracks from the file and frees what the slots held. Slot k belongs to half
// track k + 2, a mapping the sector functions rely on. Slots from max_half_tracks on get zeroed
// buffers of nominal length.
int fsimage_read_gcr_image(const disk_image_t *image)
{
    if (image->gcr == nullptr) {
        return 0;
    }
    for (unsigned int k = 0; k < MAX_GCR_TRACKS; k++) {
        gcr_track_t &slot = image->gcr->tracks[k];
        lib_free(slot.data);
        slot.data = nullptr;
        slot.size = 0;
        if (k < image->max_half_tracks) {
            fsimage_gcr_read_half_track(image, k + 2, &slot);
        } else {
            slot.size = disk_image_raw_track_size((unsigned int)image->type, k / 2 + 1);
            slot.data = static_cast<uint8_t *>(lib_calloc(1, slot.size));
        }
    }
    return 0;
}

int fsimage_gcr_read_sector(const disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr)
{
    const unsigned int t = dadr->track;
    // Track t sits in slot 2 * t - 2, so track 1 uses slot 0 and track 42 slot 82. The last test
    // keeps that index inside the array.
    if (t == 0 || t > image->tracks || 2 * t - 2 >= MAX_GCR_TRACKS) {
        log_error(gcr_log, "Track %u out of bounds.  Cannot read GCR track.", t);
        return -1;
    }
    int code;
    if (image->gcr != nullptr) {
        code = gcr_read_sector(&image->gcr->tracks[2 * t - 2], buf, dadr->sector);
    } else {
        gcr_track_t raw;
        if (fsimage_gcr_read_half_track(image, 2 * t, &raw) < 0) {
            return -1;
        }
        if (raw.data == nullptr) {
            return 74;
        }
        code = gcr_read_sector(&raw, buf, dadr->sector);
        lib_free(raw.data);
    }
    // gcr_read_sector reports success as 1, while this function's callers expect 0 for success and
    // a DOS error code otherwise.
    if (code == 1) {
        return 0;
    }
    log_error(gcr_log, "Cannot find track: %u sector: %u within GCR image.", t, dadr->sector);
    return fsimage_dos_error_of(code, 74);
}

// The file stores a track as one stream, so the sector is replaced inside the track's buffer and
// the whole track is written back. Without an in-memory copy, the track is loaded and freed within
// this call.
int fsimage_gcr_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr)
{
    const unsigned int t = dadr->track;
    if (t == 0 || t > image->tracks || 2 * t - 2 >= MAX_GCR_TRACKS) {
        log_error(gcr_log, "Track %u out of bounds.  Cannot write GCR sector", t);
        return -1;
    }
    if (image->gcr != nullptr) {
        gcr_track_t *slot = &image->gcr->tracks[2 * t - 2];
        if (gcr_write_sector(slot, buf, dadr->sector) != 1) {
            log_error(gcr_log, "Could not find track %u sector %u in disk image", t,
                      dadr->sector);
            return -1;
        }
        if (fsimage_gcr_write_half_track(image, 2 * t, slot) < 0) {
            log_error(gcr_log, "Failed writing track %u to disk image.", t);
            return -1;
        }
        return 0;
    }
    gcr_track_t raw;
    if (fsimage_gcr_read_half_track(image, 2 * t, &raw) < 0 || raw.data == nullptr) {
        return -1;
    }
    int result = 0;
    if (gcr_write_sector(&raw, buf, dadr->sector) != 1) {
        log_error(gcr_log, "Could not find track %u sector %u in disk image", t, dadr->sector);
        result = -1;
    } else if (fsimage_gcr_write_half_track(image, 2 * t, &raw) < 0) {
        result = -1;
    }
    lib_free(raw.data);
    return result;
}

void fsimage_gcr_init(void)
{
    gcr_log = log_open("Filesystem Image GCR");
}
