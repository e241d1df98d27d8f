// RAM image files: load, create and write back with the cartridges' log lines.
#include "cart/ramexp/ramimage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "framework/core/lib.h"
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

// The image record decides whether a failure is logged as an error or as a plain message; the
// caller picks the log.
void failed(const RamImage &image, log_t log, const char *what, const char *filename)
{
    if (image.failures_are_errors) {
        log_error(log, "%s %s image %s failed.", what, image.label, filename);
    } else {
        log_message(log, "%s %s image %s failed.", what, image.label, filename);
    }
}

// Loads the file into ram: exactly the RAM's size, or, where allowed, with a
// load address in front, which is kept for the write-back.
bool load(RamImage &image, const char *filename, uint8_t *ram, size_t size)
{
    // Forgets the address of an earlier file, so a plain image is written back without one.
    image.load_address_file.clear();
    // The plain form is tried first: for a 64 KiB RAM that is a file of 65536 bytes, and with an
    // address in front 65538.
    if (util_file_load(filename, ram, size, UTIL_FILE_LOAD_RAW) == 0) {
        return true;
    }
    if (!image.load_address_allowed
        || util_file_load(filename, ram, size, UTIL_FILE_LOAD_SKIP_ADDRESS) != 0) {
        return false;
    }
    // The load above skipped the two address bytes, so they are fetched separately. If that fails
    // the whole load counts as failed, since a write-back could not restore them.
    FILE *fd = util_fopen_regular(filename, "rb");
    bool read = fd != nullptr && fread(image.load_address, 1, 2, fd) == 2;
    if (fd != nullptr) {
        fclose(fd);
    }
    if (read) {
        image.load_address_file = filename;
    }
    return read;
}

}  // namespace

