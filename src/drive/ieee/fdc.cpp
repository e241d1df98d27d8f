// Job interpreter of the IEEE-488 controller drives.
#include "drive/ieee/fdc.h"

#include <cstring>
#include <string>

#include "drive/core/drive.h"
#include "drive/core/drive_check.h"
#include "drive/cpu/drivecpu.h"
#include "framework/core/alarm.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "storage/autostart/attach.h"
#include "storage/disk/diskimage.h"

namespace {

// Job n keeps its code at buffer byte 3 + n, its header at 0x21 + 8n and its data at 0x100 * (n +
// 1). With 15 jobs the last header ends at 0x98, just below the sector counts that start at 0x99,
// and the last data page ends at 0xfff.
constexpr int JOBS = 15;
constexpr uint8_t VERSION_MAJOR = 0;
constexpr uint8_t VERSION_MINOR = 0;

// The last position is what the latest job left behind. An image stays in pending_image even when
// the current controller type refuses it, so that fdc_reset can offer it again to a new type. The
// pointers are borrowed: nothing here frees an image.
struct fdc_drive_t {
    int last_track = 0;
    int last_sector = 0;
    int change_count = 0;
    disk_image_t *image = nullptr;
    disk_image_t *pending_image = nullptr;
};

struct fdc_t {
    int state = FDC_STATE_INACTIVE;
    alarm_t *alarm = nullptr;
    // Absolute drive clock of the next step; the snapshot stores it as a distance from the unit's
    // clock.
    uint64_t alarm_clk = 0;
    uint8_t *buffer = nullptr;   // the unit's ram + 0x100: the four shared banks
    uint8_t *fdc_rom = nullptr;  // the unit's rom + 0x4000
    unsigned int drive_type = 0;
    int num_drives = 0;
    fdc_drive_t drives[2];
    drive_unit_context_t *unit = nullptr;
};

fdc_t fdc[NUM_DISK_UNITS];
log_t fdc_log = LOG_DEFAULT;
bool log_opened = false;

bool is_dual(unsigned int type)
{
    return type == 2040 || type == 3040 || type == 4040 || type == 8050 || type == 8250;
}

bool is_cbm80(unsigned int type)
{
    return type == 1001 || type == 8050 || type == 8250;
}

bool is_controller(unsigned int type)
{
    return is_dual(type) || type == 1001 || type == 9000;
}

// Whether the controller of this type reads the image.
bool takes_image(unsigned int type, int image_type)
{
    if (is_cbm80(type)) {
        return image_type == DISK_IMAGE_TYPE_D80 || image_type == DISK_IMAGE_TYPE_D82;
    }
    if (type == 9000) {
        return image_type == DISK_IMAGE_TYPE_D90;
    }
    // Left over are the 2040, 3040 and 4040. A type of 0 would land here too, so fdc_attach_image
    // rejects it beforehand and fdc_detach_image replaces it by 4040.
    return image_type == DISK_IMAGE_TYPE_G64 || image_type == DISK_IMAGE_TYPE_G71
           || image_type == DISK_IMAGE_TYPE_P64 || image_type == DISK_IMAGE_TYPE_D64
           || image_type == DISK_IMAGE_TYPE_D67;
}

// Counts from the clock at which the last step was due, not from when it was served, so a late
// alarm does not push the following steps back.
void schedule(fdc_t &f, uint64_t due, uint64_t interval)
{
    f.alarm_clk = due + interval;
    alarm_set(f.alarm, f.alarm_clk);
}

int read_sector(disk_image_t *image, uint8_t *buf, int t, int s)
{
    disk_addr_t a{(unsigned int)t, (unsigned int)s};
    // The sign is tested here because the address fields are unsigned and a negative number would
    // turn into a huge one.
    if (t < 0 || s < 0 || disk_image_read_sector(image, buf, &a) < 0) {
        log_error(fdc_log, "Cannot read T:%d S:%d from disk image.", t, s);
        return -1;
    }
    return 0;
}

int write_sector(disk_image_t *image, const uint8_t *buf, int t, int s)
{
    disk_addr_t a{(unsigned int)t, (unsigned int)s};
    if (t < 0 || s < 0 || disk_image_write_sector(image, buf, &a) < 0) {
        log_error(fdc_log, "Could not update T:%d S:%d on disk image.", t, s);
        return -1;
    }
    return 0;
}

// One job while it runs. header and data point into the shared buffer, so writes through them are
// seen by the drive CPU; t and s are working copies that run_job records as the final position.
// state_changed tells run_job that the job moved the controller to another state and has no
// position to record.
struct job_t {
    fdc_t &f;
    unsigned int unit_number;
    int n;
    int drive;
    int t, s;
    uint8_t *header;  // 0x21 + 8n: ID, ID, track, sector
    uint8_t *data;    // the job's buffer
    uint8_t id[2];
    bool state_changed = false;
};

bool id_matches(const job_t &j)
{
    return j.header[0] == j.id[0] && j.header[1] == j.id[1];
}

// The D9090 moves a transfer over several sectors and, with 0xA3 set,
// over the buffers of the following jobs.
int d9090_transfer(job_t &j, bool write)
{
    disk_image_t *image = j.f.drives[j.drive].image;
    uint8_t *b = j.f.buffer;
    int n = j.n;
    uint8_t *cur = j.data;
    // A count of 0 moves nothing and still ends with 1.
    for (int i = 0; i < b[0xa0]; ++i) {
        // Tested before each sector, since the step below may have run past the last track. On
        // failure the header receives the position that could not be reached; on success it keeps
        // the starting one.
        if (j.t > (int)image->tracks) {
            j.header[2] = (uint8_t)j.t;
            j.header[3] = (uint8_t)j.s;
            return 15;
        }
        int r = write ? write_sector(image, cur, j.t, j.s) : read_sector(image, cur, j.t, j.s);
        if (r < 0) {
            j.header[2] = (uint8_t)j.t;
            j.header[3] = (uint8_t)j.s;
            return 15;
        }
        // With 128 sectors per track, sector 127 is followed by sector 0 of the next track.
        if (++j.s >= (int)image->sectors) {
            j.s = 0;
            ++j.t;
        }
        // After job 14 the walk wraps to job 0, whose page is at 0x100. With the flag clear, each
        // sector goes through the same page.
        if (b[0xa3]) {
            n = (n + 1) % JOBS;
            cur = b + 0x100 * (n + 1);
        }
    }
    return 1;
}

// Looks up a track's sector count in the tables the drive keeps in shared memory, with a second
// set of bounds from track 78 on. The scan runs from entry 3 down and takes the first bound above
// the track: with bounds 40 in entry 3 and 54 in entry 2, track 39 uses byte 0x9c and track 40
// uses 0x9b. If no bound is above it, the previous track's count carries on.
unsigned int cbm80_sectors(const uint8_t *b, int track, unsigned int previous)
{
    for (int k = 3; k >= 0; --k) {
        uint8_t bound = track < 78 ? b[0xb0 + k] : b[0xb4 + k];
        if (bound > track) {
            return b[0x99 + k];
        }
    }
    return previous;
}

// The 2040 uses the fixed table, the others the counts in shared memory, stored with the outermost
// zone last. Track 17 is zone 0 and gives 21 or byte 0x9c; track 18 is zone 1 and gives 20 or byte
// 0x9b.
unsigned int zone_sectors(const uint8_t *b, unsigned int type, int track)
{
    static const unsigned int sectors_2040[4] = {21, 20, 18, 17};
    int zone = track <= 17 ? 0 : track <= 24 ? 1 : track <= 30 ? 2 : 3;
    if (type == 2040) {
        return sectors_2040[zone];
    }
    return b[0x9c - zone];
}

// Formats by writing zeros to each sector the geometry names, then sets the disk ID from the start
// of the job's header. The first failed write ends the loop with result 5, and j.t keeps the track
// reached, which run_job takes as the head position.
int format_disk(job_t &j)
{
    fdc_t &f = j.f;
    disk_image_t *image = f.drives[j.drive].image;
    const uint8_t *b = f.buffer;
    static const uint8_t zero[256] = {0};
    // Byte 0xac is set to 1 for the 8050 and to 2 for the other two when the controller
    // initialises; it decides between 77 and 154 tracks.
    int last = is_cbm80(f.drive_type) ? (b[0xac] >= 2 ? 154 : 77) : 35;
    unsigned int sectors = 0;
    int result = 1;
    for (int t = 1; t <= last && result == 1; ++t) {
        sectors = is_cbm80(f.drive_type) ? cbm80_sectors(b, t, sectors) : zone_sectors(b, f.drive_type, t);
        for (unsigned int s = 0; s < sectors; ++s) {
            if (write_sector(image, zero, t, (int)s) < 0) {
                result = 5;
                break;
            }
        }
        j.t = t;
    }
    file_system_bam_set_disk_id(j.unit_number, (unsigned int)j.drive, j.header);
    return result;
}

// Takes its size from bytes 0x9a and 0x9d, which d9090_geometry fills from the image. A value of 4
// in 0x9d means 128 sectors per track. A failed write leaves its position in the header, and the
// sectors before it stay cleared.
int d9090_format(job_t &j)
{
    disk_image_t *image = j.f.drives[j.drive].image;
    static const uint8_t zero[256] = {0};
    const uint8_t *b = j.f.buffer;
    for (int t = 1; t <= b[0x9a]; ++t) {
        for (int s = 0; s < 32 * b[0x9d]; ++s) {
            if (write_sector(image, zero, t, s) < 0) {
                j.header[2] = (uint8_t)t;
                j.header[3] = (uint8_t)s;
                return 5;
            }
        }
    }
    return 1;
}

// Carries out one operation and returns the byte that replaces the job code. Results must keep bit
// 7 clear, or run_job would take the job as new on the next pass. The caller has made sure an
// image is present, except for 0xd0, which must not touch it.
int run_operation(job_t &j, uint8_t op)
{
    fdc_t &f = j.f;
    disk_image_t *image = f.drives[j.drive].image;
    bool d9090 = f.drive_type == 9000;
    uint8_t *job0 = f.buffer + 0x100;
    switch (op) {
        case 0x80:
            if (d9090) {
                return d9090_transfer(j, false);
            }
            if (!id_matches(j)) {
                return 11;
            }
            return read_sector(image, j.data, j.t, j.s) < 0 ? 15 : 1;
        case 0x90:
            if (d9090) {
                return image->read_only ? 8 : d9090_transfer(j, true);
            }
            if (!id_matches(j)) {
                return 11;
            }
            if (image->read_only) {
                return 8;
            }
            return write_sector(image, j.data, j.t, j.s) < 0 ? 15 : 1;
        case 0xa0: {
            if (d9090) {
                return 1;
            }
            if (!id_matches(j)) {
                return 11;
            }
            // Read into a local sector, so the job's buffer keeps the data it is compared with.
            uint8_t sector[256];
            if (read_sector(image, sector, j.t, j.s) < 0) {
                return 15;
            }
            return memcmp(sector, j.data, 256) == 0 ? 1 : 7;
        }
        case 0xb0:
            // Puts the disk's ID into the header, so later jobs using that header pass id_matches.
            j.header[0] = j.id[0];
            j.header[1] = j.id[1];
            j.header[3] = 1;
            return 1;
        case 0xb8:
        case 0xc8:
            return 1;
        case 0xc0:
            // run_job turns this into half track 2 for the head.
            j.t = 1;
            if (f.drive_type == 2040) {
                j.header[2] = 18;
            }
            return 1;
        case 0xc4:
            if (!d9090) {
                return 0;
            }
            return image->read_only ? 8 : d9090_format(j);
        case 0xd0:
            if (f.drive_type == 3040 || f.drive_type == 4040) {
                // The page must equal the ROM's own copy byte for byte. The controller then goes
                // back to waiting for byte 0 to be cleared before it serves jobs again.
                if (memcmp(job0, f.fdc_rom + 0x12f8, 256) == 0) {
                    f.state = FDC_STATE_INIT;
                    j.state_changed = true;
                    return 0;
                }
                return 15;
            }
            if (is_cbm80(f.drive_type) || d9090) {
                // Only the first four bytes of the page decide; a match restarts the controller
                // from its reset state.
                if (job0[0] == 0x78 && job0[1] == 0x6c && job0[2] == 0xfc && job0[3] == 0xff) {
                    f.state = FDC_STATE_RESET;
                    j.state_changed = true;
                    return 0;
                }
                return 15;
            }
            return 15;
        case 0xe0: {
            if (d9090) {
                return 15;
            }
            // The drive's format code is recognised, not executed: jobs 0 and 1 (512 bytes), or 0
            // to 2 (768 bytes), must hold the ROM's routine. Other code is not run, and the job
            // ends with 1.
            const uint8_t *code = is_cbm80(f.drive_type) ? f.fdc_rom
                                  : f.drive_type == 2040 ? f.fdc_rom + 0x2040 : f.fdc_rom + 0x1000;
            size_t length = is_cbm80(f.drive_type) ? 768 : 512;
            if (memcmp(job0, code, length) != 0) {
                return 1;
            }
            return image->read_only ? 8 : format_disk(j);
        }
        case 0xf0:
            return id_matches(j) ? 1 : 11;
        default:
            return 0;
    }
}

// Serves job slot n if bit 7 of its code is set. Bit 0 picks the drive and the rest the operation,
// so 0x81 is operation 0x80 on drive 1. Writing the result over the code is what tells the drive
// CPU that the job is done.
void run_job(fdc_t &f, int n)
{
    uint8_t *b = f.buffer;
    uint8_t code = b[3 + n];
    if (!(code & 0x80)) {
        return;
    }
    job_t j{f, f.unit->unit_index + 8, n, code & 1, 0, 0, b + 0x21 + 8 * n, b + 0x100 * (n + 1), {0, 0}};
    j.t = j.header[2];
    j.s = j.header[3];
    uint8_t op = code & 0xfe;
    if (op != 0xd0 && f.drives[j.drive].image == nullptr) {
        b[3 + n] = 3;
        return;
    }
    file_system_bam_get_disk_id(j.unit_number, (unsigned int)j.drive, j.id);
    int result = run_operation(j, op);
    // A job that changed the state skips this, as its header need not hold a real position.
    if (!j.state_changed) {
        drive_t *mech = f.unit->drives[j.drive];
        if (mech != nullptr) {
            // Whole tracks are even half tracks: track 18 is 36.
            mech->current_half_track = 2 * j.t;
        }
        f.drives[j.drive].last_track = j.t;
        f.drives[j.drive].last_sector = j.s;
    }
    b[3 + n] = (uint8_t)result;
}

void d9090_geometry(fdc_t &f)
{
    uint8_t *b = f.buffer;
    b[0xa0] = 1;
    b[0xa1] = 0;
    b[0xa2] = 1;
    disk_image_t *image = f.drives[0].image;
    if (image != nullptr) {
        // An image with 128 sectors per track gives 4 here and 3 in the next byte.
        b[0x9d] = (uint8_t)(image->sectors / 32);
        b[0x9b] = (uint8_t)(b[0x9d] - 1);
        b[0x9e] = 0x20;
        b[0x9c] = 0x1f;
        b[0x9a] = (uint8_t)image->tracks;
    } else {
        b[0x9b] = 0;
        b[0x9c] = 0x1f;
        b[0x9d] = 1;
        b[0x9e] = 0x20;
        b[0x9a] = 0;
    }
    b[0x9f] = 4;
    b[0] = 1;
}

// One step of the controller, run from the alarm at clock due. It passes from reset through
// waiting and initialising to running, talking to the drive CPU through the shared bytes. Each
// active state must schedule its successor, otherwise the controller would stop for good.
void step(fdc_t &f, uint64_t due)
{
    uint8_t *b = f.buffer;
    unsigned int type = f.drive_type;
    switch (f.state) {
        case FDC_STATE_RESET:
            if (f.unit->drives[0] != nullptr) {
                f.unit->drives[0]->current_half_track = drive_home_half_track((int)type);
            }
            b[0] = (is_cbm80(type) || type == 9000) ? 2 : 0x3f;
            // The 2040 skips the start-up exchange and serves jobs at once.
            f.state = type == 2040 ? FDC_STATE_RUN : FDC_STATE_WAIT;
            schedule(f, due, 2000);
            return;
        case FDC_STATE_WAIT:
            // These types wait for the drive CPU to clear byte 0; the 3040 and 4040 wait for 0xd0
            // in the first job slot instead.
            if (is_cbm80(type) || type == 9000) {
                if (b[0] == 0) {
                    b[0] = 1;
                    f.state = FDC_STATE_INIT;
                }
            } else if (b[3] == 0xd0) {
                b[3] = 0;
                f.state = FDC_STATE_INIT;
            }
            schedule(f, due, 2000);
            return;
        case FDC_STATE_INIT:
            // Byte 0 was set by an earlier step, and the drive CPU must clear it before the
            // parameters are filled in.
            if (b[0] != 0) {
                schedule(f, due, 2000);
                return;
            }
            if (type == 3040 || type == 4040) {
                b[0] = 0x0f;
            } else if (is_cbm80(type)) {
                b[2] = 0x2d;
                b[0xac] = type == 8050 ? 1 : 2;
                b[0xea] = 1;
                b[0xee] = 5;
                b[0] = 0x03;
                b[1] = 0x0e;
            } else if (type == 9000) {
                d9090_geometry(f);
            }
            f.state = FDC_STATE_RUN;
            schedule(f, due, 10000);
            return;
        case FDC_STATE_RUN:
            if (type != 9000) {
                for (int d = 0; d < f.num_drives && d < 2; ++d) {
                    // One count is used per pass, so a single attach or detach raises the flag on
                    // two successive passes, even if the drive CPU clears it in between.
                    if (f.drives[d].change_count > 0) {
                        b[0xa6 + d] = 1;
                        --f.drives[d].change_count;
                    }
                }
            }
            // Higher slots go first. The state is tested each time because a 0xd0 job can leave
            // the running state; the remaining jobs then stay untouched, and the next alarm starts
            // the new state.
            for (int n = JOBS - 1; n >= 0 && f.state == FDC_STATE_RUN; --n) {
                run_job(f, n);
            }
            if (type == 9000) {
                schedule(f, due, 2000);
            } else {
                b[0xa1] = 0;
                b[0xa2] = 0;
                schedule(f, due, 30000);
            }
            return;
        default:
            alarm_unset(f.alarm);  // an inactive controller has no step to come
            return;
    }
}

void alarm_callback(uint64_t offset, void *data)
{
    drive_unit_context_t *unit = static_cast<drive_unit_context_t *>(data);
    fdc_t &f = fdc[unit->unit_index & 3];
    // The offset is how late the alarm is served, so the difference is the clock it was due.
    step(f, *unit->clock - offset);
}

// Accepts units 8 to 11 and drives 0 and 1, and returns null for others.
fdc_t *fdc_of_unit_number(unsigned int unit, unsigned int drive)
{
    if (drive > 1 || unit < 8 || unit > 11) {
        return nullptr;
    }
    return &fdc[unit - 8];
}

}  // namespace

