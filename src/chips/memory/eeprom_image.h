// The image file behind a serial EEPROM: read whole at open, written back
// through a temporary file and a rename, so that a failed write-back leaves
// the old image as it was. A short image reads as erased (0xFF) past its
// end; the bytes of a long one past the chip's size are written back as they
// were. The messages are the EEPROM cards' own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct eeprom_image_t {
    std::string path;  // empty: no image
    int rw = 0;
    std::string tail;  // the image's bytes past the chip's size

    // 0 (also without a path: the chip runs on its contents), or -1.
    int open(const char *name, int read_write, uint8_t *data, size_t size);
    // Writes the contents back when asked and allowed, then forgets the file.
    int close(int write_back, const uint8_t *data, size_t size);
    int flush(const uint8_t *data, size_t size);

private:
    int save(const uint8_t *data, size_t size);
};
