// The ATA core: crafted modules, then any stream of register reads and writes
// on a small image (commands, packets, transfers, power changes, resets).
#include <cstdint>
#include <cstdio>
#include <string>

#include "c64/cpu/maincpu.h"
#include "chips/storage/ata.h"
#include "framework/core/alarm.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"

namespace {

std::string image, snap;
ata_drive_t *drives[4];
const int types[4] = {ATA_DRIVE_HDD, ATA_DRIVE_CF, ATA_DRIVE_FDD, ATA_DRIVE_CD};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    image = okra_fuzz::scratch_dir() + "/disk.img";
    snap = okra_fuzz::scratch_dir() + "/ata.osf";
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    // The drives' alarms on a context of their own, away from the machine's.
    maincpu_alarm_context = alarm_context_new("ATAFuzz");
    for (int i = 0; i < 4; ++i) {
        drives[i] = ata_drive_new(i * 2);  // all masters
    }
    return 0;
}

// Byte 0: the drive type (bits 0-1) and whether the rest up to a $FF $FF pair
// is the drive's module (bit 2); then (register, low, high) triples, a
// register above 15 reading instead of writing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 6000) {
        return 0;
    }
    FILE *f = fopen(image.c_str(), "wb");
    if (f == nullptr) {
        return 0;
    }
    for (int i = 0; i < 64 * 2048; i += 512) {
        fputc(i >> 9, f);
        fseek(f, 511, SEEK_CUR);
    }
    fclose(f);
    int t = data[0] & 3;
    ata_drive_t *drv = drives[t];
    ata_image_attach(drv, image.c_str(), types[t], {0, 0, 0, t == 3 ? 64 : 256});
    size_t i = 1;
    if (data[0] & 4) {
        size_t end = 1;
        while (end + 1 < size && !(data[end] == 0xff && data[end + 1] == 0xff)) {
            ++end;
        }
        snapshot_t *s = snapshot_create(snap.c_str(), 1, 0, "C64");
        if (s != nullptr) {
            snapshot_module_t *m = snapshot_module_create(s, drv->name, 0, 7);
            snapshot_module_write_string(m, image.c_str());
            snapshot_module_write_byte_array(m, data + 1, unsigned(end - 1));
            snapshot_module_close(m);
            snapshot_close(s);
            uint8_t major = 0, minor = 0;
            s = snapshot_open(snap.c_str(), &major, &minor, "C64");
            if (s != nullptr) {
                ata_snapshot_read(drv, s);
                snapshot_close(s);
            }
        }
        i = end + 2;
    }
    for (; i + 2 < size; i += 3) {
        maincpu_clock += 20000;
        alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);
        uint8_t reg = data[i];
        if (reg >= 16) {
            ata_register_read(drv, reg & 15, uint16_t(data[i + 1] << 8));
        } else {
            ata_register_store(drv, reg, uint16_t(data[i + 1] | (data[i + 2] << 8)));
        }
    }
    ata_image_detach(drv);
    ata_image_attach(drv, nullptr, ATA_DRIVE_NONE, {0, 0, 0, 0});
    maincpu_clock += 100000000;
    alarm_context_dispatch(maincpu_alarm_context, maincpu_clock);
    return 0;
}