// Must run before fdc_reset, which does nothing without a unit. The alarm is made once and kept on
// repeated calls; fdc_shutdown clears the pointer so that a later call makes a new one.
void fdc_init(drive_unit_context_t *unit)
{
    fdc_t &f = fdc[unit->unit_index & 3];
    f.unit = unit;
    f.buffer = unit->ram + 0x100;
    f.fdc_rom = unit->rom + 0x4000;
    if (!log_opened) {
        fdc_log = log_open("fdc");
        log_opened = true;
    }
    if (f.alarm == nullptr) {
        f.alarm = alarm_new(unit->cpu->alarm_context, ("fdc" + std::to_string(unit->unit_index)).c_str(),
                            alarm_callback, unit);
    }
}

void fdc_reset(unsigned int unit_index, unsigned int type)
{
    fdc_t &f = fdc[unit_index & 3];
    if (f.unit == nullptr) {
        return;
    }
    // Saved first, because detaching clears pending_image.
    disk_image_t *pending[2] = {f.drives[0].pending_image, f.drives[1].pending_image};
    for (unsigned int d = 0; d < 2; ++d) {
        if (f.drives[d].image != nullptr) {
            // Drops changes still queued. The detach then adds 2 and a successful attach below
            // adds 2 more, so a disk kept across the reset leaves 4 counts.
            f.drives[d].change_count = 0;
            // Done while drive_type still holds the old type, as the detach checks the image
            // against it.
            fdc_detach_image(f.drives[d].image, unit_index + 8, d);
        }
    }
    if (is_controller(type)) {
        f.drive_type = type;
        f.num_drives = is_dual(type) ? 2 : 1;
        f.state = FDC_STATE_RESET;
        schedule(f, *f.unit->clock, 20);
    } else {
        f.drive_type = 0;
        if (f.alarm != nullptr) {
            alarm_unset(f.alarm);
        }
        f.state = FDC_STATE_INACTIVE;
        f.num_drives = 0;
    }
    // Offered again under the new type. A refused image stays pending for the next reset.
    for (unsigned int d = 0; d < 2; ++d) {
        if (pending[d] != nullptr) {
            fdc_attach_image(pending[d], unit_index + 8, d);
        }
    }
}

