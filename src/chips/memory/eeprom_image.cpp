// Serial EEPROM image files.
#include "chips/memory/eeprom_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/core/log.h"
#include "framework/core/util.h"

namespace {

// Loads an EEPROM image into the caller's buffer and writes it back on flush or close. The object
// keeps only the path, the write permission and the bytes beyond the chip, never the contents, so
// flush and close need the current buffer and the same size as open. A non-empty path marks an
// image as open.
bool writable(const char *name)
{
    int fd = ::open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

}  // namespace

int eeprom_image_t::open(const char *name, int read_write, uint8_t *data, size_t size)
{
    rw = read_write;
    if (name == nullptr || *name == '\0') {
        log_debug(LOG_DEFAULT, "eeprom card image name not set");
        return 0;
    }
    if (!path.empty()) {
        close(rw, data, size);
    }
    FILE *f = util_fopen_regular(name, "rb");
    if (f == nullptr) {
        log_debug(LOG_DEFAULT, "could not open eeprom card image: %s", name);
        return -1;
    }
    // A file that cannot be opened for writing still loads, but read-only: flush then returns -1,
    // while close skips the write and returns 0.
    rw = read_write && writable(name);
    size_t got = fread(data, 1, size, f);
    if (got == 0) {
        log_debug(LOG_DEFAULT, "could not read eeprom card image: %s", name);
    }
    // Not what the image before left there.
    std::memset(data + got, 0xff, size - got);
    tail.clear();
    char buf[4096];
    size_t n;
    // Only a full buffer can leave a tail: a 2050-byte file for a 2048-byte chip keeps 2 bytes.
    while (got == size && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        tail.append(buf, n);
    }
    fclose(f);
    path = name;
    log_debug(LOG_DEFAULT, "opened eeprom card image (%s): %s", rw ? "rw" : "ro", name);
    return 0;
}

int eeprom_image_t::save(const uint8_t *data, size_t size)
{
    if (tail.empty()) {
        return util_file_save_atomic(path.c_str(), data, size);
    }
    std::string whole(reinterpret_cast<const char *>(data), size);
    whole += tail;
    return util_file_save_atomic(path.c_str(), whole.data(), whole.size());
}

int eeprom_image_t::close(int write_back, const uint8_t *data, size_t size)
{
    int r = 0;
    if (!path.empty() && write_back && rw && save(data, size) != 0) {
        log_error(LOG_DEFAULT, "could not write eeprom card image");
        r = -1;
    }
    // The image is forgotten even after a failed write, so a second close does not try again.
    path.clear();
    tail.clear();
    return r;
}

int eeprom_image_t::flush(const uint8_t *data, size_t size)
{
    if (path.empty()) {
        log_debug(LOG_DEFAULT, "cannot flush eeprom card image: file not opened");
        return -1;
    }
    if (!rw) {
        log_debug(LOG_DEFAULT, "cannot flush read-only eeprom card image");
        return -1;
    }
    if (save(data, size) != 0) {
        // errno is copied first, as logging may change it.
        int err = errno;
        log_error(LOG_DEFAULT, "failed to flush eeprom card image: %d (%s)", err, strerror(err));
        return -1;
    }
    return 0;
}
