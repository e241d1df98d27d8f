// The RAM images of the freezers with battery-backed RAM (Expert, ISEPIC):
// raw, or a .crt of the cartridge's id holding the RAM as one CHIP packet.
#include "cart/ramexp/ramimage.h"

#include <cstring>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/util.h"

int ramimage_read_crt_or_raw(const char *name, const RamCrtImage &image, std::vector<uint8_t> &ram)
{
    // The file is read into a buffer of ram's current size and copied over at the end, so a failed
    // read leaves ram as it was. The caller must size ram before the call.
    std::vector<uint8_t> got(ram.size());
    int type = 1;
    // The cartridge id decides the form: a .crt of this id is read as one CHIP packet, and
    // anything else is tried as a raw file of ram's size.
    if (crt_is_type(name, image.id)) {
        crt_header_t header;
        FILE *fd = crt_open(name, &header);
        if (fd == nullptr) {
            return -1;
        }
        int result = cart_crt_read_one_chip(fd, got.data(), got.size(), false);
        fclose(fd);
        if (result < 0) {
            return -1;
        }
        type = 2;
    } else if (util_file_load(name, got.data(), got.size(), UTIL_FILE_LOAD_RAW) < 0) {
        return -1;
    }
    memcpy(ram.data(), got.data(), got.size());
    return type;
}

int ramimage_write_crt_or_raw(const char *name, int type, const RamCrtImage &image,
                              const std::vector<uint8_t> &ram)
{
    // An empty RAM is refused, so that switched-off RAM cannot replace an image with an empty
    // file.
    if (ram.empty() || name == nullptr || *name == '\0') {
        return -1;
    }
    if (type == 1) {
        return ramimage_save(name, ram.data(), ram.size());
    }
    if (type != 2) {
        return -1;
    }
    FILE *fd = crt_create(name, image.id, image.exrom, image.game, image.name);
    if (fd == nullptr) {
        return -1;
    }
    // The packet's size field has 16 bits, so ram must stay below 64 KiB: 8 KiB gives 0x2000, but
    // 0x10000 would wrap to 0.
    crt_chip_header_t chip = {0, 2, 0, 0x8000, (uint16_t)ram.size()};
    return crt_close_written(fd, crt_write_chip(ram.data(), &chip, fd) == 0 ? 1 : 0);
}

int ramimage_read_typed(const char *name, const RamCrtImage &image, std::vector<uint8_t> &ram, int *type)
{
    int got = ramimage_read_crt_or_raw(name, image, ram);
    // On failure *type keeps its old value, so the caller has to choose one itself, as
    // ramimage_crt_load does.
    if (got < 0) {
        return -1;
    }
    *type = got;
    return 0;
}

int ramimage_crt_load(const char *name, const RamCrtImage &image, const char *label,
                      std::vector<uint8_t> &ram, int *type)
{
    log_message(LOG_DEFAULT, "Reading %s image %s.", label, name);
    if (ramimage_read_typed(name, image, ram, type) == 0) {
        return 0;
    }
    log_error(LOG_DEFAULT, "Reading %s image %s failed.", label, name);
    if (util_file_exists(name)) {
        // someone else's file, or a damaged one: keep it as it is
        *type = 0;
        log_error(LOG_DEFAULT, "%s image %s is not written back.", label, name);
        return 0;
    }
    *type = 1;
    // The failed read left ram alone, so the new file gets the contents the caller filled in.
    if (ramimage_write_crt_or_raw(name, *type, image, ram) < 0) {
        log_error(LOG_DEFAULT, "Creating %s image %s failed.", label, name);
        return -1;
    }
    return 0;
}

void ramimage_crt_write_back(const char *name, int write_allowed, const RamCrtImage &image,
                             const char *label, const std::vector<uint8_t> &ram, int type)
{
    // Type 0 marks a file that existed but did not read, which must not be overwritten.
    if (name == nullptr || *name == '\0' || !write_allowed || type == 0) {
        return;
    }
    log_message(LOG_DEFAULT, "Writing %s image %s.", label, name);
    if (ramimage_write_crt_or_raw(name, type, image, ram) < 0) {
        log_error(LOG_DEFAULT, "Writing %s image %s failed.", label, name);
    }
}
