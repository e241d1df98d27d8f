// Sector images: 256-byte blocks in block order, optionally followed by one
// error-info byte per block; and the GCR surface built from them for a true
// drive.
#include <cstring>
#include <vector>

#include "drive/core/drive.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "storage/disk/fsimage.h"

namespace {

// Keeps up to three views of a sector image in step: the blocks in the file, the error-info bytes
// behind them, and the GCR surface in memory. Single-sector calls find their block through
// fsimage_check_sector, and while a surface is attached they read from it and write to both it and
// the file. fsimage_read_dxx_image builds the surface track by track from the blocks and error
// bytes. fsimage_dxx_write_half_track goes the other way: it decodes a track back into blocks, and
// records in the error info the sectors that could not be read.
log_t dxx_log = LOG_ERR;

// Codes whose sector still carries readable data.
bool data_readable(unsigned int code)
{
    // Codes 5, 7 and 8 still reach the caller as DOS errors 23, 25 and 26, but with the sector's
    // data in the buffer. For codes outside this list the read stops before the buffer is touched.
    return code == 0 || code == 1 || code == 5 || code == 7 || code == 8;
}

// The drive type of the unit an image is attached to (unit 8 when unknown).
int attached_drive_type(const disk_image_t *image)
{
    // The range check keeps the index within 0 to 3. The result is 0 when that unit has no
    // context.
    unsigned int unit = image->unit >= 8 && image->unit <= 11 ? image->unit : 8;
    const drive_unit_context_t *ctx = drive_unit_context[unit - 8];
    return ctx != nullptr ? ctx->type : 0;
}

// The slot owns its buffer. It is kept when the size fits and replaced otherwise, and in both
// cases the old contents are overwritten with `fill`.
void set_slot(gcr_track_t &slot, unsigned int size, uint8_t fill)
{
    if (slot.data == nullptr || slot.size != size) {
        lib_free(slot.data);
        slot.data = static_cast<uint8_t *>(lib_malloc(size));
        slot.size = size;
    }
    std::memset(slot.data, fill, size);
}

// The ID stays $A0 $A0 when the track does not exist in this type or its block cannot be read, so
// building a surface goes on without it.
void read_id(disk_image_t *image, unsigned int track, int id_pos, uint8_t id[2])
{
    id[0] = id[1] = 0xA0;
    int block = fsimage_check_sector(image, track, 0);
    uint8_t buf[256];
    if (block >= 0 && util_file_read_at(image->media->fd, buf, 256, (int64_t)block * 256) == 0) {
        id[0] = buf[id_pos];
        id[1] = buf[id_pos + 1];
    }
}

}  // namespace

int fsimage_dxx_read_sector(disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr)
{
    fsimage_t *media = image->media;
    int block = fsimage_check_sector(image, dadr->track, dadr->sector);
    if (block < 0) {
        log_error(dxx_log, "Track %u, Sector %u out of bounds.", dadr->track, dadr->sector);
        return -1;
    }
    const bool has_info = media->error_info != nullptr && block < media->error_info_len;
    // Without an error byte for the block the sector counts as good, code 1.
    unsigned int code = has_info ? media->error_info[block] : 1;
    if (has_info && !data_readable(code)) {
        return fsimage_dos_error_of((int)code, 0);
    }
    // Full tracks sit in the even slots counted from 0, so track 18 is slot 34. Tracks beyond the
    // surface are read from the file.
    if (image->gcr != nullptr && dadr->track >= 1 && dadr->track * 2 - 2 < MAX_GCR_TRACKS) {
        int result = gcr_read_sector(&image->gcr->tracks[dadr->track * 2 - 2], buf, dadr->sector);
        // Both sources can report an error. If the surface decodes well, the stored error byte has
        // the last word; if it does not, the decoder's code wins.
        code = (result == 1 && has_info) ? media->error_info[block] : (unsigned int)result;
    } else {
        if (util_file_read_at(media->fd, buf, 256, (int64_t)block * 256) != 0) {
            log_error(dxx_log, "Error reading T:%u S:%u from disk image.", dadr->track,
                      dadr->sector);
            return -1;
        }
    }
    return fsimage_dos_error_of((int)code, 0);
}

