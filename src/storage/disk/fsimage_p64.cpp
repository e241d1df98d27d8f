// P64 files: the pulse streams live in memory, converted through GCR for
// sector access, and are written over the file when the image is closed.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "drive/gcr/p64.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "storage/disk/fsimage.h"

namespace {

log_t p64_log = LOG_ERR;
// Room in bytes for one converted track, handed to the pulse converter as a limit of 524288 bits.
// The size reported to callers is the part in use, not this one.
constexpr unsigned int kGcrBufferSize = 65536;
// The half tracks of side 0 this back end reads and writes lie below this
// one: track 42 is the last whole track, its half track 42.5 is not used.
constexpr unsigned int kHalfTrackLimit = 85;

// The pulse record in use: the one a true drive lent, else one loaded from the file.
p64_image_t *p64_of(const disk_image_t *image)
{
    if (image->p64 != nullptr) {
        return image->p64;
    }
    fsimage_t *media = image->media;
    if (media == nullptr || media->fd == nullptr) {
        return nullptr;
    }
    // The first access loads the file, and media->p64_own keeps the result for later calls. After
    // a failed load the pointer is null again, so the next access makes a new attempt.
    if (media->p64_own == nullptr) {
        auto *p64 = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
        p64_image_init(p64);
        media->p64_own = p64;
        // fsimage_read_p64_image fills the record image->p64 points at, and image is const here,
        // so a shallow copy carries the new record. The copy shares media and with it the open
        // file.
        disk_image_t loader = *image;
        loader.p64 = p64;
        if (fsimage_read_p64_image(&loader) < 0) {
            p64_image_destroy(p64);
            lib_free(p64);
            media->p64_own = nullptr;
            return nullptr;
        }
    }
    return media->p64_own;
}

// The size is capped because the count is later narrowed to uint32_t for the memory stream. An
// empty file gives an empty vector and counts as success here.
int read_file(FILE *fd, std::vector<uint8_t> &bytes)
{
    int64_t size = archdep_file_size(fd);
    if (size < 0 || size > 0x7FFFFFFF) {
        log_error(p64_log, "Failed to get size of P64 disk image.");
        return -1;
    }
    bytes.resize((size_t)size);
    if (size > 0 && util_file_read_at(fd, bytes.data(), bytes.size(), 0) != 0) {
        log_error(p64_log, "Could not read P64 disk image.");
        return -1;
    }
    return 0;
}

}  // namespace

// Parses the file into a record that must already exist, preferring the lent one. It creates none
// itself; p64_of does that before calling.
int fsimage_read_p64_image(const disk_image_t *image)
{
    p64_image_t *p64 = image->p64 != nullptr ? image->p64 : image->media->p64_own;
    if (p64 == nullptr) {
        log_error(p64_log, "P64 image not loaded.");
        return -1;
    }
    std::vector<uint8_t> bytes;
    if (read_file(image->media->fd, bytes) < 0) {
        return -1;
    }
    p64_memory_stream_t stream;
    p64_memory_stream_init(&stream);
    p64_memory_stream_write(&stream, bytes.data(), (uint32_t)bytes.size());
    // The parser has to start at the first byte, so the position goes back after the write.
    p64_memory_stream_seek(&stream, 0);
    int ok = p64_image_read_from_stream(p64, &stream);
    p64_memory_stream_destroy(&stream);
    if (!ok) {
        log_error(p64_log, "Could not read P64 disk image stream.");
        return -1;
    }
    return 0;
}

// The pulses are serialised in memory first, so a failed conversion leaves the file untouched.
// p64_dirty is cleared once writing, flushing and cutting have all succeeded; after a failure the
// changes still count as unsaved.
int fsimage_write_p64_image(const disk_image_t *image)
{
    const p64_image_t *p64 = image->p64 != nullptr ? image->p64 : image->media->p64_own;
    if (p64 == nullptr) {
        log_error(p64_log, "P64 image not loaded.");
        return -1;
    }
    p64_memory_stream_t stream;
    p64_memory_stream_init(&stream);
    if (!p64_image_write_to_stream(p64, &stream)) {
        p64_memory_stream_destroy(&stream);
        log_error(p64_log, "Could not write P64 disk image stream.");
        return -1;
    }
    // The new image may be shorter than the old file: cut the old tail off.
    FILE *fd = image->media->fd;
    int result = 0;
    // The flush has to come before ftruncate, which works on the descriptor beneath the FILE
    // buffer. If the old file had 300000 bytes and the new stream has 250000, the last 50000 are
    // cut off.
    if (util_file_write_at(fd, stream.data, stream.size, 0) != 0 || fflush(fd) != 0
        || ftruncate(fileno(fd), (off_t)stream.size) != 0) {
        log_error(p64_log, "Could not write P64 disk image.");
        result = -1;
    } else {
        image->media->p64_dirty = 0;
    }
    p64_memory_stream_destroy(&stream);
    return result;
}

