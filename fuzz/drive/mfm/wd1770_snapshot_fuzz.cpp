// The "WD1770%u" and "FDD%d" readers: any module contents are refused or
// applied, and the controller then runs on a D81 (opened read-only, so
// nothing is written) answering its registers.
#include <cstdint>
#include <string>

#include "drive/core/drive.h"
#include "drive/mfm/fdd.h"
#include "drive/mfm/wd1770.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"

namespace {

std::string path;
uint64_t unit_clock;
drive_unit_context_t *unit;
drive_t mech[2];
disk_image_t *image;

void make_unit()
{
    unit = static_cast<drive_unit_context_t *>(lib_calloc(1, sizeof(drive_unit_context_t)));
    unit->clock = &unit_clock;
    for (int n = 0; n < 2; n++) {
        mech[n].drive_number = n;
        mech[n].unit = unit;
        unit->drives[n] = &mech[n];
    }
    wd1770_init(unit);
    std::string d81 = okra_fuzz::scratch_dir() + "/wd.d81";
    cbmimage_create_image(d81.c_str(), DISK_IMAGE_TYPE_D81);
    image = static_cast<disk_image_t *>(lib_calloc(1, sizeof(disk_image_t)));
    image->device = DISK_IMAGE_DEVICE_FS;
    image->read_only = 1;
    disk_image_media_create(image);
    disk_image_name_set(image, d81.c_str());
    if (disk_image_open(image) == 0) {
        fdd_image_attach(unit->wd1770->fdd, image);
    }
}

// Byte 0: the controller module's minor version (major 2 with bit 7) and in
// bits 4-6 the mechanism module's; byte 1: the controller module's length;
// then the two module bodies.
void build(snapshot_t *s, const uint8_t *data, size_t size)
{
    uint8_t v = size > 0 ? data[0] : 0;
    size_t first = size > 1 ? data[1] : 0;
    const uint8_t *body = size > 2 ? data + 2 : data;
    size_t rest = size > 2 ? size - 2 : 0;
    if (first > rest) {
        first = rest;
    }
    okra_fuzz::write_module(s, "WD17700", (v & 0x80) ? 2 : 1, (uint8_t)(v & 3), {body, first});
    okra_fuzz::write_module(s, "FDD0", 1, (uint8_t)((v >> 4) & 1), {body + first, rest - first});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    path = okra_fuzz::start_quiet("wd1770.osf");
    make_unit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 40000) {
        return 0;
    }
    int ok = -1;
    okra_fuzz::crafted_snapshot(
        path, [&](snapshot_t *s) { build(s, data, size); },
        [&](snapshot_t *s) {
            wd1770_reset(unit->wd1770);
            ok = wd1770_snapshot_read_module(unit->wd1770, s);
        });
    if (ok == 0) {
        wd1770_t *wd = unit->wd1770;
        // Not far behind the engine's own clock, so each run stays short.
        if (wd->last_clock > unit_clock + 4000000 || unit_clock > wd->last_clock + 4000000) {
            unit_clock = wd->last_clock;
        }
        fdd_set_motor(wd->fdd, 1);
        for (int i = 0; i < 2000; i++) {
            unit_clock += 64;
            uint8_t st = wd1770_read(unit, 0);
            if (st & WD1770_DRQ) {
                wd1770_read(unit, 3);
            }
            if (i == 1000 && size > 3) {
                wd1770_store(unit, 0, data[size - 1]);
            }
        }
    }
    return 0;
}
