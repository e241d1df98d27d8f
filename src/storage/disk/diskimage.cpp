// The disk image layer: records, geometry and dispatch to the file back end.
#include "storage/disk/diskimage.h"

#include <string_view>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "storage/disk/fsimage.h"

namespace {

// Holds LOG_ERR until disk_image_init opens the "Disk Access" log, so that call has to come before
// any function here that may report an error. It is the only mutable state in this module;
// everything else lives in the caller's disk_image_t.
log_t disk_image_log = LOG_ERR;

struct type_name {
    int type;
    const char *name;
};

// A code missing from this table is named "Unknown", and the attach and detach log functions take
// that name as a signal to print nothing. A new image type therefore needs a row here before its
// attachments show up in the log.
const type_name type_names[] = {
    {DISK_IMAGE_TYPE_G64, "G64"}, {DISK_IMAGE_TYPE_G71, "G71"}, {DISK_IMAGE_TYPE_P64, "P64"},
    {DISK_IMAGE_TYPE_D1M, "D1M"}, {DISK_IMAGE_TYPE_D64, "D64"}, {DISK_IMAGE_TYPE_D71, "D71"},
    {DISK_IMAGE_TYPE_D81, "D81"}, {DISK_IMAGE_TYPE_D2M, "D2M"}, {DISK_IMAGE_TYPE_D67, "D67"},
    {DISK_IMAGE_TYPE_D4M, "D4M"}, {DISK_IMAGE_TYPE_DHD, "DHD"}, {DISK_IMAGE_TYPE_D80, "D80"},
    {DISK_IMAGE_TYPE_D82, "D82"}, {DISK_IMAGE_TYPE_D90, "D90"},
};

// Per-zone tables, zone 0 (outermost speed) to 3.
const unsigned int sectors_1541[4] = {17, 18, 19, 21};
// Differs from the 1541 table only in zone 2, where tracks 18 to 24 hold 20 sectors instead of 19.
const unsigned int sectors_2040[4] = {17, 18, 20, 21};
const unsigned int sectors_8050[4] = {23, 25, 27, 29};
const unsigned int raw_1541[4] = {6250, 6666, 7142, 7692};
const unsigned int raw_8050[4] = {9375, 10000, 10714, 11538};
const unsigned int gap_1541[4] = {9, 12, 17, 8};
// Zone 2 has to be tight because D67 shares the 1541 raw track sizes but fits one more sector.
// With two 5-byte syncs, a 10-byte GCR header, a 325-byte GCR data block, a header gap of 4 and
// this gap of 4, a sector takes 353 bytes, and 20 of them take 7060 of the 7142 available. The
// 1541 gaps of 9 and 17 would need 7420.
const unsigned int gap_2040[4] = {9, 12, 4, 8};

// Groups the formats that share geometry tables. Formats in `other` have no zone tables, so the
// geometry functions log a message and return a fixed fallback for them.
enum class family { gcr1541, d2040, d8050, other };

family family_of(unsigned int format)
{
    switch (format) {
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_G71:
        case DISK_IMAGE_TYPE_P64:
        case DISK_IMAGE_TYPE_D64:
        case DISK_IMAGE_TYPE_D71:
            return family::gcr1541;
        case DISK_IMAGE_TYPE_D67:
            return family::d2040;
        case DISK_IMAGE_TYPE_D80:
        case DISK_IMAGE_TYPE_D82:
            return family::d8050;
        default:
            return family::other;
    }
}

// The zone for the geometry tables; D67 takes the 1541 formula.
unsigned int zone_of(unsigned int format, unsigned int track)
{
    return format == DISK_IMAGE_TYPE_D67 ? disk_image_speed_map(DISK_IMAGE_TYPE_D64, track)
                                         : disk_image_speed_map(format, track);
}

// Gate used by most operations before they reach the file back end. It reads the record at once,
// so callers that accept a null image must test for that first.
bool device_ok(const disk_image_t *image)
{
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        return true;
    }
    log_error(disk_image_log, "Unknown image device %i.", image->device);
    return false;
}

}  // namespace

// The result is a string constant, never null, and must not be freed.
const char *disk_image_type_name(int type)
{
    for (const auto &t : type_names) {
        if (t.type == type) {
            return t.name;
        }
    }
    return "Unknown";
}