// Converts the pulses of one half track into a new buffer, which the caller releases with
// lib_free. On failure data stays null. The half track number is the index into pulse_streams, so
// track 18 is entry 36.
int fsimage_p64_read_half_track(const disk_image_t *image, unsigned int half_track,
                                gcr_track_t *raw)
{
    raw->data = nullptr;
    raw->size = 0;
    const p64_image_t *p64 = p64_of(image);
    if (p64 == nullptr) {
        log_error(p64_log, "P64 image not loaded.");
        return -1;
    }
    if (half_track >= kHalfTrackLimit) {
        log_error(p64_log, "Half track %u out of bounds.  Cannot read P64 track.", half_track);
        return -1;
    }
    const unsigned int track = half_track / 2;
    raw->data = static_cast<uint8_t *>(lib_malloc(kGcrBufferSize));
    uint32_t bits = p64_pulse_stream_convert_to_gcr(
        &p64->pulse_streams[0][half_track], raw->data, kGcrBufferSize * 8,
        disk_image_speed_map(DISK_IMAGE_TYPE_P64, track));
    // A stream that yields no bits still gives a track, of nominal length and filled with 0x55,
    // just as a G64 half track without a record does.
    if (bits == 0) {
        raw->size = disk_image_raw_track_size(DISK_IMAGE_TYPE_P64, track);
        std::memset(raw->data, 0x55, raw->size);
    } else {
        // Rounds up so that a partly filled last byte counts: 61537 bits give (61537 + 7) / 8 =
        // 7693 bytes.
        raw->size = (bits + 7) / 8;
    }
    return 0;
}

// Changes the pulses in memory and marks them dirty; the file keeps its old content until
// fsimage_write_p64_image runs. An empty track is accepted but changes nothing, not even the dirty
// mark.
int fsimage_p64_write_half_track(disk_image_t *image, unsigned int half_track,
                                 const gcr_track_t *raw)
{
    p64_image_t *p64 = p64_of(image);
    if (p64 == nullptr) {
        log_error(p64_log, "P64 image not loaded.");
        return -1;
    }
    if (half_track >= kHalfTrackLimit) {
        log_error(p64_log, "Half track %u out of bounds.  Cannot write P64 track.", half_track);
        return -1;
    }
    if (raw->data != nullptr && raw->size > 0) {
        p64_pulse_stream_convert_from_gcr(&p64->pulse_streams[0][half_track], raw->data,
                                          raw->size * 8);
        image->media->p64_dirty = 1;
    }
    return 0;
}

// The GCR form is not kept between calls, so the whole track is converted anew for the one sector.
// The result is 0, -1 for a bad track or an image that can't be loaded, or a DOS error code.
int fsimage_p64_read_sector(const disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr)
{
    const unsigned int t = dadr->track;
    // Track 42 becomes half track 84, the last one below kHalfTrackLimit.
    if (t == 0 || t > 42) {
        log_error(p64_log, "Track %u out of bounds.  Cannot read P64 track.", t);
        return -1;
    }
    gcr_track_t raw;
    if (fsimage_p64_read_half_track(image, 2 * t, &raw) < 0) {
        return -1;
    }
    if (raw.data == nullptr) {
        return 74;
    }
    int code = gcr_read_sector(&raw, buf, dadr->sector);
    lib_free(raw.data);
    if (code == 1) {
        return 0;
    }
    log_error(p64_log, "Cannot find track: %u sector: %u within P64 image.", t, dadr->sector);
    return fsimage_dos_error_of(code, 74);
}

// Converts the track to GCR, replaces the sector there and turns the whole track back into pulses.
// If the sector is not found, the pulses stay as they were.
int fsimage_p64_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr)
{
    const unsigned int t = dadr->track;
    if (t == 0 || t >= 43) {
        log_error(p64_log, "Track %u out of bounds.  Cannot write P64 sector", t);
        return -1;
    }
    gcr_track_t raw;
    if (fsimage_p64_read_half_track(image, 2 * t, &raw) < 0 || raw.data == nullptr) {
        log_error(p64_log, "Cannot read track %u from P64 image.", t);
        return -1;
    }
    int result = 0;
    if (gcr_write_sector(&raw, buf, dadr->sector) != 1) {
        log_error(p64_log, "Could not find track %u sector %u in disk image", t, dadr->sector);
        result = -1;
    } else if (fsimage_p64_write_half_track(image, 2 * t, &raw) < 0) {
        log_error(p64_log, "Failed writing track %u to disk image.", t);
        result = -1;
    }
    lib_free(raw.data);
    return result;
}

// Has to run before the image functions if their messages are to go to this channel; until then
// p64_log is LOG_ERR.
void fsimage_p64_init(void)
{
    p64_log = log_open("Filesystem Image P64");
}
