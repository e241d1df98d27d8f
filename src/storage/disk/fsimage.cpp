// The file back end of the disk image layer: opening, closing, the block
// layout of every type and the dispatch of sector operations.
#include "storage/disk/fsimage.h"

#include <cerrno>
#include <cstring>

#include "drive/gcr/p64.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"
#include "framework/files/zfile.h"

namespace {

// Ties a disk image to a host file and serves its sectors. The media record must exist and hold a
// name before fsimage_open, which leaves an open stream behind once the probe has accepted the
// contents. From then on sector reads and writes are handed to one of three codecs, picked from
// the image type alone. fsimage_check_sector is the shared map from track and sector to a linear
// block number, and fsimage_write_at the shared way to put bytes in the file. fsimage_close writes
// back a changed P64 surface before it releases the stream, and fsimage_media_destroy closes first
// if that has not happened.
log_t fsimage_log = LOG_ERR;

// Blocks of the 1541 family before a track (tracks 1..n-1).
unsigned int blocks_before(unsigned int format, unsigned int track)
{
    // Track 1 gives 0, as nothing lies before it. Track 18 of a D64 has 17 tracks of 21 sectors
    // before it and gives 357.
    unsigned int sum = 0;
    for (unsigned int t = 1; t < track; t++) {
        sum += disk_image_sector_per_track(format, t);
    }
    return sum;
}

// How the sectors of an image type are kept in its file.
enum class Codec { GCR, P64, DXX, NONE };

// NONE is the answer for a type with no sector codec, which both dispatchers turn into an error. A
// new image type has to be entered here as well as in fsimage_check_sector.
Codec codec_of(int type)
{
    switch (type) {
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_G71:
            return Codec::GCR;
        case DISK_IMAGE_TYPE_P64:
            return Codec::P64;
        case DISK_IMAGE_TYPE_D64:
        case DISK_IMAGE_TYPE_D67:
        case DISK_IMAGE_TYPE_D71:
        case DISK_IMAGE_TYPE_D80:
        case DISK_IMAGE_TYPE_D81:
        case DISK_IMAGE_TYPE_D82:
        case DISK_IMAGE_TYPE_D1M:
        case DISK_IMAGE_TYPE_D2M:
        case DISK_IMAGE_TYPE_D4M:
        case DISK_IMAGE_TYPE_D90:
        case DISK_IMAGE_TYPE_DHD:
            return Codec::DXX;
        default:
            return Codec::NONE;
    }
}

}  // namespace

// The record starts zeroed because open, close and destroy tell from null pointers what is there:
// no stream, no name, no error info, no P64 surface.
void fsimage_media_create(disk_image_t *image)
{
    image->media = static_cast<fsimage_t *>(lib_calloc(1, sizeof(fsimage_t)));
}

// The close has to come first: it needs the stream for a pending P64 write and the name for its
// messages. Its result is dropped here, so a caller that must know whether the last write worked
// calls fsimage_close itself. The name belongs to the media record and goes with it.
void fsimage_media_destroy(disk_image_t *image)
{
    fsimage_t *fsimage = image->media;
    if (fsimage == nullptr) {
        return;
    }
    if (fsimage->fd != nullptr) {
        fsimage_close(image);
    }
    lib_free(fsimage->name);
    lib_free(fsimage);
    image->media = nullptr;
}

int fsimage_open(disk_image_t *image)
{
    fsimage_t *fsimage = image->media;
    // Cleared before the first check, so that a failure ahead of the probe does not leave the
    // reason of an earlier image standing.
    fsimage_probe_refusal_clear();
    if (fsimage == nullptr || fsimage->name == nullptr) {
        log_error(fsimage_log, "Cannot open file `%s'.", "(null)");
        return -1;
    }
    lib_free(fsimage->error_info);
    fsimage->error_info = nullptr;
    fsimage->error_info_len = 0;
    fsimage->error_info_dirty = 0;

    size_t len;
    unsigned int isdir;
    if (archdep_stat(fsimage->name, &len, &isdir) != 0) {
        log_error(fsimage_log, "Cannot open file `%s'.", fsimage->name);
        return -1;
    }
    if (isdir) {
        log_error(fsimage_log, "Cannot open directory `%s' as an image.", fsimage->name);
        return -1;
    }
    // An image that is not marked read-only is tried for update first. If the host refuses, it is
    // opened for reading and the flag is set on the image, which also keeps fsimage_close from
    // writing a P64 back.
    if (image->read_only) {
        fsimage->fd = zfile_fopen(fsimage->name, "rb");
    } else {
        fsimage->fd = zfile_fopen(fsimage->name, "rb+");
        if (fsimage->fd == nullptr) {
            fsimage->fd = zfile_fopen(fsimage->name, "rb");
            image->read_only = 1;
        }
    }
    if (fsimage->fd == nullptr) {
        log_error(fsimage_log, "Cannot open file `%s'.", fsimage->name);
        return -1;
    }
    // The probe needs the open stream, and 0 means it took a type. On refusal the stream and
    // whatever error info is attached are released, so the record is back in its closed state and
    // can be opened again.
    if (fsimage_probe(image) == 0) {
        return 0;
    }
    zfile_fclose(fsimage->fd);
    fsimage->fd = nullptr;
    lib_free(fsimage->error_info);
    fsimage->error_info = nullptr;
    fsimage->error_info_len = 0;
    log_message(fsimage_log, "Unknown disk image `%s'.", fsimage->name);
    return -1;
}

