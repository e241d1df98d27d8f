// RAM image files: load, create and write back with the cartridges' log lines.
#include "cart/ramexp/ramimage.h"

#include <cstdio>
#include <string>
#include <unistd.h>

#include "framework/machine/ram.h"
#include "framework/core/util.h"

void ramimage_pattern(uint8_t *ram, size_t size)
{
    static const ram_init_param_t pattern = {255, 2, 1, 256, 255, 0, 0, 0};
    ram_init_with_pattern(ram, (unsigned int)size, &pattern);
}

int ramimage_save(const char *name, const uint8_t *data, size_t size)
{
    return util_file_save_atomic(name, data, size);
}

namespace {

void failed(const RamImage &image, log_t log, const char *what, const char *filename)
{
    if (image.failures_are_errors) {
        log_error(log, "%s %s image %s failed.", what, image.label, filename);
    } else {
        log_message(log, "%s %s image %s failed.", what, image.label, filename);
    }
}

}  // namespace

int RamImage::activate(const char *filename, uint8_t *ram, size_t size)
{
    owned = false;
    if (filename == nullptr || *filename == '\0') {
        return 1;
    }
    if (util_file_load(filename, ram, size, UTIL_FILE_LOAD_RAW) == 0) {
        log_message(*log, "Reading %s image %s.", label, filename);
        owned = true;
        return 1;
    }
    failed(*this, *log, "Reading", filename);
    if (util_file_exists(filename)) {
        return 0;
    }
    if (ramimage_save(filename, ram, size) < 0) {
        failed(*this, *log, "Creating", filename);
        return -1;
    }
    log_message(*log, "Creating %s image %s.", label, filename);
    owned = true;
    return 0;
}

void RamImage::deactivate(const char *filename, int write_allowed, const uint8_t *ram, size_t size)
{
    if (ram != nullptr && owned && write_allowed && filename != nullptr && *filename != '\0') {
        log_t out = write_log != nullptr ? *write_log : *log;
        log_message(out, "Writing %s image %s.", label, filename);
        if (ramimage_save(filename, ram, size) < 0) {
            failed(*this, out, "Writing", filename);
        }
    }
    owned = false;
}

int RamImage::activate(const char *filename, std::vector<uint8_t> &ram)
{
    int rc = activate(filename, ram.data(), ram.size());
    if (rc < 0) {
        std::vector<uint8_t>().swap(ram);
    }
    return rc;
}

void RamImage::release(const char *filename, int write_allowed, std::vector<uint8_t> &ram)
{
    if (!ram.empty()) {
        deactivate(filename, write_allowed, ram.data(), ram.size());
    }
    std::vector<uint8_t>().swap(ram);
}