// Returns the speed zone, 0 to 3, which the geometry functions use directly as an index into their
// four-entry tables; a value outside that range would read past them. On two-sided formats the
// second side repeats the zones of the first, so its tracks are folded back before the comparison:
// D71 track 53 becomes 18 and lands in zone 2.
unsigned int disk_image_speed_map(unsigned int format, unsigned int track)
{
    switch (format) {
        case DISK_IMAGE_TYPE_G71:
            if (track > 42) {
                track -= 42;
            }
            break;
        case DISK_IMAGE_TYPE_D71:
            if (track > 35) {
                track -= 35;
            }
            break;
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_P64:
        case DISK_IMAGE_TYPE_D64:
        case DISK_IMAGE_TYPE_D67:
            break;
        case DISK_IMAGE_TYPE_D82:
            if (track > 77) {
                track -= 77;
            }
            // Once folded, a D82 track obeys the D80 zone limits: track 117 becomes 40, which
            // gives zone 2 and 27 sectors.
            [[fallthrough]];
        case DISK_IMAGE_TYPE_D80:
            // Each limit the track lies below adds one, so low tracks get the highest zone. Track
            // 60 is below 65 only, giving zone 1 and 25 sectors.
            return (track < 65) + (track < 54) + (track < 40);
        default:
            log_message(disk_image_log, "Unknown disk type %u. Cannot calculate zone speed",
                        format);
            return 0;
    }
    // Same counting with the 1541 limits: track 17 gives 3 (21 sectors), track 18 gives 2 (19
    // sectors) and track 31 gives 0 (17 sectors).
    return (track < 31) + (track < 25) + (track < 18);
}

// A format without zone tables yields 0, so callers must be ready for a track with no sectors.
unsigned int disk_image_sector_per_track(unsigned int format, unsigned int track)
{
    switch (family_of(format)) {
        case family::gcr1541:
            return sectors_1541[zone_of(format, track)];
        case family::d2040:
            return sectors_2040[zone_of(format, track)];
        case family::d8050:
            return sectors_8050[zone_of(format, track)];
        default:
            log_message(disk_image_log,
                        "Unknown disk type %u.  Cannot calculate sectors per track", format);
            return 0;
    }
}

// D67 uses the 1541 sizes because its zones start at the same tracks; only the sector count and
// gaps differ. The fallback is 1, not 0, unlike the sector count above.
unsigned int disk_image_raw_track_size(unsigned int format, unsigned int track)
{
    switch (family_of(format)) {
        case family::gcr1541:
        case family::d2040:
            return raw_1541[zone_of(format, track)];
        case family::d8050:
            return raw_8050[zone_of(format, track)];
        default:
            log_message(disk_image_log,
                        "Unknown disk type %u.  Cannot calculate raw size of track", format);
            return 1;
    }
}

unsigned int disk_image_gap_size(unsigned int format, unsigned int track)
{
    switch (family_of(format)) {
        case family::gcr1541:
            return gap_1541[zone_of(format, track)];
        case family::d2040:
            return gap_2040[zone_of(format, track)];
        case family::d8050:
            // The gap does not vary by zone in this family, so the track is not consulted.
            return 25;
        default:
            log_message(disk_image_log, "Unknown disk type %u.  Cannot calculate gap size",
                        format);
            return 1;
    }
}

// Only the 1541 and 2040 families have a value here; every other format, D80 and D82 included,
// gets the logged fallback of 1.
unsigned int disk_image_header_gap_size(unsigned int format, unsigned int track)
{
    (void)track;
    switch (family_of(format)) {
        case family::gcr1541:
            return 9;
        case family::d2040:
            return 4;
        default:
            log_message(disk_image_log,
                        "Unknown disk type %u.  Cannot calculate header gap size", format);
            return 1;
    }
}

unsigned int disk_image_sync_size(unsigned int format, unsigned int track)
{
    (void)track;
    switch (family_of(format)) {
        case family::gcr1541:
        case family::d2040:
            return 5;
        default:
            log_message(disk_image_log, "Unknown disk type %u.  Cannot calculate sync size",
                        format);
            return 1;
    }
}

