// Test helpers for the disk image layer: open images through the layer, make
// images with the creator or with cc1541, and run external tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "framework/log_capture.h"
#include "storage/disk/diskimage.h"
#include "support/test_support.h"

namespace diskimage_test {

inline void init_layer()
{
    static bool done = false;
    if (!done) {
        disk_image_init();
        done = true;
    }
}

// An image opened through the layer as the attach front end does it.
struct image_deleter {
    void operator()(disk_image_t *image) const
    {
        if (image->media != nullptr && image->media->fd != nullptr) {
            disk_image_close(image);
        }
        disk_image_media_destroy(image);
        disk_image_destroy(image);
    }
};
using image_ptr = std::unique_ptr<disk_image_t, image_deleter>;

// The image or null when the layer does not take the file.
inline image_ptr open_image(const std::string &path, int read_only = 0)
{
    init_layer();
    image_ptr image(disk_image_new());
    image->read_only = read_only;
    image->device = DISK_IMAGE_DEVICE_FS;
    disk_image_media_create(image.get());
    disk_image_name_set(image.get(), path.c_str());
    if (disk_image_open(image.get()) != 0) {
        return nullptr;
    }
    return image;
}

inline int close_image(image_ptr &image)
{
    int result = disk_image_close(image.get());
    image.reset();
    return result;
}

// Runs a shell command line; its exit status.
inline int run(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

inline std::string quote(const std::string &s)
{
    return "'" + s + "'";
}

// A file of `size` bytes where byte i is (i * 7 + i / 256) & 0xFF.
inline std::string patterned(size_t size)
{
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++) {
        s[i] = (char)((i * 7 + i / 256) & 0xFF);
    }
    return s;
}

}  // namespace diskimage_test
