// Attach, detach and track write-back of the GCR mechanisms.
#include "drive/gcr/driveimage.h"

#include "drive/core/drive.h"
#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/gcr.h"
#include "ui/core/ui.h"

namespace {

// Moves disk contents between image files and the surface a drive mechanism reads and writes.
// Attach links the image to the drive's gcr and p64 storage and reads it in; while it is attached,
// a dirty track is flushed from the slot under the head, whereas P64 pulses are written back as a
// whole image. Detach stores pending changes first, then frees the track slots and drops the link.
// The tables at the end decide which image types a drive type accepts, and attach consults them
// before it changes anything.
log_t image_log = LOG_DEFAULT;
// A separate flag makes the log open once, whatever handle log_open returns.
bool log_opened = false;
// Half tracks per side of a surface restored without its image, per unit and mechanism.
unsigned int restored_per_side[4][2] = {{70, 70}, {70, 70}, {70, 70}, {70, 70}};

unsigned int &restored_layout(const drive_t *d)
{
    // The masks keep both indexes inside the 4 by 2 table; a drive without a unit uses row 0.
    return restored_per_side[d->unit != nullptr ? d->unit->unit_index & 3 : 0]
                            [d->drive_number & 1];
}

log_t log_channel(void)
{
    if (!log_opened) {
        image_log = log_open("DriveImage");
        log_opened = true;
    }
    return image_log;
}

bool rotating_type(int type)
{
    switch (type) {
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_G71:
        case DISK_IMAGE_TYPE_P64:
        case DISK_IMAGE_TYPE_D64:
        case DISK_IMAGE_TYPE_D71:
        case DISK_IMAGE_TYPE_D67:
            return true;
        default:
            return false;
    }
}

// The mechanism of unit 8-11, drive 0-1, once the drive core has built it.
drive_t *mechanism(unsigned int unit, unsigned int drive)
{
    if (unit < 8 || unit > 11 || drive > 1) {
        return nullptr;
    }
    drive_unit_context_t *ctx = drive_unit_context[unit - 8];
    // Callers dereference the clock and walk the gcr tracks without further checks, so both must
    // exist here.
    if (ctx == nullptr || ctx->clock == nullptr || ctx->drives[drive] == nullptr
        || ctx->drives[drive]->gcr == nullptr) {
        return nullptr;
    }
    return ctx->drives[drive];
}

// The track pointers follow the surface under the head.
void follow_surface(drive_t *d)
{
    drive_select_half_track(d->current_half_track, d->side, d);
}

// A disk-change clock: 0 means none pending, so an attach at clock 0 counts as 1.
uint64_t clock_mark(const drive_t *d)
{
    const uint64_t now = *d->unit->clock;
    return now != 0 ? now : 1;
}

int write_half_track(drive_t *d, unsigned int half_track)
{
    // Slot 0 holds half track 2, so half track 36 (track 18) is slot 34. Testing for values below
    // 2 first keeps the unsigned subtraction from wrapping around.
    if (half_track < 2 || half_track - 2 >= MAX_GCR_TRACKS) {
        return -1;
    }
    return disk_image_write_half_track(d->image, half_track, &d->gcr->tracks[half_track - 2]);
}

// The highest half track (exclusive) an image grows to past its last track.
unsigned int extend_end(const disk_image_t *image, unsigned int h)
{
    // The end is exclusive: 82 makes half track 80, track 40, the last one for images of up to 35
    // tracks, and 86 ends at track 42. Larger images grow by the written track alone.
    if (image->tracks <= 35) {
        return 82;
    }
    return image->tracks <= 40 ? 86 : h + 2;
}

// A written track beyond the image's end: the policy and the user decide.
void flush_beyond_end(drive_t *d, unsigned int h)
{
    bool extend = false;
    // In extend_answer, 1 means not asked yet, 0 refused and 2 agreed. Setting it back to 1 here
    // lets the question come up if the policy changes later.
    if (d->image->type == DISK_IMAGE_TYPE_D71 || d->extend_image_policy == 0) {
        d->extend_answer = 1;
    } else if (d->extend_image_policy == 2) {
        d->extend_answer = 1;
        extend = true;
    } else if (d->extend_answer == 1) {
        if (ui_extend_image_dialog() == 0) {
            d->extend_answer = 0;
        } else {
            d->extend_answer = 2;
            extend = true;
        }
    } else {
        extend = d->extend_answer == 2;
    }
    if (extend) {
        const unsigned int end = extend_end(d->image, h);
        // Writes the tracks between the changed one and the new end too: from h = 72 in a 35-track
        // image that is 72, 74, 76, 78 and 80. The first failure stops the growth.
        for (unsigned int k = h; k < end; k += 2) {
            if (write_half_track(d, k) < 0) {
                break;
            }
        }
    }
}

}  // namespace