// For G64 and G71 the type alone decides, so a G64 holding 42 tracks still reports 35. P64 has one
// code for both layouts and has to be told apart by its track count.
unsigned int disk_image_dos_tracks(const disk_image_t *image)
{
    switch (image->type) {
        case DISK_IMAGE_TYPE_G64:
            return 35;
        case DISK_IMAGE_TYPE_G71:
            return 70;
        case DISK_IMAGE_TYPE_P64:
            return image->tracks < 43 ? 35 : 70;
        default:
            return image->tracks;
    }
}

disk_image_t *disk_image_new(void)
{
    // Zeroed memory already means device 0, which is DISK_IMAGE_DEVICE_FS, so a new record passes
    // device_ok. It also means writable, with no media attached.
    auto *image = static_cast<disk_image_t *>(lib_calloc(1, sizeof(disk_image_t)));
    image->p64 = nullptr;
    return image;
}

// Frees the record only. The media must be released through disk_image_media_destroy beforehand,
// because the pointer to it is lost here.
void disk_image_destroy(disk_image_t *image)
{
    lib_free(image);
}

void disk_image_media_create(disk_image_t *image)
{
    if (device_ok(image)) {
        fsimage_media_create(image);
    }
}

void disk_image_media_destroy(disk_image_t *image)
{
    // Null is accepted here and in disk_image_close, so teardown may run when no image was ever
    // set up.
    if (image == nullptr) {
        return;
    }
    if (device_ok(image)) {
        fsimage_media_destroy(image);
    }
}

void disk_image_name_set(disk_image_t *image, const char *name)
{
    if (image->device == DISK_IMAGE_DEVICE_FS) {
        disk_image_fsimage_name_set(image, name);
    }
}

// Does nothing until the media exists, so disk_image_media_create must come first. The record
// keeps its own copy and the caller keeps its string; a null name clears the stored one.
void disk_image_fsimage_name_set(disk_image_t *image, const char *name)
{
    if (image->media == nullptr) {
        return;
    }
    lib_free(image->media->name);
    image->media->name = name != nullptr ? lib_strdup(name) : nullptr;
}

// The string still belongs to the record and is freed when the name is next set, so callers that
// need it longer must copy it.
const char *disk_image_name_get(const disk_image_t *image)
{
    return image->device == DISK_IMAGE_DEVICE_FS ? disk_image_fsimage_name_get(image) : nullptr;
}

const char *disk_image_fsimage_name_get(const disk_image_t *image)
{
    if (image == nullptr || image->media == nullptr) {
        return nullptr;
    }
    return image->media->name;
}

FILE *disk_image_fsimage_fd_get(const disk_image_t *image)
{
    return image->media != nullptr ? image->media->fd : nullptr;
}

int disk_image_open(disk_image_t *image)
{
    return device_ok(image) ? fsimage_open(image) : -1;
}

int disk_image_close(disk_image_t *image)
{
    // Closing nothing counts as success, whereas an unknown device is a failure.
    if (image == nullptr) {
        return 0;
    }
    return device_ok(image) ? fsimage_close(image) : -1;
}

// 0 stands for an unknown device, a closed file and a failed size query as well as an empty file;
// the result alone cannot tell them apart.
uint64_t disk_image_size(disk_image_t *image)
{
    if (!device_ok(image) || image->media == nullptr || image->media->fd == nullptr) {
        return 0;
    }
    // The size stays signed until the error test, since a negative result converted straight to
    // uint64_t would look like an enormous file.
    int64_t size = archdep_file_size(image->media->fd);
    return size < 0 ? 0 : (uint64_t)size;
}

int disk_image_read_sector(disk_image_t *image, uint8_t *buf, const disk_addr_t *dadr)
{
    return device_ok(image) ? fsimage_read_sector(image, buf, dadr) : -1;
}