// The file comes first: if that write fails, the surface and the error info still hold the old
// state. Returns 0 once the data is stored, even when the error byte could not be updated, which
// is just logged.
int fsimage_dxx_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr)
{
    fsimage_t *media = image->media;
    int block = fsimage_check_sector(image, dadr->track, dadr->sector);
    if (block < 0) {
        log_error(dxx_log, "Track: %u, Sector: %u out of bounds.", dadr->track, dadr->sector);
        return -1;
    }
    if (fsimage_write_at(image, dxx_log, buf, 256, (int64_t)block * 256) != 0) {
        log_error(dxx_log, "Error writing T:%u S:%u to disk image.", dadr->track, dadr->sector);
        return -1;
    }
    if (image->gcr != nullptr && dadr->track >= 1 && dadr->track * 2 - 2 < MAX_GCR_TRACKS) {
        gcr_write_sector(&image->gcr->tracks[dadr->track * 2 - 2], buf, dadr->sector);
    }
    // A freshly written sector is good, so an old error is cleared in memory and in the file. The
    // error bytes follow the last data block: with 683 blocks, the one for block 357 is at 174848
    // + 357 = 175205.
    if (media->error_info != nullptr && block < media->error_info_len
        && media->error_info[block] != 1) {
        media->error_info[block] = 1;
        const uint8_t good = 1;
        if (fsimage_write_at(image, dxx_log, &good, 1, (int64_t)media->error_info_len * 256 + block) != 0) {
            log_error(dxx_log, "Error writing T:%u S:%u error info to disk image.", dadr->track,
                      dadr->sector);
        }
    }
    return 0;
}

// The caller provides image->gcr. Returns -1 without it, or when the type has no track to take the
// disk ID from; a sector that cannot be read does not stop the build.
int fsimage_read_dxx_image(disk_image_t *image)
{
    if (image->gcr == nullptr) {
        return -1;
    }
    const bool pet = image->type == DISK_IMAGE_TYPE_D80 || image->type == DISK_IMAGE_TYPE_D82;
    // Where DOS keeps the two ID characters: sector 0 of track 39 at $18 for the 8050 family,
    // sector 0 of track 18 at $A2 otherwise.
    const unsigned int bam_track = pet ? 39 : 18;
    const int id_pos = pet ? 0x18 : 0xA2;
    const int bam_block = fsimage_check_sector(image, bam_track, 0);
    if (bam_block < 0) {
        return -1;
    }
    uint8_t id[2];
    read_id(image, bam_track, id_pos, id);
    bool split_d71 = false;
    if (image->type == DISK_IMAGE_TYPE_D71) {
        uint8_t bam[256];
        if (util_file_read_at(image->media->fd, bam, 256, (int64_t)bam_block * 256) == 0) {
            // Bit 7 of byte 3 in the BAM is the double-sided flag. When it is clear, the two sides
            // of the D71 are taken as two separate disks.
            split_d71 = !(bam[3] & 0x80);
        }
    }
    gcr_track_t *slots = image->gcr->tracks;
    const unsigned int tracks = image->max_half_tracks / 2;

    // A 1571 sees the second side of a single-sided image as empty.
    const int drive_type = attached_drive_type(image);
    if ((drive_type == 1571 || drive_type == 1573) && image->type != DISK_IMAGE_TYPE_D71) {
        for (unsigned int i = 0; i < tracks && 73 + 2 * i < MAX_GCR_TRACKS; i++) {
            unsigned int size = disk_image_raw_track_size(image->type, i + 1);
            set_slot(slots[72 + 2 * i], size, 0);
            set_slot(slots[73 + 2 * i], size, 0);
        }
    }

    std::vector<uint8_t> work;
    unsigned int header_track = 1;
    unsigned int offset = 0;
    for (unsigned int t = 1; t <= tracks && 2 * t - 1 < MAX_GCR_TRACKS; t++) {
        const unsigned int raw = disk_image_raw_track_size(image->type, t);
        gcr_track_t &slot = slots[2 * t - 2];
        set_slot(slot, raw, 0x55);
        if (t <= image->tracks) {
            if (t == 36 && split_d71) {
                // The second side of a split image has its own ID, on its own track 18 (18 + 35 =
                // 53), and its headers count from 1 again. Image track 53 then carries header
                // track 18.
                read_id(image, 53, 0xA2, id);
                header_track = 1;
            }
            work.assign(raw, 0x55);
            const unsigned int gap = disk_image_gap_size(image->type, t);
            const unsigned int header_gap = disk_image_header_gap_size(image->type, t);
            const unsigned int sync = disk_image_sync_size(image->type, t);
            const unsigned int pitch = header_gap + gap + 2 * sync + 335;
            const unsigned int sectors = disk_image_sector_per_track(image->type, t);
            unsigned int used = 0;
            for (unsigned int s = 0; s < sectors; s++) {
                uint8_t data[256] = {};
                // 15 is passed on when no error byte applies: no block, a failed read, or no error
                // info for the block. The sector is encoded in any case, so the sectors after it
                // keep their place.
                unsigned int code = 15;
                int block = fsimage_check_sector(image, t, s);
                if (block >= 0) {
                    if (util_file_read_at(image->media->fd, data, 256, (int64_t)block * 256)
                        == 0) {
                        code = image->media->error_info != nullptr
                                       && block < image->media->error_info_len
                                   ? image->media->error_info[block]
                                   : 15;
                    }
                }
                // The second ID character comes before the first in a sector header on disk.
                const uint8_t header[4] = {(uint8_t)s, (uint8_t)header_track, id[1], id[0]};
                // Keeps the encoder inside the work buffer; a sector that would cross the end is
                // not encoded.
                if (s * pitch + pitch <= raw) {
                    gcr_encode_sector(data, work.data() + s * pitch, header, header_gap, sync,
                                      code);
                }
                used = s * pitch + pitch;
            }
            // Turns each track against the one before, so that the tracks do not all begin at the
            // same angle. The shift is the end of the last sector without its gap, plus 100/270 of
            // a turn. With raw 7692, used 7560, gap 8 and a previous offset of 0 this is (7552 +
            // 2848) % 7692 = 2708.
            offset = (offset + used - gap + raw * 100 / 270) % raw;
            for (unsigned int k = 0; k < raw; k++) {
                // The copy wraps around, so a sector may run over the end of the buffer and go on
                // at its start, as on a round track.
                slot.data[(offset + k) % raw] = work[k];
            }
        }
        // The half track between two full tracks holds no data in a sector image.
        set_slot(slots[2 * t - 1], raw, 0);
        header_track++;
    }
    return 0;
}