void drive_image_init(void)
{
    log_channel();
}

unsigned int drive_image_half_tracks_per_side(const drive_t *dptr)
{
    if (dptr->image == nullptr) {
        return restored_layout(dptr);
    }
    // This is the offset of side 1 in the slot numbering: half track 36 there is 120 on a G71
    // surface and 106 on the others.
    return dptr->image->type == DISK_IMAGE_TYPE_G71 ? 84 : 70;
}

void drive_image_set_restored_layout(drive_t *dptr, unsigned int per_side)
{
    restored_layout(dptr) = per_side == 84 ? 84 : 70;
}

int drive_image_attach(disk_image_t *image, unsigned int unit, unsigned int drive)
{
    drive_t *d = mechanism(unit, drive);
    if (d == nullptr || image == nullptr
        || drive_check_image_format(unsigned(image->type), unit - 8) < 0) {
        return -1;
    }
    const uint64_t now = clock_mark(d);
    // Write protection and the disk-change clocks are updated even for image types that are then
    // turned away with -1 below.
    d->read_only = image->read_only;
    d->attach_clk = now;
    if (d->detach_clk != 0) {
        d->attach_detach_clk = now;
    }
    d->extend_answer = 1;
    if (!rotating_type(image->type)
        || (image->type == DISK_IMAGE_TYPE_P64 && d->p64 == nullptr)) {
        return -1;  // a drive model's controller serves it
    }
    disk_image_attach_log(image, log_channel(), unit, drive);
    // Offered again (true drive emulation switched on): what this drive
    // wrote on the surface goes to the file before the file is read anew.
    const bool again = d->image == image;
    // Has to happen before the layout and image pointer are replaced, because the flush uses both
    // the attached image and its side offset.
    if (again) {
        drive_track_flush(d);
    }
    // A P64's pulses live in memory until written back: changes not in the
    // file yet go there first, or reading the surface anew drops them.
    const bool p64_changed = image->media != nullptr
                             && (image->media->p64_dirty || (again && d->p64_image_loaded && d->p64_dirty));
    if (image->type == DISK_IMAGE_TYPE_P64 && !image->read_only && p64_changed
        && disk_image_write_p64_image(image) < 0) {
        log_error(log_channel(), "Cannot write disk image back.");
    }
    // A layout restored without an image ends here; from now on the image type gives the side
    // offset.
    restored_layout(d) = 70;
    d->image = image;
    image->gcr = d->gcr;
    image->p64 = d->p64;
    if (disk_image_read_image(image) < 0) {
        image->gcr = nullptr;
        d->image = nullptr;
        return -1;
    }
    if (image->type == DISK_IMAGE_TYPE_P64) {
        d->p64_image_loaded = 1;
        // The pulses have just been read from the image, so nothing is waiting to be written.
        d->p64_dirty = 0;
    } else {
        d->gcr_image_loaded = 1;
    }
    d->complicated_image_loaded = image->type == DISK_IMAGE_TYPE_G64
                                  || image->type == DISK_IMAGE_TYPE_G71
                                  || image->type == DISK_IMAGE_TYPE_P64;
    follow_surface(d);
    return 0;
}

int drive_image_detach(disk_image_t *image, unsigned int unit, unsigned int drive)
{
    (void)image;
    drive_t *d = mechanism(unit, drive);
    if (d == nullptr) {
        return -1;
    }
    if (d->image != nullptr) {
        if (!rotating_type(d->image->type)) {
            return -1;
        }
        disk_image_detach_log(d->image, log_channel(), unit, drive);
    }
    // A changed P64 is written in one piece; otherwise the dirty track under the head is flushed.
    // A failed write is logged and the detach goes on.
    if (d->p64_image_loaded && d->p64_dirty) {
        d->p64_dirty = 0;
        if (d->image != nullptr && disk_image_write_p64_image(d->image) < 0) {
            log_error(log_channel(), "Cannot write disk image back.");
        }
    } else {
        drive_track_flush(d);
    }
    // Freed only after the write-back above, which still reads from these slots.
    for (gcr_track_t &slot : d->gcr->tracks) {
        lib_free(slot.data);
        slot.data = nullptr;
        slot.size = 0;
    }
    if (d->image != nullptr) {
        d->image->gcr = nullptr;  // its slots are gone
    }
    d->detach_clk = clock_mark(d);
    d->gcr_image_loaded = 0;
    d->p64_image_loaded = 0;
    d->read_only = 0;
    d->image = nullptr;
    restored_layout(d) = 70;
    // Comes after the slots are emptied, so that the head is positioned on the bare surface and
    // not on freed track data.
    follow_surface(d);
    return 0;
}