// Returns -1 when nothing is open. A failed write-back or a failed close also gives -1, but the
// stream, the P64 surface and the error info are released all the same, so the image counts as
// closed after either result.
int fsimage_close(disk_image_t *image)
{
    fsimage_t *fsimage = image->media;
    if (fsimage == nullptr || fsimage->fd == nullptr) {
        log_error(fsimage_log, "Cannot close file `%s'.",
                  fsimage != nullptr && fsimage->name != nullptr ? fsimage->name : "(null)");
        return -1;
    }
    int result = 0;
    // Only a surface that changed goes back: rewriting an untouched P64
    // would re-encode it and change the file.
    if (image->type == DISK_IMAGE_TYPE_P64 && !image->read_only && fsimage->p64_dirty
        && (image->p64 != nullptr || fsimage->p64_own != nullptr)) {
        // Has to run while both the pulse surface and the stream still exist. A failure is
        // remembered in result and does not stop the release below.
        result = fsimage_write_p64_image(image);
    }
    if (fsimage->p64_own != nullptr) {
        p64_image_destroy(fsimage->p64_own);
        lib_free(fsimage->p64_own);
        fsimage->p64_own = nullptr;
        fsimage->p64_dirty = 0;
    }
    lib_free(fsimage->error_info);
    fsimage->error_info = nullptr;
    fsimage->error_info_len = 0;
    fsimage->error_info_dirty = 0;
    if (zfile_fclose(fsimage->fd) != 0) {
        result = -1;
    }
    fsimage->fd = nullptr;
    return result;
}

int fsimage_write_at(const disk_image_t *image, log_t log, const void *buf, size_t len, int64_t offset)
{
    // A write that stays in the stream's buffer has not reached the disk.
    FILE *fd = image->media->fd;
    // Reset so that a stale value is not reported: if errno is still 0 after a failure, no system
    // call gave a reason and the message says "short write".
    errno = 0;
    if (util_file_write_at(fd, buf, len, offset) == 0 && fflush(fd) == 0) {
        return 0;
    }
    log_error(log, "Writing disk image '%s' failed: %s.", image->media->name ? image->media->name : "",
              errno != 0 ? strerror(errno) : "short write");
    // The stream stays in use after a failure, so its error flag is taken off for the operations
    // that follow.
    clearerr(fd);
    return -1;
}

