// The P64 reader: the input is the file. What it accepts is written again
// and must read back to the same pulses; a few half tracks are turned into
// GCR as the disk image layer does for sector reads.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "drive/p64.h"
#include "framework/lib.h"
#include "fuzz_support.h"
#include "storage/cbmimage.h"
#include "storage/diskimage.h"

namespace {

// Decodes each input into an image, encodes that image to a second stream, decodes it again and
// compares the two images pulse by pulse. Rejected input ends the run early; a failure after
// acceptance aborts, which the fuzzer records as a crash. Each image sits in a holder that
// initialises it on construction and destroys its contents before the memory is freed, so early
// returns need no clean-up of their own.
struct image_holder {
    std::unique_ptr<p64_image_t> image = std::make_unique<p64_image_t>();
    image_holder() { p64_image_init(image.get()); }
    ~image_holder() { p64_image_destroy(image.get()); }
};

bool same_pulses(const p64_pulse_stream_t &a, const p64_pulse_stream_t &b)
{
    // The lists are linked by array index and a negative index ends them, so pulses are compared
    // in list order and may sit in different slots.
    int32_t i = a.first, j = b.first;
    while (i >= 0 && j >= 0) {
        if (a.pulses[i].position != b.pulses[j].position
            || a.pulses[i].strength != b.pulses[j].strength) {
            return false;
        }
        i = a.pulses[i].next;
        j = b.pulses[j].next;
    }
    // Both lists must end together: with three pulses against two, i is still valid here and the
    // streams differ.
    return i < 0 && j < 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = getenv("OKRA_FUZZ_MAKE_SEEDS");
    if (dir != nullptr && *dir != '\0') {
        exit(cbmimage_create_image((std::string(dir) + "/new.p64").c_str(),
                                   DISK_IMAGE_TYPE_P64) != 0);
    }
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0x7FFFFFF) {
        return 0;
    }
    p64_memory_stream_t in;
    p64_memory_stream_init(&in);
    p64_memory_stream_write(&in, data, (uint32_t)size);
    p64_memory_stream_seek(&in, 0);
    image_holder first;
    const int accepted = p64_image_read_from_stream(first.image.get(), &in);
    p64_memory_stream_destroy(&in);
    if (!accepted) {
        return 0;
    }
    p64_memory_stream_t out;
    p64_memory_stream_init(&out);
    if (!p64_image_write_to_stream(first.image.get(), &out)) {
        abort();
    }
    p64_memory_stream_seek(&out, 0);
    image_holder second;
    if (!p64_image_read_from_stream(second.image.get(), &out)) {
        abort();  // our own file must read back
    }
    p64_memory_stream_destroy(&out);
    for (unsigned int side = 0; side < 2; side++) {
        for (unsigned int ht = P64_FIRST_HALF_TRACK; ht <= P64_LAST_HALF_TRACK; ht++) {
            // Streams of a side beyond the first image's own count are not compared.
            if (side < first.image->sides
                && !same_pulses(first.image->pulse_streams[side][ht],
                                second.image->pulse_streams[side][ht])) {
                abort();
            }
        }
    }
    std::vector<uint8_t> gcr(65536);
    // Halving gives tracks 1, 18 and 35 for the speed lookup; the size passed is in bits, 524288
    // for the 65536-byte buffer.
    for (unsigned int ht : {2u, 36u, 70u}) {
        p64_pulse_stream_convert_to_gcr(&first.image->pulse_streams[0][ht], gcr.data(),
                                        65536 * 8, disk_image_speed_map(DISK_IMAGE_TYPE_P64, ht / 2));
    }
    return 0;
}
