// The P64 reader: the input is the file. What it accepts is written again
// and must read back to the same pulses; a few half tracks are turned into
// GCR as the disk image layer does for sector reads.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "drive/gcr/p64.h"
#include "framework/core/crc32.h"
#include "framework/core/lib.h"
#include "fuzz_support.h"
#include "storage/disk/diskimage_fuzz_support.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"

namespace {

struct image_holder {
    std::unique_ptr<p64_image_t> image = std::make_unique<p64_image_t>();
    image_holder() { p64_image_init(image.get()); }
    ~image_holder() { p64_image_destroy(image.get()); }
};

bool same_pulses(const p64_pulse_stream_t &a, const p64_pulse_stream_t &b)
{
    int32_t i = a.first, j = b.first;
    while (i >= 0 && j >= 0) {
        if (a.pulses[i].position != b.pulses[j].position
            || a.pulses[i].strength != b.pulses[j].strength) {
            return false;
        }
        i = a.pulses[i].next;
        j = b.pulses[j].next;
    }
    return i < 0 && j < 0;
}

uint32_t load_u32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16)
           | ((uint32_t)p[3] << 24);
}

void store_u32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++) {
        p[i] = (uint8_t)(v >> (8 * i));
    }
}

// Puts right CRCs into a file so that mutated pulse data reaches the decoder.
void fix_crcs(std::vector<uint8_t> &f)
{
    if (f.size() < 24) {
        return;
    }
    uint32_t body = load_u32(&f[16]);
    if (body > f.size() - 24) {
        body = (uint32_t)(f.size() - 24);
        store_u32(&f[16], body);
    }
    for (uint32_t at = 0; body - at >= 12;) {
        uint8_t *chunk = &f[24 + at];
        uint32_t size = load_u32(chunk + 4);
        if (size > body - at - 12) {
            break;
        }
        store_u32(chunk + 8, size == 0 ? 0 : crc32_buf(chunk + 12, size));
        at += 12 + size;
    }
    store_u32(&f[20], crc32_buf(&f[24], body));
}

bool parse(p64_image_t *image, const uint8_t *data, size_t size)
{
    p64_memory_stream_t in;
    p64_memory_stream_init(&in);
    p64_memory_stream_write(&in, data, (uint32_t)size);
    p64_memory_stream_seek(&in, 0);
    const int accepted = p64_image_read_from_stream(image, &in);
    p64_memory_stream_destroy(&in);
    return accepted != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *dir = getenv("OKRA_FUZZ_MAKE_SEEDS");
    if (dir != nullptr && *dir != '\0') {
        // One formatted track: a whole disk takes the sanitised coder seconds.
        std::string path = std::string(dir) + "/new.p64";
        exit(cbmimage_create_image(path.c_str(), DISK_IMAGE_TYPE_P64) != 0
             || diskimage_fuzz::thin_p64(path, 36) != 0);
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
    image_holder first;
    if (!parse(first.image.get(), data, size)) {
        // The same bytes with right checksums: the pulse decoder sees them.
        std::vector<uint8_t> fixed(data, data + size);
        fix_crcs(fixed);
        if (!parse(first.image.get(), fixed.data(), fixed.size())) {
            return 0;
        }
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
            if (side < first.image->sides
                && !same_pulses(first.image->pulse_streams[side][ht],
                                second.image->pulse_streams[side][ht])) {
                abort();
            }
        }
    }
    std::vector<uint8_t> gcr(65536);
    for (unsigned int ht : {2u, 36u, 70u}) {
        p64_pulse_stream_convert_to_gcr(&first.image->pulse_streams[0][ht], gcr.data(),
                                        65536 * 8, disk_image_speed_map(DISK_IMAGE_TYPE_P64, ht / 2));
    }
    return 0;
}
