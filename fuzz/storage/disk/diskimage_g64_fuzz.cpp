// G64 and G71 half tracks: the input is the file. Every half track the header
// names is read from the file, the whole surface is loaded, each full track's
// sectors are decoded from it, and one changed half track is written back.
#include <cstdint>
#include <cstring>

#include "diskimage_fuzz_support.h"
#include "fuzz_support.h"
#include "storage/disk/fsimage.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    diskimage_fuzz::make_seeds_if_asked({DISK_IMAGE_TYPE_G64, DISK_IMAGE_TYPE_G71}, "gcr");
    okra_fuzz::start_machine();
    okra_fuzz::quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = okra_fuzz::write_input(data, size, "in.g64");
    {
        diskimage_fuzz::opened img(path, false, 0);
        disk_image_t *image = &img.image;
        if (img.ok && (image->type == DISK_IMAGE_TYPE_G64 || image->type == DISK_IMAGE_TYPE_G71)) {
            for (unsigned int ht = 2; ht < image->max_half_tracks + 2 && ht < 172; ht++) {
                gcr_track_t raw;
                if (fsimage_gcr_read_half_track(image, ht, &raw) == 0) {
                    lib_free(raw.data);
                }
            }
            image->gcr = gcr_image_new();
            fsimage_read_gcr_image(image);
            uint8_t buf[256];
            for (unsigned int t = 1; t <= image->tracks && t <= 84; t++) {
                for (unsigned int s = 0; s < 24; s += 5) {
                    disk_addr_t a = {t, s};
                    disk_image_read_sector(image, buf, &a);
                }
            }
            // One sector changed through the surface goes back to the file.
            std::memset(buf, 0xA5, sizeof buf);
            disk_addr_t a = {1, 0};
            disk_image_write_sector(image, buf, &a);
            img.drop_surface();
            disk_image_read_sector(image, buf, &a);
        }
    }
    unlink(path.c_str());
    return 0;
}
