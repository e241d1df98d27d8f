// The disk image layer on any file: the first input byte picks the file name
// (its extension takes part in the probe) and whether a pulse record is lent
// to the probe; the rest is the file. What opens is read sector by sector,
// one sector is written and read back, and sector images and GCR images
// also get their GCR surface built and read.
#include <cstdint>
#include <cstring>

#include "diskimage_fuzz_support.h"
#include "fuzz_support.h"

namespace {

const char *const names[] = {"in.d64", "in.d67", "in.d71", "in.d81", "in.d80",
                             "in.d82", "in.d1m", "in.d90", "in.dhd", "in.g64",
                             "in.g71", "in.p64", "in.img"};

// Reads up to `budget` sectors spread over the whole image.
void read_sectors(disk_image_t *image, unsigned int budget)
{
    const unsigned int last = image->tracks < 160 ? image->tracks : 160;
    uint8_t buf[256];
    for (unsigned int t = 0; t <= last && budget > 0; t++) {
        for (unsigned int s = 0; s < 256 && budget > 0; s += 1 + t % 7) {
            if (disk_image_check_sector(image, t, s) < 0) {
                break;
            }
            disk_addr_t a = {t, s};
            disk_image_read_sector(image, buf, &a);
            budget--;
        }
    }
}

bool has_surface(int type)
{
    return type == DISK_IMAGE_TYPE_D64 || type == DISK_IMAGE_TYPE_D71
           || type == DISK_IMAGE_TYPE_D67 || type == DISK_IMAGE_TYPE_G64
           || type == DISK_IMAGE_TYPE_G71;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    diskimage_fuzz::make_seeds_if_asked(
        {DISK_IMAGE_TYPE_D64, DISK_IMAGE_TYPE_D67, DISK_IMAGE_TYPE_D71, DISK_IMAGE_TYPE_G64,
         DISK_IMAGE_TYPE_P64, DISK_IMAGE_TYPE_D80, DISK_IMAGE_TYPE_D1M},
        "img", 36);
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) {
        return 0;
    }
    const char *name = names[(data[0] & 0x3F) % (sizeof names / sizeof names[0])];
    std::string path = okra_fuzz::write_input(data + 1, size - 1, name);
    {
        // Pulse images are written back whole at close: that writer has a
        // target of its own, so they are opened read-only here.
        const bool pulses = std::strcmp(name, "in.p64") == 0;
        diskimage_fuzz::opened img(path, (data[0] & 0x80) != 0,
                                   (pulses || (data[0] & 0x40)) ? 1 : 0);
        if (img.ok) {
            disk_image_t *image = &img.image;
            read_sectors(image, image->type == DISK_IMAGE_TYPE_P64 ? 3 : 120);
            uint8_t buf[256];
            std::memset(buf, 0x5A, sizeof buf);
            disk_addr_t a = {image->type == DISK_IMAGE_TYPE_D90 ? 0u : 1u, 0};
            if (disk_image_write_sector(image, buf, &a) == 0) {
                disk_image_read_sector(image, buf, &a);
            }
            if (has_surface(image->type)) {
                image->gcr = gcr_image_new();
                image->unit = 8;
                if (disk_image_read_image(image) == 0) {
                    read_sectors(image, 40);
                }
                img.drop_surface();
            }
        }
    }
    unlink(path.c_str());
    return 0;
}