int disk_image_write_sector(disk_image_t *image, const uint8_t *buf, const disk_addr_t *dadr)
{
    // Tested before anything is passed on, so a read-only image never reaches the back end's write
    // routine.
    if (image->read_only) {
        log_error(disk_image_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (image->device != DISK_IMAGE_DEVICE_FS) {
        log_error(disk_image_log, "Unknow image device %i.", image->device);
        return -1;
    }
    return fsimage_write_sector(image, buf, dadr);
}

int disk_image_check_sector(const disk_image_t *image, unsigned int track, unsigned int sector)
{
    if (image->device != DISK_IMAGE_DEVICE_FS) {
        return 0;
    }
    return fsimage_check_sector(image, track, sector);
}

// The image type selects how the raw track is stored: G64 and G71 go to the GCR writer, P64 to the
// pulse-stream writer, and all remaining types to the sector-image writer.
int disk_image_write_half_track(disk_image_t *image, unsigned int half_track,
                                const gcr_track_t *raw)
{
    // The limit itself is still writable: with max_half_tracks at 84, half track 84 passes and 85
    // is refused.
    if (half_track > image->max_half_tracks) {
        log_error(disk_image_log, "Attempt to write beyond extension limit of disk image.");
        return -1;
    }
    if (image->read_only) {
        log_error(disk_image_log, "Attempt to write to read-only disk image.");
        return -1;
    }
    if (!device_ok(image)) {
        return -1;
    }
    switch (image->type) {
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_G71:
            return fsimage_gcr_write_half_track(image, half_track, raw);
        case DISK_IMAGE_TYPE_P64:
            return fsimage_p64_write_half_track(image, half_track, raw);
        default:
            return fsimage_dxx_write_half_track(image, half_track, raw);
    }
}

// Dispatches on image->type, so the type must already be known, normally from the probe in
// disk_image_open.
int disk_image_read_image(disk_image_t *image)
{
    if (!device_ok(image)) {
        return -1;
    }
    switch (image->type) {
        case DISK_IMAGE_TYPE_G64:
        case DISK_IMAGE_TYPE_G71:
            return fsimage_read_gcr_image(image);
        case DISK_IMAGE_TYPE_P64:
            return fsimage_read_p64_image(image);
        default:
            return fsimage_read_dxx_image(image);
    }
}

// Checks the device but not the type; choosing a P64 image is up to the caller.
int disk_image_write_p64_image(disk_image_t *image)
{
    return device_ok(image) ? fsimage_write_p64_image(image) : -1;
}

void disk_image_attach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           unsigned int drive)
{
    (void)log;
    // Wrapping the name in a string_view compares the characters; comparing the two char pointers
    // directly would only compare addresses.
    if (image->device != DISK_IMAGE_DEVICE_FS
        || std::string_view(disk_image_type_name(image->type)) == "Unknown") {
        return;
    }
    log_verbose(LOG_DEFAULT, "Unit %u drive %u: %s disk image attached: %s.", unit, drive,
                disk_image_type_name(image->type), disk_image_name_get(image));
}

// Must run while the media still exists, because the file name printed is read from it.
void disk_image_detach_log(const disk_image_t *image, log_t log, unsigned int unit,
                           unsigned int drive)
{
    (void)log;
    if (image->device != DISK_IMAGE_DEVICE_FS
        || std::string_view(disk_image_type_name(image->type)) == "Unknown") {
        return;
    }
    log_verbose(LOG_DEFAULT, "Unit %u drive %u: %s disk image detached: %s.", unit, drive,
                disk_image_type_name(image->type), disk_image_name_get(image));
}

const char *disk_image_open_refusal(void)
{
    return fsimage_probe_refusal();
}

// The three creation calls work from a file name alone and need no disk_image_t; the back end's
// result is returned unchanged.
int disk_image_fsimage_create(const char *name, unsigned int type)
{
    return fsimage_create(name, type);
}

int disk_image_cmdfd_create(const char *name, const char *disk_name, unsigned int type)
{
    return fsimage_create_cmdfd(name, disk_name, type);
}

int disk_image_cmdhd_create(const char *name, unsigned int type)
{
    return fsimage_create_cmdhd(name, type);
}

void disk_image_init(void)
{
    // Opened ahead of the back-end setup, so the handle is valid before any image operation can
    // log through it.
    disk_image_log = log_open("Disk Access");
    fsimage_create_init();
    fsimage_init();
    fsimage_dxx_init();
    fsimage_gcr_init();
    fsimage_p64_init();
    fsimage_probe_init();
}

// There are no resources to register, and 0 reports success to the startup code.
int disk_image_resources_init(void)
{
    return 0;
}

int disk_image_cmdline_options_init(void)
{
    return 0;
}

void disk_image_resources_shutdown(void)
{
}

// Nothing is released here: images belong to whoever attached them and must be closed and
// destroyed through their own calls.
void disk_image_shutdown(void)
{
}