void drive_image_flush(drive_t *dptr)
{
    if (dptr == nullptr) {
        return;
    }
    drive_track_flush(dptr);
    // The image stays attached here, so its type and pulse storage are checked before anything is
    // written.
    if (dptr->p64_image_loaded && dptr->p64_dirty && dptr->image != nullptr
        && dptr->image->type == DISK_IMAGE_TYPE_P64 && dptr->image->p64 != nullptr) {
        dptr->p64_dirty = 0;
        if (disk_image_write_p64_image(dptr->image) < 0) {
            log_error(log_channel(), "Cannot write disk image back.");
        }
    }
}

void drive_gcr_data_writeback(drive_t *dptr)
{
    drive_track_flush(dptr);
}

// The pointer is not checked for null here; drive_image_flush does that for its callers. P64
// images leave at once, with track_dirty untouched.
void drive_track_flush(drive_t *dptr)
{
    disk_image_t *image = dptr->image;
    if (image == nullptr || image->type == DISK_IMAGE_TYPE_P64 || !dptr->track_dirty
        || dptr->gcr == nullptr) {
        return;
    }
    const unsigned int h =
        drive_image_half_tracks_per_side(dptr) * dptr->side + unsigned(dptr->current_half_track);
    if (image->type == DISK_IMAGE_TYPE_G64 || image->type == DISK_IMAGE_TYPE_G71) {
        write_half_track(dptr, h);
    } else if (h <= image->max_half_tracks) {
        // On a 35-track D64, half track 70 is track 35 and is written directly, while 72 is track
        // 36 and goes through the extension policy.
        if (unsigned(dptr->current_half_track) / 2 <= image->tracks) {
            write_half_track(dptr, h);
        } else {
            flush_beyond_end(dptr, h);
        }
    }
    // Cleared even when the track was refused, out of range or failed to write, so it is not
    // offered again until the drive writes once more.
    dptr->track_dirty = 0;
}

namespace {

// Every image type in a row works with every drive type in it. Short rows are filled up with
// zeros, which the lookup skips.
struct image_drives_t {
    unsigned int images[3];
    int drives[11];
};

// Image types and the drive types that can use them.
const image_drives_t image_drives[] = {
    {{100, 200, 1541}, {1540, 1541, 1542, 1551, 1570, 1571, 1573, 2031, 2040, 3040, 4040}},
    {{2040, 0, 0}, {1540, 1541, 1542, 1551, 1570, 1571, 1573, 2031, 2040, 3040, 4040}},
    {{101, 1571, 0}, {1571, 1573}},
    {{1000, 2000, 4000}, {2000, 4000}},
    {{1581, 0, 0}, {1581, 2000, 4000}},
    {{4844, 0, 0}, {4844}},
    {{8050, 8250, 0}, {1001, 8050, 8250}},
    {{9000, 0, 0}, {9000}},
};

}  // namespace

// Takes the drive index counted from 0, so unit 8 is 0. Returns 0 on a match: format 1581 with a
// type 2000 drive passes, with a type 1571 drive it gives -1.
int drive_check_image_format(unsigned int format, unsigned int dnr)
{
    int type = drive_get_type(dnr);
    for (const image_drives_t &row : image_drives) {
        for (unsigned int image : row.images) {
            // Without the zero test, format 0 would match the padding of a short row.
            if (image == 0 || image != format) {
                continue;
            }
            for (int d : row.drives) {
                if (d != 0 && d == type) {
                    return 0;
                }
            }
        }
    }
    return -1;
}

int drive_image_type_to_drive_type(unsigned int type)
{
    // Each drive type returned is one that drive_check_image_format accepts for that image; 0
    // means no drive type is known for it.
    switch (type) {
        case 100: case 200: case 1541: return 1542;
        case 101: case 1571: return 1571;
        case 1000: case 2000: return 2000;
        case 1581: return 1581;
        case 2040: return 2040;
        case 4000: return 4000;
        case 4844: return 4844;
        case 8050: return 8050;
        case 8250: return 8250;
        case 9000: return 9000;
        default: return 0;
    }
}
