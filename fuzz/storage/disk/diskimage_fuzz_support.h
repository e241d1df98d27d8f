// Shared by the disk image fuzz targets: opening an input file as the attach
// front end does, and the seeds the targets write themselves when started
// with OKRA_FUZZ_MAKE_SEEDS=DIR (the images of our own creator).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <cstdio>

#include "drive/gcr/p64.h"
#include "framework/core/lib.h"
#include "storage/disk/cbmimage.h"
#include "storage/disk/diskimage.h"
#include "storage/disk/gcr.h"

namespace diskimage_fuzz {

struct opened {
    disk_image_t image = {};
    p64_image_t *lent = nullptr;
    bool ok = false;

    opened(const std::string &path, bool lend_p64, int read_only)
    {
        image.device = DISK_IMAGE_DEVICE_FS;
        image.read_only = read_only;
        disk_image_media_create(&image);
        disk_image_name_set(&image, path.c_str());
        if (lend_p64) {
            lent = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
            p64_image_init(lent);
            image.p64 = lent;
        }
        ok = disk_image_open(&image) == 0;
    }
    ~opened()
    {
        drop_surface();
        if (ok) {
            disk_image_close(&image);
        }
        disk_image_media_destroy(&image);
        if (lent != nullptr) {
            p64_image_destroy(lent);
            lib_free(lent);
        }
    }
    opened(const opened &) = delete;
    opened &operator=(const opened &) = delete;

    void drop_surface()
    {
        if (image.gcr != nullptr) {
            for (auto &slot : image.gcr->tracks) {
                lib_free(slot.data);
            }
            gcr_image_destroy(image.gcr);
            image.gcr = nullptr;
        }
    }
};

// Keeps only one half track of a P64 file: a whole disk of pulses takes the
// sanitised readers seconds.
inline int thin_p64(const std::string &path, unsigned int keep)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return -1;
    }
    std::vector<uint8_t> bytes(1 << 22);
    size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    p64_memory_stream_t in, out;
    p64_memory_stream_init(&in);
    p64_memory_stream_init(&out);
    p64_memory_stream_write(&in, bytes.data(), (uint32_t)n);
    auto *image = static_cast<p64_image_t *>(lib_calloc(1, sizeof(p64_image_t)));
    p64_image_init(image);
    int ok = p64_image_read_from_stream(image, &in);
    for (unsigned int ht = 0; ht < P64_HALF_TRACK_SLOTS; ht++) {
        if (ht != keep) {
            p64_pulse_stream_clear(&image->pulse_streams[0][ht]);
        }
    }
    ok = ok && p64_image_write_to_stream(image, &out);
    f = ok ? fopen(path.c_str(), "wb") : nullptr;
    ok = f != nullptr && fwrite(out.data, 1, out.size, f) == out.size;
    if (f != nullptr) {
        ok = fclose(f) == 0 && ok;
    }
    p64_image_destroy(image);
    lib_free(image);
    p64_memory_stream_destroy(&in);
    p64_memory_stream_destroy(&out);
    return ok ? 0 : -1;
}

// With OKRA_FUZZ_MAKE_SEEDS set, writes one image of each listed type there
// (named by `prefix` and the type; a P64 keeps only half track `p64_keep`)
// and ends the process.
inline void make_seeds_if_asked(std::initializer_list<unsigned int> types, const char *prefix,
                                unsigned int p64_keep = 36)
{
    const char *dir = getenv("OKRA_FUZZ_MAKE_SEEDS");
    if (dir == nullptr || *dir == '\0') {
        return;
    }
    int failed = 0;
    for (unsigned int type : types) {
        std::string path = std::string(dir) + "/" + prefix + std::to_string(type);
        if (type == DISK_IMAGE_TYPE_D1M || type == DISK_IMAGE_TYPE_D2M
            || type == DISK_IMAGE_TYPE_D4M) {
            failed |= cbmimage_create_cmdfd_image(path.c_str(), "seed,01", type);
        } else {
            failed |= cbmimage_create_image(path.c_str(), type);
        }
        if (type == DISK_IMAGE_TYPE_P64) {
            failed |= thin_p64(path, p64_keep);
        }
    }
    exit(failed ? 1 : 0);
}

}  // namespace diskimage_fuzz
