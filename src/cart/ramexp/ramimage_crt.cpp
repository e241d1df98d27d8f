// The RAM images of the freezers with battery-backed RAM (Expert, ISEPIC):
// raw, or a .crt of the cartridge's id holding the RAM as one CHIP packet.
#include "cart/ramexp/ramimage.h"

#include <cstring>

#include "cart/core/crt.h"
#include "cart/core/gamecart_common.h"
#include "framework/core/util.h"

int ramimage_read_crt_or_raw(const char *name, const RamCrtImage &image, std::vector<uint8_t> &ram)
{
    std::vector<uint8_t> got(ram.size());
    int type = 1;
    if (crt_getid(name) == image.id) {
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
    crt_chip_header_t chip = {0, 2, 0, 0x8000, (uint16_t)ram.size()};
    return crt_close_written(fd, crt_write_chip(ram.data(), &chip, fd) == 0 ? 1 : 0);
}
