// The disk surface snapshot readers ("GCRIMAGE%u", "P64IMAGE%u"), and the
// rotation turning whatever they accepted under the head, reading and
// writing, with both engines.
//
// Input: byte 0 bit 0 the module (GCR or P64), bits 1-2 its minor version;
// byte 1 the head's half track; byte 2 bit 0 writing, bit 1 the simple
// engine, bits 2-3 the speed zone; the rest is the module body.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "drive/core/drive.h"
#include "drive/gcr/driveimage.h"
#include "drive/gcr/driveimage_snapshot.h"
#include "drive/gcr/p64.h"
#include "drive/gcr/rotation.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "fuzz_support.h"
#include "storage/disk/gcr.h"

namespace {

std::string path;
uint64_t drive_clock = 1000;
drive_unit_context_t unit{};
drive_t drive{};
p64_image_t p64;

void make_drive()
{
    unit.unit_index = 0;
    unit.clock = &drive_clock;
    unit.drives[0] = &drive;
    drive.unit = &unit;
    // Kept for the life of the process, like a mechanism's surfaces.
    drive.gcr = gcr_image_new();
    p64_image_init(&p64);
    drive.p64 = &p64;
    drive.rpm = 30000;
    drive.wobble_amplitude = 200;
    drive.wobble_frequency = 75;
}

void write_seed(const std::string &dir, const char *name, const std::vector<uint8_t> &bytes)
{
    FILE *f = fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()
        || fclose(f) != 0) {
        exit(1);
    }
}

void put_u32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int i = 0; i < 4; ++i) {
        v.push_back(uint8_t(x >> (8 * i)));
    }
}

// A few short tracks of GCR with a SYNC, and a P64 surface of a few pulses.
void make_seeds(const std::string &dir)
{
    std::vector<uint8_t> gcr = {2 << 1, 36, 0x0C};
    put_u32(gcr, 36);
    for (unsigned int k = 0; k < 36; ++k) {
        const uint32_t len = k % 9 == 0 ? 0 : 60 + k;
        put_u32(gcr, len);
        for (uint32_t i = 0; i < len; ++i) {
            gcr.push_back(i < 5 ? 0xFF : uint8_t(0x52 ^ (i * 0x25)));
        }
    }
    put_u32(gcr, 70);
    write_seed(dir, "gcr", gcr);
    gcr[2] = 0x03;
    write_seed(dir, "gcr-write-simple", gcr);

    auto image = std::make_unique<p64_image_t>();
    p64_image_init(image.get());
    for (uint32_t p = 0; p < 3200000; p += 52 * 3) {
        p64_pulse_stream_set_pulse(&image->pulse_streams[0][36], p, p % 7 ? 0xFFFFFFFFu : 0x9000);
    }
    p64_memory_stream_t stream;
    p64_memory_stream_init(&stream);
    if (!p64_image_write_to_stream(image.get(), &stream)) {
        exit(1);
    }
    std::vector<uint8_t> pulses = {1 | (1 << 1), 36, 0x0C};
    put_u32(pulses, stream.size);
    pulses.insert(pulses.end(), stream.data, stream.data + stream.size);
    write_seed(dir, "p64", pulses);
    pulses[2] = 0x01;
    write_seed(dir, "p64-write", pulses);
    p64_memory_stream_destroy(&stream);
    p64_image_destroy(image.get());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = getenv("OKRA_FUZZ_MAKE_SEEDS");
    if (dir != nullptr && *dir != '\0') {
        make_seeds(dir);
        exit(0);
    }
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    path = okra_fuzz::scratch_dir() + "/surface.osf";
    make_drive();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 0x100000) {
        return 0;
    }
    const uint8_t kind = data[0] & 1;
    const uint8_t minor = (data[0] >> 1) & 3;
    int read = -1;
    okra_fuzz::crafted_snapshot(
        path,
        [&](snapshot_t *s) {
            okra_fuzz::write_module(s, kind == 0 ? "GCRIMAGE0" : "P64IMAGE0", 3, minor,
                                    okra_fuzz::input_from(data, size, 3));
        },
        [&](snapshot_t *s) {
            read = kind == 0 ? drive_image_snapshot_read_gcr(s, &drive, 0)
                             : drive_image_snapshot_read_p64(s, &drive, 0);
        });
    if (read != 0) {
        return 0;
    }
    // The head where the input puts it, its track pointers from the surface.
    drive.current_half_track = 2 + data[1] % 83;
    drive.side = (data[1] >> 7) & 1;
    const unsigned int slot = drive.side * drive_image_half_tracks_per_side(&drive)
                              + unsigned(drive.current_half_track) - 2;
    drive.track_data = slot < MAX_GCR_TRACKS ? drive.gcr->tracks[slot].data : nullptr;
    drive.track_size = slot < MAX_GCR_TRACKS ? drive.gcr->tracks[slot].size : 0;
    drive.head_offset = 0;
    drive.read_write_mode = (data[2] & 1) ? 0 : 1;
    drive.complicated_image_loaded = (data[2] & 2) ? 0 : 1;
    drive.byte_ready_active = 0x06;
    drive.write_value = data[size - 1];
    drive_rotation_init(0, 0);
    drive_rotation_set_speed_zone((data[2] >> 2) & 3, 0);
    drive_rotation_reset(&drive);
    for (int i = 0; i < 40; ++i) {
        drive_clock += 997;
        drive.req_ref_cycles = uint32_t(i);
        drive_rotation_advance(&drive);
        drive_rotation_read_byte(&drive);
        drive_rotation_sync_bit(&drive);
    }
    drive_clock += 3000000;  // more than two revolutions at once
    drive_rotation_advance(&drive);
    return 0;
}
