// Utility library: buffers, byte order and whole-file helpers.
#include "framework/core/util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"

// Provides a growing byte buffer, conversions between integers and bytes of a fixed order, and
// helpers that load, probe and save host files. The signed conversions go through the unsigned
// ones, so each 32-bit byte order is written down once per direction. Reading through
// util_fopen_regular refuses anything but regular files. util_file_save_atomic first lets
// util_save_target follow symbolic links, then writes a temporary file beside the real target and
// renames it into place.
uint8_t *util_bufcat(uint8_t *buf, size_t *pos, size_t *capacity,
                     const uint8_t *data, size_t len)
{
    size_t needed = *pos + len;
    if (needed > *capacity) {
        // Rounds up to the next multiple of 4096 above needed: 5000 gives 8192, and 4096 also
        // gives 8192, so there is spare room after growing. The block may move, so the caller must
        // go on with the returned pointer.
        size_t grown = (needed / 4096 + 1) * 4096;
        buf = static_cast<uint8_t *>(lib_realloc(buf, grown));
        *capacity = grown;
    }
    if (len > 0) {
        memcpy(buf + *pos, data, len);
    }
    *pos = needed;
    return buf;
}

void util_dword_to_be_buf(uint8_t *buf, uint32_t value)
{
    // The value 0x01020304 is stored as 01 02 03 04, whatever the byte order of the host.
    buf[0] = static_cast<uint8_t>(value >> 24);
    buf[1] = static_cast<uint8_t>(value >> 16);
    buf[2] = static_cast<uint8_t>(value >> 8);
    buf[3] = static_cast<uint8_t>(value);
}

uint32_t util_be_buf_to_dword(const uint8_t *buf)
{
    // Without the casts, a byte of 0x80 or more shifted by 24 would not fit the int it is promoted
    // to.
    return (uint32_t(buf[0]) << 24) | (uint32_t(buf[1]) << 16) | (uint32_t(buf[2]) << 8) | buf[3];
}

