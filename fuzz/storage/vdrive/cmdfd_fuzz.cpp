// CMD FD disk images (D1M, D2M, D4M) of the sizes the image layer takes,
// made by our creator with a native partition; input byte 0 picks the type
// (bits 0-1), whether the error-info block follows (bit 2) and whether the
// image is read-only (bit 3). The following bytes replace, block by block,
// the partition's header, BAM and directory blocks and the system area with
// its partition table. What opens is read sector by sector, attached to the
// virtual drive, listed, searched and its partitions switched.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "storage/disk/diskimage_fuzz_support.h"
#include "fuzz_support.h"
#include "storage/disk/cbmimage.h"
#include "vdrive_fuzz_support.h"

namespace {

struct layout_t {
    unsigned int type;
    unsigned int blocks;
    unsigned int system;  // first block of the system area
    std::vector<uint8_t> base;
};

layout_t layouts[] = {{DISK_IMAGE_TYPE_D1M, 3240, 3205, {}},
                      {DISK_IMAGE_TYPE_D2M, 6480, 6405, {}},
                      {DISK_IMAGE_TYPE_D4M, 12960, 12805, {}}};

// The blocks the input replaces, in order, counted from the partition's
// start or (above 0x10000) from the system area's.
const unsigned int overlay[] = {1,       2,       3,       4,       34,      35,      36,      0,
                                0x10000, 0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006, 0x10007};

void read_sectors(disk_image_t *image)
{
    uint8_t buf[256];
    for (unsigned int t = 0; t <= image->tracks && t < 60; t++) {
        for (unsigned int s : {0u, 1u, 34u, 255u}) {
            disk_addr_t a = {t, s};
            if (disk_image_check_sector(image, t, s) >= 0) {
                disk_image_read_sector(image, buf, &a);
            }
        }
    }
}

void use_vdrive(disk_image_t *image)
{
    vdrive_t *v = static_cast<vdrive_t *>(lib_calloc(1, sizeof(vdrive_t)));
    vdrive_setup_unit(v, 8);
    if (vdrive_attach_image(image, 8, 0, v) == 0) {
        static const char *const names[] = {"$", "$=P", "$:*=S", "$2:*"};
        for (const char *name : names) {
            if (vdrive_fuzz::open(v, name, strlen(name), 0) == 0) {
                vdrive_fuzz::drain(v, 0, 1 << 16);
                vdrive_iec_close(v, 0);
            }
        }
        if (vdrive_fuzz::open(v, "SEED*", 5, 0) == 0) {
            vdrive_fuzz::drain(v, 0, 1 << 16);
            vdrive_iec_close(v, 0);
        }
        for (const char *cmd : {"CP2", "G-P", "CP1", "I0", "/0:SUB"}) {
            vdrive_fuzz::command(v, cmd, strlen(cmd));
        }
        vdrive_close_all_channels(v);
        vdrive_detach_image(image, 8, 0, v);
    }
    vdrive_release_unit(v);
    lib_free(v);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    for (layout_t &l : layouts) {
        std::string path = okra_fuzz::scratch_dir() + "/base";
        if (cbmimage_create_cmdfd_image(path.c_str(), "seed,01", l.type) != 0) {
            abort();
        }
        l.base = okra_fuzz::read_file(path);
        if (l.base.size() != (size_t)l.blocks * 256) {
            abort();
        }
    }
    // The input's blocks as seeds, when asked for: what the creator wrote.
    if (const char *dir = getenv("OKRA_FUZZ_MAKE_SEEDS")) {
        for (unsigned int k = 0; k < 3; k++) {
            const layout_t &l = layouts[k];
            std::string seed(1, (char)k);
            for (unsigned int b : overlay) {
                size_t block = b >= 0x10000 ? l.system + (b - 0x10000) : b;
                seed.append(reinterpret_cast<const char *>(l.base.data()) + block * 256, 256);
            }
            std::string name = std::string(dir) + "/cmdfd" + std::to_string(l.type);
            FILE *f = fopen(name.c_str(), "wb");
            if (f == nullptr || fwrite(seed.data(), 1, seed.size(), f) != seed.size() || fclose(f) != 0) {
                abort();
            }
        }
        exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > sizeof overlay / sizeof overlay[0] * 256 + 1) {
        return 0;
    }
    const layout_t &l = layouts[(data[0] & 3) % 3];
    const bool errors = (data[0] & 4) != 0;
    const int read_only = (data[0] & 8) ? 1 : 0;
    std::vector<uint8_t> image = l.base;
    size_t at = 1;
    for (unsigned int b : overlay) {
        if (at >= size) {
            break;
        }
        size_t block = b >= 0x10000 ? l.system + (b - 0x10000) : b;
        size_t n = size - at < 256 ? size - at : 256;
        memcpy(image.data() + block * 256, data + at, n);
        at += n;
    }
    if (errors) {
        // One error code per block, taken from the input's first bytes.
        for (unsigned int b = 0; b < l.blocks; b++) {
            image.push_back(size > 1 && b < 64 ? data[1 + b % (size - 1)] : 1);
        }
    }
    static const char *const names[] = {"in.d1m", "in.d2m", "in.d4m"};
    std::string path = okra_fuzz::write_input(image.data(), image.size(), names[(data[0] & 3) % 3]);
    {
        diskimage_fuzz::opened img(path, false, read_only);
        if (img.ok) {
            read_sectors(&img.image);
            use_vdrive(&img.image);
        }
    }
    unlink(path.c_str());
    return 0;
}