// Returns the block number, counted from 0, or -1 for an unknown type, -2 for a bad track and -3
// for a bad sector. The sector image code multiplies the block by 256 to get the file offset, so
// this function defines the file layout of those types.
int fsimage_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector)
{
    const unsigned int type = (unsigned int)image->type;
    switch (type) {
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_G71:
        case DISK_IMAGE_TYPE_P64:
        case DISK_IMAGE_TYPE_D64: {
            // A D64 is checked against 42 tracks, not against its present length, which lets
            // fsimage_dxx_write_half_track extend it. The other three types stop at the image's
            // own track count, with 42 as the ceiling.
            unsigned int max = type == DISK_IMAGE_TYPE_D64 ? 42
                               : image->tracks < 42      ? image->tracks
                                                         : 42;
            if (track < 1 || track > max) {
                return -2;
            }
            if (sector >= disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, track)) {
                return -3;
            }
            return (int)(blocks_before(DISK_IMAGE_TYPE_D64, track) + sector);
        }
        case DISK_IMAGE_TYPE_D67:
            if (track < 1 || track > 35) {
                return -2;
            }
            if (sector >= disk_image_sector_per_track(type, track)) {
                return -3;
            }
            return (int)(blocks_before(type, track) + sector);
        case DISK_IMAGE_TYPE_D71: {
            if (track < 1 || track > 70) {
                return -2;
            }
            // The second side repeats the zones of the first and follows it in the file. Track 53
            // folds to 18, so its sector 0 is block 683 + 357 = 1040.
            unsigned int folded = track > 35 ? track - 35 : track;
            if (sector >= disk_image_sector_per_track(DISK_IMAGE_TYPE_D64, folded)) {
                return -3;
            }
            return (int)((track > 35 ? 683 : 0) + blocks_before(DISK_IMAGE_TYPE_D64, folded)
                         + sector);
        }
        case DISK_IMAGE_TYPE_D81:
            if (track < 1 || track > 83) {
                return -2;
            }
            if (sector > 39) {
                return -3;
            }
            return (int)((track - 1) * 40 + sector);
        case DISK_IMAGE_TYPE_D80:
        case DISK_IMAGE_TYPE_D82: {
            if (track < 1 || track > (type == DISK_IMAGE_TYPE_D80 ? 77u : 154u)) {
                return -2;
            }
            // Same folding with 77 tracks a side: track 78 of a D82 becomes track 1 and starts at
            // block 2083. A D80 never gets past 77 here.
            unsigned int folded = track > 77 ? track - 77 : track;
            if (sector >= disk_image_sector_per_track(DISK_IMAGE_TYPE_D80, folded)) {
                return -3;
            }
            return (int)((track > 77 ? 2083 : 0) + blocks_before(DISK_IMAGE_TYPE_D80, folded)
                         + sector);
        }
        case DISK_IMAGE_TYPE_D1M:
        case DISK_IMAGE_TYPE_D2M:
        case DISK_IMAGE_TYPE_D4M: {
            // Tracks hold 256 sectors except the last, which is cut short by the size of the
            // medium: 12 * 256 + 168 = 3240 blocks for a D1M, 6480 for a D2M and 12960 for a D4M.
            // cmdfd_layout creates files of just these sizes.
            const unsigned int last = type == DISK_IMAGE_TYPE_D1M   ? 13
                                      : type == DISK_IMAGE_TYPE_D2M ? 26
                                                                    : 51;
            const unsigned int last_sectors = type == DISK_IMAGE_TYPE_D1M   ? 168
                                              : type == DISK_IMAGE_TYPE_D2M ? 80
                                                                            : 160;
            if (track < 1 || track > last) {
                return -2;
            }
            if (sector > 255 || (track == last && sector >= last_sectors)) {
                return -3;
            }
            return (int)((track - 1) * 256 + sector);
        }
        case DISK_IMAGE_TYPE_DHD:
            if (track < 1 || track > 65535) {
                return -2;
            }
            if (sector > 65535) {
                return -3;
            }
            // Block numbers are ints: the last 32768 tracks lie beyond them.
            if ((uint64_t)(track - 1) * 65536 + sector > INT32_MAX) {
                // Track 32768, sector 65535 gives 2147483647, the largest block an int can hold.
                // From track 32769 on the answer is -3, although the track number itself passed.
                return -3;
            }
            return (int)((track - 1) * 65536 + sector);
        case DISK_IMAGE_TYPE_D90: {
            // Tracks count from 0 here, so there is no lower bound to test and no 1 to subtract
            // below.
            if (track > image->tracks) {
                return -2;
            }
            if (sector >= image->sectors) {
                return -3;
            }
            // The sectors per track are rounded down to a multiple of 32 for the stride. With 192
            // sectors, track 2, sector 5 is block 2 * 192 + 5 = 389.
            return (int)(track * (image->sectors & ~31u) + sector);
        }
        default:
            return -1;
    }
}

// Passes the codec's result on unchanged: 0 for a good sector, otherwise an error. A missing file
// or an unknown type gives 74, the CBM DOS code for a drive that is not ready.
int fsimage_read_sector(disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr)
{
    if (image->media == nullptr || image->media->fd == nullptr) {
        log_error(fsimage_log, "Attempt to read without disk image.");
        return 74;
    }
    switch (codec_of(image->type)) {
        case Codec::GCR:
            return fsimage_gcr_read_sector(image, buf, dadr);
        case Codec::P64:
            return fsimage_p64_read_sector(image, buf, dadr);
        case Codec::DXX:
            return fsimage_dxx_read_sector(image, buf, dadr);
        case Codec::NONE:
            break;
    }
    log_error(fsimage_log, "Unknown disk image type %i.  Cannot read sector.", image->type);
    return 74;
}

int fsimage_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr)
{
    if (image->media == nullptr || image->media->fd == nullptr) {
        log_error(fsimage_log, "Attempt to write without disk image.");
        return -1;
    }
    int result;
    switch (codec_of(image->type)) {
        case Codec::GCR:
            result = fsimage_gcr_write_sector(image, buf, dadr);
            break;
        case Codec::P64:
            result = fsimage_p64_write_sector(image, buf, dadr);
            break;
        case Codec::DXX:
            result = fsimage_dxx_write_sector(image, buf, dadr);
            break;
        case Codec::NONE:
        default:
            log_error(fsimage_log, "Unknown disk image.  Cannot write sector.");
            return -1;
    }
    // Unlike on the read side, just the sign of the codec's result survives, so callers learn that
    // a write failed but get no DOS error number.
    return result < 0 ? -1 : 0;
}

// Code 1, a good sector, is not in the table and comes back as `other`. Callers that pass 0
// therefore get 0 for a good sector and, for example, 23 for code 5.
int fsimage_dos_error_of(int code, int other)
{
    switch (code) {
        case 2: return 20;
        case 3: return 21;
        case 4: return 22;
        case 5: return 23;
        case 7: return 25;
        case 8: return 26;
        case 9: return 27;
        case 10: return 28;
        case 11: return 29;
        case 15: return 74;
        case 16: return 24;
        default: return other;
    }
}

void fsimage_init(void)
{
    fsimage_log = log_open("Filesystem Image");
}