void util_dword_to_le_buf(uint8_t *buf, uint32_t value)
{
    buf[0] = static_cast<uint8_t>(value);
    buf[1] = static_cast<uint8_t>(value >> 8);
    buf[2] = static_cast<uint8_t>(value >> 16);
    buf[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t util_le_buf_to_dword(const uint8_t *buf)
{
    return (uint32_t(buf[3]) << 24) | (uint32_t(buf[2]) << 16) | (uint32_t(buf[1]) << 8) | buf[0];
}

void util_int_to_be_buf(uint8_t *buf, int32_t value)
{
    util_dword_to_be_buf(buf, static_cast<uint32_t>(value));
}

int32_t util_be_buf_to_int(const uint8_t *buf)
{
    return static_cast<int32_t>(util_be_buf_to_dword(buf));
}

void util_int_to_le_buf(uint8_t *buf, int32_t value)
{
    util_dword_to_le_buf(buf, static_cast<uint32_t>(value));
}

int32_t util_le_buf_to_int(const uint8_t *buf)
{
    return static_cast<int32_t>(util_le_buf_to_dword(buf));
}

void util_word_to_be_buf(uint8_t *buf, uint16_t value)
{
    buf[0] = static_cast<uint8_t>(value >> 8);
    buf[1] = static_cast<uint8_t>(value);
}

uint16_t util_be_buf_to_word(const uint8_t *buf)
{
    return static_cast<uint16_t>((buf[0] << 8) | buf[1]);
}

void util_word_to_le_buf(uint8_t *buf, uint16_t value)
{
    buf[0] = static_cast<uint8_t>(value);
    buf[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t util_le_buf_to_word(const uint8_t *buf)
{
    return static_cast<uint16_t>((buf[1] << 8) | buf[0]);
}

int util_file_load(const char *name, uint8_t *dest, size_t size, unsigned int flags)
{
    if (name == nullptr || *name == '\0') {
        log_error(LOG_DEFAULT, "No file name given for util_file_load().");
        return -1;
    }
    FILE *f = fopen(name, "rb");
    if (f == nullptr) {
        return -1;
    }
    int64_t length = archdep_file_size(f);
    int result = -1;
    if (length >= 0) {
        if ((flags & UTIL_FILE_LOAD_SKIP_ADDRESS) && (length & 2)) {
            // a two-byte load address in front of the data
            if (archdep_fseeko(f, 2, SEEK_SET) == 0) {
                length -= 2;
            } else {
                length = -1;
            }
        }
        // The length must match exactly, not merely suffice. fread returns 0 for a size of 0, so
        // an empty file is accepted without reading.
        if (length == static_cast<int64_t>(size) &&
            (size == 0 || fread(dest, size, 1, f) == 1)) {
            result = 0;
        }
    }
    fclose(f);
    return result;
}

int save_file(const char *name, const void *data, size_t length)
{
    if (name == nullptr || *name == '\0') {
        log_error(LOG_DEFAULT, "No file name given for save_file().");
        return -1;
    }
    // This mode empties an existing file at once; util_file_save_atomic is the variant that keeps
    // the old content until the new one is complete.
    FILE *f = fopen(name, "wb");
    if (f == nullptr) {
        return -1;
    }
    bool ok = length == 0 || fwrite(data, length, 1, f) == 1;
    // data that cannot be flushed out is not saved either
    if (fclose(f) != 0) {
        ok = false;
    }
    return ok ? 0 : -1;
}

int util_file_load_string(FILE *fd, char **dest)
{
    *dest = nullptr;
    int64_t total = archdep_file_size(fd);
    int64_t here = archdep_ftello(fd);
    if (total < 0 || here < 0 || here > total) {
        return -1;
    }
    size_t size = static_cast<size_t>(total - here);
    // Only the part from the current position to the end is loaded, plus one byte for the
    // terminator. Zero bytes in the file are kept, so strlen may report less than was read.
    char *buf = static_cast<char *>(lib_malloc(size + 1));
    size_t got = fread(buf, 1, size, fd);
    if (got != size) {
        log_error(LOG_DEFAULT, "Could only load %zu of %zu bytes", got, size);
        lib_free(buf);
        return -1;
    }
    buf[size] = '\0';
    *dest = buf;
    return 0;
}

int util_get_line(char *buf, int bufsize, FILE *f)
{
    if (bufsize <= 0 || fgets(buf, bufsize, f) == nullptr) {
        return -1;
    }
    size_t len = strlen(buf);
    // Removes "\n" as well as "\r\n". A line longer than the buffer arrives in pieces over several
    // calls.
    while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) {
        buf[--len] = '\0';
    }
    util_remove_spaces(buf);
    return static_cast<int>(strlen(buf));
}

int util_file_read_at(FILE *fd, void *buf, size_t len, int64_t offset)
{
    if (archdep_fseeko(fd, offset, SEEK_SET) != 0) {
        return -1;
    }
    return (len == 0 || fread(buf, len, 1, fd) == 1) ? 0 : -1;
}

int util_file_write_at(FILE *fd, const void *buf, size_t len, int64_t offset)
{
    if (archdep_fseeko(fd, offset, SEEK_SET) != 0) {
        return -1;
    }
    return (len == 0 || fwrite(buf, len, 1, fd) == 1) ? 0 : -1;
}

int util_file_exists(const char *name)
{
    if (name == nullptr) {
        return 0;
    }
    // Without O_NONBLOCK a FIFO would hold the caller until a writer comes.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Being able to open the name for reading is what counts: an unreadable file gives 0, while a
    // readable directory gives 1.
    if (fd < 0) {
        return 0;
    }
    close(fd);
    return 1;
}

int util_check_filename_access(const char *filename)
{
    if (filename == nullptr || *filename == '\0') {
        return -1;
    }
    FILE *f = fopen(filename, "r");
    if (f != nullptr) {
        fclose(f);
        return 0;
    }
    if (errno != ENOENT) {
        return -1;
    }
    // Create the file only when nobody else has made it meanwhile, so that the
    // test never removes a file it did not create.
    int fd = open(filename, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        return -1;
    }
    close(fd);
    archdep_remove(filename);
    return 0;
}

namespace {

int not_regular_errno(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

}  // namespace

bool util_file_is_special(const char *name)
{
    struct stat st;
    // stat follows links, so a link to a device counts as special, while a name that cannot be
    // examined does not.
    return name != nullptr && stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

const char *util_write_error_text(const char *name, int err)
{
    if (util_file_is_special(name)) {
        return "not a regular file";
    }
    return err != 0 ? strerror(err) : "write failed";
}

FILE *util_fopen_regular(const char *name, const char *mode)
{
    struct stat st;
    if (stat(name, &st) != 0) {
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        errno = not_regular_errno(st.st_mode);
        return nullptr;
    }
    // Opened without waiting (the name may have become a FIFO meanwhile) and
    // checked once more on the open file.
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // If fstat failed, st still holds the regular mode from the stat above, and errno has the
        // reason. Otherwise the mode is that of the open file and decides the error.
        int err = S_ISREG(st.st_mode) ? errno : not_regular_errno(st.st_mode);
        close(fd);
        errno = err;
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    // Waiting is switched on again so that the stream reads like one from fopen. The descriptor is
    // read-only, so mode must be a reading one. After success it belongs to the stream and is
    // closed with it.
    FILE *f = flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0 ? nullptr : fdopen(fd, mode);
    if (f == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return f;
}

char *util_save_target(const char *name)
{
    std::string path = name;
    for (int links = 0; links < 40; ++links) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) {
            // A missing name is a valid target: it is a file still to be created, possibly the one
            // a dangling link points to.
            return errno == ENOENT ? lib_strdup(path.c_str()) : nullptr;
        }
        if (S_ISREG(st.st_mode)) {
            return lib_strdup(path.c_str());
        }
        if (!S_ISLNK(st.st_mode)) {
            errno = not_regular_errno(st.st_mode);
            return nullptr;
        }
        // The extra byte reveals a cut-off result: a link of 9 characters gets a buffer of 10, so
        // a count of 10 means that more may follow. Some file systems report a size of 0 for
        // links, hence the fallback.
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        ssize_t n = readlink(path.c_str(), link.data(), link.size());
        if (n < 0) {
            return nullptr;
        }
        if (static_cast<size_t>(n) >= link.size()) {
            errno = ENAMETOOLONG;  // the link changed while it was read
            return nullptr;
        }
        link.resize(static_cast<size_t>(n));
        if (link.empty() || link[0] != '/') {
            size_t slash = path.rfind('/');
            // A relative link counts from the directory that holds it: "/cfg/a" pointing to "../b"
            // gives "/cfg/../b".
            link = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
        }
        path = link;
    }
    errno = ELOOP;
    return nullptr;
}

int util_file_save_atomic(const char *name, const void *data, size_t size)
{
    if (name == nullptr || *name == '\0') {
        errno = EINVAL;
        return -1;
    }
    char *target = util_save_target(name);
    if (target == nullptr) {
        return -1;
    }
    std::string final_name = target;
    lib_free(target);
    // The temporary file lies in the directory of the target because rename cannot cross file
    // systems. The process number keeps programs that save the same file apart.
    std::string temp = final_name + ".tmp" + std::to_string(getpid());
    FILE *fd = fopen(temp.c_str(), "wb");
    if (fd == nullptr) {
        return -1;
    }
    bool good = size == 0 || fwrite(data, 1, size, fd) == size;
    int err = good ? 0 : errno;
    if (fclose(fd) != 0 && good) {
        good = false;
        err = errno;
    }
    if (good && rename(temp.c_str(), final_name.c_str()) == 0) {
        return 0;
    }
    // A zero here means that writing and closing went well and rename failed, so its errno is
    // taken before unlink can change it.
    err = err ? err : errno;
    unlink(temp.c_str());
    errno = err;
    return -1;
}