// Decodes the whole track into a buffer, then writes the blocks, then the error info. A half track
// number is twice the track here, 36 for track 18, unlike the slots of the surface, which count
// from 0.
int fsimage_dxx_write_half_track(disk_image_t *image, unsigned int half_track,
                                 const gcr_track_t *raw)
{
    fsimage_t *media = image->media;
    const unsigned int track = half_track / 2;
    const unsigned int sectors = disk_image_sector_per_track(image->type, track);
    int first = fsimage_check_sector(image, track, 0);
    if (first < 0 || sectors == 0) {
        log_error(dxx_log, "Track: %u out of bounds.", track);
        return -1;
    }
    // Writing past the last track makes the image longer. Going from 35 to 36 tracks on a D64,
    // first is 683 and the track has 17 sectors, so the error info grows to 700 bytes. Bytes for
    // tracks skipped on the way are 0.
    if (track > image->tracks) {
        if (media->error_info != nullptr) {
            const int len = first + (int)sectors;
            media->error_info = static_cast<uint8_t *>(lib_realloc(media->error_info, len));
            std::memset(media->error_info + media->error_info_len, 0,
                        len - media->error_info_len);
            media->error_info_len = len;
            media->error_info_dirty = 1;
        }
        image->tracks = track;
    }
    bool new_info = false;
    std::vector<uint8_t> buffer(sectors * 256, 0);
    for (unsigned int s = 0; s < sectors; s++) {
        int code = gcr_read_sector(raw, buffer.data() + s * 256, s);
        // 1 is the only good result. For anything else the block is stored as zeros instead of
        // half-decoded data, and its code goes into the error info.
        if (code != 1) {
            std::memset(buffer.data() + s * 256, 0, 256);
            log_error(dxx_log, "Could not find data sector of T:%u S:%u.", track, s);
            // The first bad sector of an image without error info creates it for all blocks,
            // marked good. For 35 tracks of a D64 that is 666 + 17 = 683 bytes.
            if (media->error_info == nullptr) {
                const int len = fsimage_check_sector(image, image->tracks, 0)
                                + (int)disk_image_sector_per_track(image->type, image->tracks);
                media->error_info = static_cast<uint8_t *>(lib_malloc(len));
                std::memset(media->error_info, 1, len);
                media->error_info_len = len;
                media->error_info_dirty = 1;
                new_info = true;
            }
        }
        // Good results are entered too, so an error recorded earlier disappears once the track has
        // been rewritten properly.
        if (media->error_info != nullptr && first + (int)s < media->error_info_len
            && media->error_info[first + s] != code) {
            media->error_info[first + s] = (uint8_t)code;
            media->error_info_dirty = 1;
        }
    }
    // A changed error-info block moves to the new end of the file.
    if (fsimage_write_at(image, dxx_log, buffer.data(), buffer.size(), (int64_t)first * 256) != 0) {
        log_error(dxx_log, "Error writing T:%u to disk image.", track);
        return -1;
    }
    // New error info, or a write to the last track, which may have moved its place, needs all
    // bytes written. Otherwise this track's bytes are enough: 19 of them at 174848 + 357 for track
    // 18 of a 683-block D64. The data has to go first, as in a grown image it lands where the old
    // error bytes were.
    if (media->error_info_dirty) {
        const int64_t base = (int64_t)media->error_info_len * 256;
        int failed = new_info || track == image->tracks
                         ? fsimage_write_at(image, dxx_log, media->error_info, media->error_info_len, base)
                         : fsimage_write_at(image, dxx_log, media->error_info + first, sectors, base + first);
        if (failed != 0) {
            log_error(dxx_log, "Error writing T:%u error info to disk image.", track);
            return -1;
        }
        // Reached only after a successful write; after a failure the flag stays set and the next
        // track write tries again.
        media->error_info_dirty = 0;
    }
    return 0;
}

void fsimage_dxx_init(void)
{
    dxx_log = log_open("Filesystem Image DXX");
}