void fdc_shutdown(unsigned int unit_index)
{
    // The alarm goes with the drive CPU's alarm context.
    fdc[unit_index & 3] = fdc_t{};
}

int fdc_attach_image(disk_image_t *image, unsigned int unit, unsigned int drive)
{
    fdc_t *f = fdc_of_unit_number(unit, drive);
    if (f == nullptr) {
        return -1;
    }
    // Recorded before the checks, so an image refused now is kept for a later change of type.
    f->drives[drive].pending_image = image;
    if (f->drive_type == 0 || image == nullptr || !takes_image(f->drive_type, image->type)) {
        return -1;
    }
    disk_image_attach_log(image, fdc_log, unit, drive);
    f->drives[drive].change_count += 2;
    f->drives[drive].image = image;
    return 0;
}

int fdc_detach_image(disk_image_t *image, unsigned int unit, unsigned int drive)
{
    fdc_t *f = fdc_of_unit_number(unit, drive);
    if (f == nullptr || image == nullptr) {
        return -1;
    }
    // Cleared even if the detach is refused below, so a reset does not bring the image back.
    f->drives[drive].pending_image = nullptr;
    unsigned int type = f->drive_type == 0 ? 4040 : f->drive_type;
    if (!takes_image(type, image->type)) {
        return -1;
    }
    disk_image_detach_log(image, fdc_log, unit, drive);
    f->drives[drive].change_count += 2;
    f->drives[drive].image = nullptr;
    return 0;
}