// Returns 1 when the file was loaded or no name is given, 0 when the RAM keeps its contents after
// a failed load or a new file was created, and -1 when creating failed. The caller fills the RAM
// beforehand.
int RamImage::activate(const char *filename, uint8_t *ram, size_t size)
{
    owned = false;
    load_address_file.clear();
    if (filename == nullptr || *filename == '\0') {
        return 1;
    }
    if (load(*this, filename, ram, size)) {
        log_message(*log, "Reading %s image %s.", label, filename);
        owned = true;
        return 1;
    }
    failed(*this, *log, "Reading", filename);
    // An existing file that does not load, for example one of the wrong size, is left alone. owned
    // stays false, so deactivate() does not overwrite it either.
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

// Writes back only to a file that activate() loaded or created. A failed write is logged but not
// reported to the caller.
void RamImage::deactivate(const char *filename, int write_allowed, const uint8_t *ram, size_t size)
{
    if (ram != nullptr && owned && write_allowed && filename != nullptr && *filename != '\0') {
        log_t out = write_log != nullptr ? *write_log : *log;
        log_message(out, "Writing %s image %s.", label, filename);
        if (write(filename, ram, size) < 0) {
            failed(*this, out, "Writing", filename);
        }
    }
    owned = false;
    load_address_file.clear();
}

int RamImage::write(const char *filename, const uint8_t *ram, size_t size) const
{
    // The address goes back only into the file it was read from; saving under another name writes
    // the bare RAM.
    if (load_address_file.empty() || load_address_file != filename) {
        return ramimage_save(filename, ram, size);
    }
    util_save_t *save = util_save_begin(filename, 0);
    if (save == nullptr) {
        return -1;
    }
    // The result is handed to util_save_end(), so a short write is reported as a failure and the
    // save is ended in both cases.
    bool good = fwrite(load_address, 1, 2, save->fd) == 2 && fwrite(ram, 1, size, save->fd) == size;
    return util_save_end(save, good ? 1 : 0);
}

int RamImage::activate(const char *filename, std::vector<uint8_t> &ram)
{
    int rc = activate(filename, ram.data(), ram.size());
    if (rc < 0) {
        // Swapping with an empty vector gives the memory back, which clear() need not do. An empty
        // vector also tells the callers that the unit is off.
        std::vector<uint8_t>().swap(ram);
    }
    return rc;
}

// The write-back has to come before the RAM is freed; with an empty vector there is nothing to
// write.
void RamImage::release(const char *filename, int write_allowed, std::vector<uint8_t> &ram)
{
    if (!ram.empty()) {
        deactivate(filename, write_allowed, ram.data(), ram.size());
    }
    std::vector<uint8_t>().swap(ram);
}

// Leaves owned and the remembered load address alone, so saving a copy does not change where the
// image is written back later.
int RamImage::save(const char *filename, const std::vector<uint8_t> &ram, bool announce) const
{
    if (ram.empty() || filename == nullptr || *filename == '\0') {
        return -1;
    }
    log_t out = write_log != nullptr ? *write_log : *log;
    if (announce) {
        log_message(out, "Writing %s image %s.", label, filename);
    }
    if (write(filename, ram.data(), ram.size()) < 0) {
        failed(*this, out, "Writing", filename);
        return -1;
    }
    return 0;
}

int ramimage_resources_register(const resource_string_t *strings, const resource_int_t *ints)
{
    // The strings go in first, and a failure there leaves the integers unregistered.
    if (resources_register_string(strings) < 0) {
        return -1;
    }
    return resources_register_int(ints);
}

void ramimage_name_free(char **setting)
{
    lib_free(*setting);
    *setting = nullptr;
}

const char *ramimage_name(const char *setting)
{
    return setting != nullptr ? setting : "";
}

// Returns 0 for an unchanged name, -1 for one that fails the access check and 1 for one to take.
// With none_is_empty a null setting and an empty name are equal and give 0; without it they give
// 1.
int ramimage_name_check(const char *setting, const char *name, bool none_is_empty)
{
    if (none_is_empty) {
        setting = setting != nullptr ? setting : "";
        name = name != nullptr ? name : "";
    }
    if (setting != nullptr && name != nullptr && strcmp(name, setting) == 0) {
        return 0;
    }
    if (name != nullptr && *name != '\0' && util_check_filename_access(name) < 0) {
        return -1;
    }
    return 1;
}

void ramimage_name_take(char **setting, const char *name)
{
    // A null name is stored as an empty string.
    util_string_set(setting, name != nullptr ? name : "");
}

// size must not exceed the RAM or the bytes available in rawcart; an empty RAM is skipped.
void ramimage_fill(std::vector<uint8_t> &ram, const uint8_t *rawcart, size_t size)
{
    if (!ram.empty()) {
        memcpy(ram.data(), rawcart, size);
    }
}

// Takes over the buffer without copying and switches image writing off, so the restored RAM is not
// written to a file. If plug_in fails the RAM is freed again.
int ramimage_restore(std::vector<uint8_t> &ram, std::vector<uint8_t> &contents, int *file_type,
                     int *image_write, int (*plug_in)(void))
{
    ram = std::move(contents);
    *file_type = 0;
    *image_write = 0;
    if (plug_in() < 0) {
        std::vector<uint8_t>().swap(ram);
        return -1;
    }
    return 0;
}

// param is the address of the setting's variable.
int ramimage_set_image_write(int value, void *param)
{
    *static_cast<int *>(param) = value ? 1 : 0;
    return 0;
}

int RamImageSwitch::on(void)
{
    if (*enabled) {
        return 0;
    }
    if (activate() < 0) {
        return -1;
    }
    // Undoes activate(), so a failure here leaves the unit off with its RAM released; the flag is
    // set after both steps succeed.
    if (plug_in() < 0) {
        deactivate();
        return -1;
    }
    *enabled = 1;
    return 0;
}

void RamImageSwitch::off(void)
{
    if (!*enabled) {
        return;
    }
    // The contents are saved and released first, then the I/O is removed. A second call returns
    // above without writing again.
    deactivate();
    pull_out();
    *enabled = 0;
}

// param must be the unit's RamImageSwitch.
int ramimage_set_enabled(int value, void *param)
{
    return static_cast<RamImageSwitch *>(param)->set(value);
}

int RamImageSwitch::set(int value)
{
    if (value) {
        return on();
    }
    off();
    return 0;
}
