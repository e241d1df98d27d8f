// "IMAGE%u" and "NOIMAGE%u": the disk of a unit whose controller reads
// sectors (a 1581's D81, an FD's D1M/D2M/D4M/D81, an IEEE drive's D80/D82,
// a D90) goes into a machine snapshot as its readable sectors; "NOIMAGE%u"
// records an empty unit. The second drive of a dual unit has its own
// modules, "IMAGE%uD1" and "NOIMAGE%uD1".
//
// A restore rebuilds the image with the sectors in a new temporary file of
// the type's size and attaches it to the same drive of the unit.
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "drive/core/drive.h"
#include "drive/gcr/driveimage_snapshot.h"
#include "drive/ieee/fdc.h"
#include "drive/mfm/fdd.h"
#include "drive/ieee/ieeedrive.h"
#include "drive/mfm/pc8477.h"
#include "drive/mfm/wd1770.h"
#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/snapshot/snapshot.h"
#include "framework/files/zfile.h"
#include "storage/autostart/attach.h"
#include "storage/disk/diskimage.h"

namespace {

constexpr uint8_t kMajor = 1;
constexpr uint8_t kMinor = 0;
constexpr unsigned int kSector = 256;
// A D90 has at most 64 MiB: no module may ask for more.
constexpr uint64_t kMaxImageBytes = 64ull << 20;

// "IMAGE%u" of drive 0, "IMAGE%uD1" of a dual unit's drive 1.
std::string module_name(const char *format, unsigned int dnr, unsigned int drive)
{
    char name[SNAPSHOT_MODULE_NAME_LEN + 1];
    std::snprintf(name, sizeof name, format, dnr);
    return drive == 0 ? std::string(name) : std::string(name) + "D1";
}

int fail(snapshot_module_t *m, int error)
{
    if (error != 0) {
        snapshot_set_error(error);
    }
    snapshot_module_close(m);
    return -1;
}

// The bytes of an imported image of that type; 0 when it has no fixed size.
uint64_t image_bytes(unsigned int type, size_t sectors)
{
    switch (type) {
        case DISK_IMAGE_TYPE_D81:
            // 80 tracks, or up to 83 when more were stored.
            return sectors > 3200 && sectors <= 83 * 40 ? uint64_t(sectors) * kSector : 819200;
        case DISK_IMAGE_TYPE_D1M:
            return 3240 * 256;
        case DISK_IMAGE_TYPE_D2M:
            return 6480 * 256;
        case DISK_IMAGE_TYPE_D4M:
            return 12960 * 256;
        case DISK_IMAGE_TYPE_D80:
            return 533248;
        case DISK_IMAGE_TYPE_D82:
            return 1066496;
        case DISK_IMAGE_TYPE_D90:
            // The D9060's or the D9090's whole disk, from track 0.
            return sectors == 19584 || sectors == 29376 ? uint64_t(sectors) * kSector : 0;
        default:
            return 0;
    }
}

// Calls f(track, sector) in the writer's order until f refuses the first
// sector of a track; a refused sector ends its track. A D90 begins with its
// track 0, the other types with track 1.
template <class F>
void each_sector(unsigned int type, F f)
{
    for (unsigned int track = type == DISK_IMAGE_TYPE_D90 ? 0 : 1; track < 256; ++track) {
        unsigned int sector = 0;
        while (sector < 256 && f(track, sector)) {
            ++sector;
        }
        if (sector == 0) {
            return;
        }
    }
}

// Drive 0's "NOIMAGE%u" empties both drives (a CMD HD keeps its DHD), a
// dual unit's "NOIMAGE%uD1" drive 1 alone.
void detach_unit(drive_unit_context_t *unit, unsigned int dnr, unsigned int drive)
{
    if (drive == 0 && unit->type != DRIVE_TYPE_CMDHD) {
        file_system_detach_disk(dnr + 8, 0);
    }
    file_system_detach_disk(dnr + 8, 1);
}

// The new image file of the full size holding the stored sectors; its name
// (lib_free it) or NULL. The sector images imported here are laid out track
// after track with no gaps, so the writer's order is the file's order; the
// file is complete before it is attached, because a controller builds its
// track from the image at attach time.
//
// The name ends in the type's extension: the image probe tells a D1M from
// an 81-track D81 by it.
char *make_image_file(uint64_t size, const std::vector<uint8_t> &bytes, unsigned int type)
{
    char *temp = nullptr;
    FILE *f = archdep_mkstemp_fd(&temp, "wb");
    if (f == nullptr) {
        log_error(LOG_DEFAULT, "Could not create temporary file!");
        lib_free(temp);
        return nullptr;
    }
    std::string ext = disk_image_type_name((int)type);
    for (char &c : ext) {
        c = (char)std::tolower((unsigned char)c);
    }
    char *name = lib_msprintf("%s.%s", temp, ext.c_str());
    if (rename(temp, name) != 0) {
        log_error(LOG_DEFAULT, "Could not create temporary file!");
        fclose(f);
        remove(temp);
        lib_free(temp);
        lib_free(name);
        return nullptr;
    }
    lib_free(temp);
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (ok && bytes.size() < size) {
        ok = fseeko(f, off_t(size - 1), SEEK_SET) == 0 && fputc(0, f) != EOF;
    }
    if (fclose(f) != 0 || !ok) {
        log_error(LOG_DEFAULT, "Could not create large temporary file");
        remove(name);
        lib_free(name);
        return nullptr;
    }
    return name;
}

}  // namespace