// Both drives' positions go with a dual unit.
int fdc_snapshot_write(snapshot_t *s, unsigned int unit_index)
{
    fdc_t &f = fdc[unit_index & 3];
    // An inactive controller writes no module and reports success.
    if (f.state == FDC_STATE_INACTIVE) {
        return 0;
    }
    std::string name = "FDC" + std::to_string(unit_index);
    snapshot_module_t *m = snapshot_module_create(s, name.c_str(), VERSION_MAJOR, VERSION_MINOR);
    if (m == nullptr) {
        return -1;
    }
    int drives = f.num_drives >= 2 ? 2 : 1;
    int bad = snapshot_module_write_byte(m, (uint8_t)f.state);
    // Stored as the distance to the next step, which stays valid whatever clock value the unit has
    // after loading.
    bad |= snapshot_module_write_dword(m, (uint32_t)(f.alarm_clk - *f.unit->clock));
    bad |= snapshot_module_write_byte(m, (uint8_t)drives);
    for (int d = 0; d < drives; ++d) {
        bad |= snapshot_module_write_byte(m, (uint8_t)f.drives[d].last_track);
        bad |= snapshot_module_write_byte(m, (uint8_t)f.drives[d].last_sector);
    }
    if (bad < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return snapshot_module_close(m);
}

int fdc_snapshot_read(snapshot_t *s, unsigned int unit_index)
{
    fdc_t &f = fdc[unit_index & 3];
    std::string name = "FDC" + std::to_string(unit_index);
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, name.c_str(), &major, &minor);
    if (m == nullptr) {
        log_message(fdc_log, "Could not find snapshot module %s", name.c_str());
        return -1;
    }
    if (major > VERSION_MAJOR || (major == VERSION_MAJOR && minor > VERSION_MINOR)) {
        snapshot_set_error(SNAPSHOT_MODULE_HIGHER_VERSION);
        snapshot_module_close(m);
        return -1;
    }
    uint8_t state = 0, drives = 0, pos[4] = {0, 0, 0, 0};
    uint32_t delta = 0;
    int bad = snapshot_module_read_byte(m, &state);
    bad |= snapshot_module_read_dword(m, &delta);
    bad |= snapshot_module_read_byte(m, &drives);
    bad |= snapshot_module_read_byte(m, &pos[0]);
    bad |= snapshot_module_read_byte(m, &pos[1]);
    if (drives >= 2) {
        bad |= snapshot_module_read_byte(m, &pos[2]);
        bad |= snapshot_module_read_byte(m, &pos[3]);
    }
    snapshot_module_close(m);
    // Everything is read and checked before the controller is touched, so a bad module leaves it
    // as it was.
    if (bad < 0 || state > FDC_STATE_RUN || f.unit == nullptr) {
        return -1;
    }
    f.state = state;
    if (state == FDC_STATE_INACTIVE) {
        alarm_unset(f.alarm);
    } else {
        // Counts from the unit's present clock, which must therefore already be restored. The
        // drive type and number of drives are not in the module and have to come from an earlier
        // fdc_reset.
        schedule(f, *f.unit->clock, delta);
    }
    f.drives[0].last_track = pos[0];
    f.drives[0].last_sector = pos[1];
    if (drives >= 2) {
        f.drives[1].last_track = pos[2];
        f.drives[1].last_sector = pos[3];
    }
    return 0;
}

int fdc_state(unsigned int unit_index)
{
    return fdc[unit_index & 3].state;
}

disk_image_t *fdc_image(unsigned int unit_index, unsigned int drive)
{
    return drive < 2 ? fdc[unit_index & 3].drives[drive].image : nullptr;
}

// Reports where the last finished job ended; after a multi-sector transfer on type 9000 that is
// the sector following the last one moved.
void fdc_last_position(unsigned int unit_index, unsigned int drive, int *track, int *sector)
{
    const fdc_drive_t &d = fdc[unit_index & 3].drives[drive & 1];
    *track = d.last_track;
    *sector = d.last_sector;
}
