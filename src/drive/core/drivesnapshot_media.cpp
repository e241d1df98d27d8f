// The disks in the drives across a machine snapshot that is refused half-way.
// The machine comes back from a backup written without disks, which cannot
// undo what the snapshot's disk modules did: an imported image attached in
// place of the user's file, a disk taken out, a mechanism reading the
// snapshot's surface instead of its image file (so that what it writes
// reaches no file). The notes taken before the read put the disks back:
// the user's files attached again by name, a mechanism set to read its image
// file again (written back before the snapshot was read, so nothing is
// lost), a surface that held no file copied back, an empty drive emptied.
#include <string>

#include "drive/core/drive.h"
#include "drive/gcr/driveimage.h"
#include "drive/gcr/driveimage_snapshot.h"
#include "storage/autostart/attach.h"

namespace {

struct kept_disk_t {
    std::string name;           // the attached image file, "" for none
    void *attached = nullptr;   // the attach layer's image, compared only
    bool linked = false;        // the mechanism read that image
    bool loaded = false;        // the mechanism held a surface
    bool own_surface = false;   // one with no image file, copied here
    drive_image_surface_t surface;
};

bool kept_valid = false;
kept_disk_t kept[NUM_DISK_UNITS][2];

drive_t *mechanism(unsigned int dnr, unsigned int drive)
{
    drive_unit_context_t *unit = drive_unit_context[dnr];
    return unit != nullptr ? unit->drives[drive] : nullptr;
}

// One drive's disk back as noted: 0 unchanged, 1 put back, -1 failed.
int give_back_disk(unsigned int dnr, unsigned int drive, kept_disk_t &k)
{
    const unsigned int unit = dnr + 8;
    const char *name = file_system_get_disk_name(unit, drive);
    if ((void *)file_system_get_image(unit, drive) != k.attached || k.name != (name != nullptr ? name : "")) {
        if (k.name.empty()) {
            file_system_detach_disk(unit, drive);
            return 1;
        }
        return file_system_attach_disk(unit, drive, k.name.c_str()) < 0 ? -1 : 1;
    }
    drive_t *d = mechanism(dnr, drive);
    if (d == nullptr) {
        return 0;
    }
    if (k.linked) {
        if ((void *)d->image == k.attached) {
            return 0;
        }
        return drive_image_attach(file_system_get_image(unit, drive), unit, drive) < 0 ? -1 : 1;
    }
    if (k.own_surface) {
        return drive_image_surface_put(d, k.surface) < 0 ? -1 : 1;
    }
    if (!k.loaded && d->image == nullptr && (d->gcr_image_loaded || d->p64_image_loaded)) {
        drive_image_detach(nullptr, unit, drive);
        return 1;
    }
    return 0;
}

}  // namespace

void drive_snapshot_media_keep(void)
{
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        for (unsigned int drive = 0; drive < 2; ++drive) {
            kept_disk_t &k = kept[dnr][drive];
            k = kept_disk_t{};
            const char *name = file_system_get_disk_name(dnr + 8, drive);
            k.name = name != nullptr ? name : "";
            k.attached = file_system_get_image(dnr + 8, drive);
            const drive_t *d = mechanism(dnr, drive);
            if (d == nullptr) {
                continue;
            }
            k.linked = d->image != nullptr && (void *)d->image == k.attached;
            k.loaded = d->gcr_image_loaded || d->p64_image_loaded;
            k.own_surface = d->image == nullptr && k.loaded && drive_image_surface_take(d, k.surface);
        }
    }
    kept_valid = true;
}

int drive_snapshot_media_give_back(void)
{
    if (!kept_valid) {
        return 0;
    }
    int result = 0;
    for (unsigned int dnr = 0; dnr < NUM_DISK_UNITS; ++dnr) {
        for (unsigned int drive = 0; drive < 2; ++drive) {
            const int r = give_back_disk(dnr, drive, kept[dnr][drive]);
            if (r < 0) {
                result = -1;
            } else if (r > 0 && result == 0) {
                result = 1;
            }
        }
    }
    return result;
}

void drive_snapshot_media_drop(void)
{
    for (auto &unit : kept) {
        for (kept_disk_t &k : unit) {
            k = kept_disk_t{};
        }
    }
    kept_valid = false;
}
