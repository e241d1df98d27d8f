// Images in the true drives: attach builds the disk surface from the image,
// detach writes back what changed, and the DOS sees the disk change through
// the write-protect sense. Changed tracks go back into the image when the
// head leaves them, at detach and at exit.
#include "drive/drive.h"
#include "drive/rotation.h"
#include "storage/diskimage.h"
#include "storage/gcr.h"

namespace {

// Connects a disk image to a drive mechanism through the gcr surface they share: attach lends the
// drive's surface to the image and has it filled, and detach stores the pending track, then breaks
// the link and blanks the surface. In between, track_dirty marks the track under the head as
// changed, and drive_gcr_data_writeback stores that one track.
log_t image_log = LOG_DEFAULT;

drive_t *mechanism(unsigned int unit, unsigned int drive)
{
    if (unit < 8 || unit > 11 || drive > 1 || drive_unit_context[unit - 8] == nullptr) {
        return nullptr;
    }
    return drive_unit_context[unit - 8]->drives[drive];
}

uint64_t clock_mark(const drive_t *d)
{
    // Zero is reserved for no event, as the detach_clk test in attach shows, so clock 0 is
    // recorded as 1.
    uint64_t now = *d->unit->clock;
    return now != 0 ? now : 1;
}

bool surface_image(int type)
{
    return type == DISK_IMAGE_TYPE_G64 || type == DISK_IMAGE_TYPE_G71 || type == DISK_IMAGE_TYPE_P64;
}

}  // namespace

int drive_image_attach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    drive_t *d = mechanism(unit, drive);
    if (d == nullptr || image == nullptr || d->unit->type == 0 || drive != 0) {
        return -1;
    }
    if (image_log == LOG_DEFAULT) {
        image_log = log_open("DriveImage");
    }
    if (drive_check_image_format((unsigned int)image->type, unit - 8) < 0) {
        return -1;
    }
    d->image = image;
    // The surface has to be linked before the image is read into it, and is taken back if reading
    // fails.
    image->gcr = d->gcr;
    if (disk_image_read_image(image) < 0) {
        log_error(image_log, "Cannot read the disk surface of the image for unit %u.", unit);
        image->gcr = nullptr;
        d->image = nullptr;
        return -1;
    }
    d->read_only = image->read_only;
    d->gcr_image_loaded = 1;
    d->complicated_image_loaded = surface_image(image->type) ? 1 : 0;
    d->attach_clk = clock_mark(d);
    if (d->detach_clk != 0) {
        d->attach_detach_clk = d->attach_clk;
    }
    d->track_size = 0;
    drive_select_half_track(d->current_half_track, d->side, d);
    return 0;
}

void drive_image_detach(struct disk_image_s *image, unsigned int unit, unsigned int drive)
{
    drive_t *d = mechanism(unit, drive);
    if (d == nullptr || d->image != image || image == nullptr) {
        return;
    }
    // Must run while image and track_data are still set, since the write-back gives up without
    // either.
    drive_gcr_data_writeback(d);
    d->detach_clk = clock_mark(d);
    d->gcr_image_loaded = 0;
    d->read_only = 0;
    d->image = nullptr;
    image->gcr = nullptr;
    for (gcr_track_t &t : d->gcr->tracks) {
        if (t.data != nullptr) {
            for (unsigned int i = 0; i < t.size; ++i) {
                t.data[i] = 0;
            }
        }
    }
    d->track_data = nullptr;
    d->track_size = 0;
}

void drive_gcr_data_writeback(drive_t *drive)
{
    if (drive == nullptr || !drive->track_dirty) {
        return;
    }
    // Cleared before the checks below, so a track that cannot be stored is dropped and not tried
    // again.
    drive->track_dirty = 0;
    disk_image_t *image = drive->image;
    if (image == nullptr || drive->track_data == nullptr || drive->current_half_track < 2) {
        return;
    }
    // Side 1 continues the numbering of side 0: with 70 half tracks per side, half track 36 on
    // side 1 becomes 106, which is track 53.
    unsigned int half_track = (unsigned int)drive->current_half_track
                              + drive->side * drive_half_tracks_per_side(drive);
    unsigned int track = half_track / 2;
    if (image->type == DISK_IMAGE_TYPE_D64 || image->type == DISK_IMAGE_TYPE_D71) {
        if (half_track & 1) {
            return;
        }
        unsigned int limit = image->type == DISK_IMAGE_TYPE_D71 ? 70 : 35;
        // Track 36 of a 35-track D64 needs policy 1 with answer 2, or a policy above 1; track 35
        // passes straight through.
        if (track > image->tracks && track > limit) {
            int policy = drive->extend_image_policy;
            if (policy == 0 || (policy == 1 && drive->extend_answer != 2)) {
                return;
            }
        }
    }
    gcr_track_t raw{drive->track_data, drive->track_size};
    disk_image_write_half_track(image, half_track, &raw);
}