struct disk_image_s *drive_image_snapshot_unit_image(const drive_unit_context_t *unit, unsigned int drive)
{
    drive &= 1;
    if (unit->drives[drive] != nullptr && unit->drives[drive]->image != nullptr) {
        return unit->drives[drive]->image;
    }
    if (ieeedrive_is_controller(unit->type)) {
        return fdc_image(unit->unit_index, drive);
    }
    if (drive != 0) {
        return nullptr;
    }
    if (unit->type == DRIVE_TYPE_1581 && unit->wd1770 != nullptr && unit->wd1770->fdd != nullptr) {
        return unit->wd1770->fdd->image;
    }
    if ((unit->type == DRIVE_TYPE_2000 || unit->type == DRIVE_TYPE_4000) && unit->pc8477 != nullptr
        && unit->pc8477->drives[1].fdd != nullptr) {
        return unit->pc8477->drives[1].fdd->image;
    }
    return nullptr;
}

int drive_image_snapshot_write_sectors(struct snapshot_s *s, const drive_unit_context_t *unit,
                                       unsigned int dnr, unsigned int drive)
{
    disk_image_t *image = drive_image_snapshot_unit_image(unit, drive);
    if (image == nullptr || unit->type == DRIVE_TYPE_CMDHD) {
        snapshot_module_t *m = snapshot_module_create(s, module_name("NOIMAGE%u", dnr, drive).c_str(), 1, 0);
        return m == nullptr ? -1 : snapshot_module_close(m);
    }
    // A type that could not be imported again is left out: a restore then
    // keeps the disk it finds.
    if (image_bytes((unsigned int)image->type, 1) == 0 && image->type != DISK_IMAGE_TYPE_D90) {
        return 0;
    }
    snapshot_module_t *m = snapshot_module_create(s, module_name("IMAGE%u", dnr, drive).c_str(), kMajor, kMinor);
    if (m == nullptr) {
        return -1;
    }
    bool bad = snapshot_module_write_word(m, (uint16_t)image->type) < 0;
    uint8_t buf[kSector];
    each_sector((unsigned int)image->type, [&](unsigned int track, unsigned int sector) {
        disk_addr_t dadr{track, sector};
        // The end of a track is no read error.
        if (bad || disk_image_check_sector(image, track, sector) < 0
            || disk_image_read_sector(image, buf, &dadr) < 0) {
            return false;
        }
        bad = snapshot_module_write_byte_array(m, buf, kSector) < 0;
        return !bad;
    });
    return bad ? fail(m, 0) : snapshot_module_close(m);
}

int drive_image_snapshot_read_sectors(struct snapshot_s *s, drive_unit_context_t *unit,
                                      unsigned int dnr, unsigned int drive)
{
    drive &= 1;
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, module_name("NOIMAGE%u", dnr, drive).c_str(), &major, &minor);
    if (m != nullptr) {
        snapshot_module_close(m);
        detach_unit(unit, dnr, drive);
        return 0;
    }
    m = snapshot_module_open(s, module_name("IMAGE%u", dnr, drive).c_str(), &major, &minor);
    if (m == nullptr) {
        return 1;
    }
    if (snapshot_version_is_bigger(major, minor, kMajor, kMinor)) {
        return fail(m, SNAPSHOT_MODULE_HIGHER_VERSION);
    }
    if (snapshot_version_is_smaller(major, minor, kMajor, kMinor)) {
        return fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
    }
    uint16_t type = 0;
    if (snapshot_module_read_word(m, &type) < 0) {
        return fail(m, 0);
    }
    const uint32_t left = snapshot_module_bytes_left(m);
    const size_t sectors = left / kSector;
    const uint64_t size = image_bytes(type, sectors);
    if (size == 0 && type != DISK_IMAGE_TYPE_D90) {
        log_error(LOG_DEFAULT, "Snapshot of disk image unknown (type %d)", (int)type);
        return fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
    }
    // A D90 must be whole; the others may have lost unreadable tracks at the end.
    if (size == 0 || left % kSector != 0 || uint64_t(left) > size || size > kMaxImageBytes) {
        return fail(m, SNAPSHOT_MODULE_INCOMPATIBLE);
    }
    std::vector<uint8_t> bytes(left);
    if (left > 0 && snapshot_module_read_byte_array(m, bytes.data(), left) < 0) {
        return fail(m, 0);
    }
    snapshot_module_close(m);

    char *name = make_image_file(size, bytes, type);
    if (name == nullptr) {
        return -1;
    }
    if (file_system_attach_disk(dnr + 8, drive, name) < 0) {
        log_error(LOG_DEFAULT, "Invalid Disk Image");
        remove(name);
        lib_free(name);
        return -1;
    }
    char request[64];
    if (drive == 0) {
        std::snprintf(request, sizeof request, "Disk image unit #%u imported from snapshot", dnr + 8);
    } else {
        std::snprintf(request, sizeof request, "Disk image unit #%u drive 1 imported from snapshot", dnr + 8);
    }
    zfile_close_action(name, ZFILE_REQUEST, request);
    lib_free(name);
    return 0;
}
