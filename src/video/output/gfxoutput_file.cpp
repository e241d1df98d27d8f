// Output files written under a temporary name and renamed on success.
#include "video/output/gfxoutput_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/core/lib.h"
#include "framework/core/util.h"

// Writes a file under a temporary name and gives it the real one only at commit.
// gfxoutput_file_open creates the record and its stream, the write calls fill it, and exactly one
// of commit or abort must end it, since both free the record. The first failed write is kept in
// failed and error: later writes are refused and commit reports that errno.
struct gfxoutput_file_s {
    FILE *stream;
    std::string target;
    std::string temp;
    bool failed;
    int error;  // errno of the failed write
};

namespace {

// A name next to the target that does not exist yet, created with the usual
// file permissions (0666 less the umask).
int create_temp(const std::string &target, std::string &temp_out)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // Gives endings such as ".tmp000042".
        snprintf(suffix, sizeof suffix, ".tmp%06u", lib_unsigned_rand(0, 999999));
        std::string name = target + suffix;
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            temp_out = name;
            return fd;
        }
        // O_EXCL reports a name already in use as EEXIST, which is worth another number. Any other
        // error, such as a missing folder, would repeat, so the search ends.
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
}

}  // namespace

gfxoutput_file_t *gfxoutput_file_open(const char *path)
{
    if (path == nullptr || *path == '\0') {
        return nullptr;
    }
    // Through a symbolic link the link's target is replaced; anything else
    // than a regular file is refused.
    char *target_name = util_save_target(path);
    if (target_name == nullptr) {
        return nullptr;
    }
    std::string target = target_name;
    lib_free(target_name);
    std::string temp;
    int fd = create_temp(target, temp);
    if (fd < 0) {
        return nullptr;
    }
    // From here on the stream owns fd and fclose closes it; only when fdopen fails must it be
    // closed by hand.
    FILE *stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(temp.c_str());
        return nullptr;
    }
    auto *file = new gfxoutput_file_s{stream, target, temp, false, 0};
    return file;
}

FILE *gfxoutput_file_stream(gfxoutput_file_t *file)
{
    return file->stream;
}

int gfxoutput_file_write(gfxoutput_file_t *file, const void *data, size_t size)
{
    if (file->failed) {
        return -1;
    }
    // A size of 0 counts as success, also with a null pointer.
    if (size > 0 && fwrite(data, 1, size, file->stream) != size) {
        file->failed = true;
        // A short write need not set errno, so EIO stands in and the error is never 0.
        file->error = errno != 0 ? errno : EIO;
        return -1;
    }
    return 0;
}

int gfxoutput_file_printf(gfxoutput_file_t *file, const char *format, ...)
{
    if (file->failed) {
        return -1;
    }
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(file->stream, format, ap);
    va_end(ap);
    if (n < 0) {
        file->failed = true;
        file->error = errno != 0 ? errno : EIO;
        return -1;
    }
    return 0;
}

int gfxoutput_file_commit(gfxoutput_file_t *file)
{
    // errno tells the caller the first failure.
    int err = file->failed ? file->error : 0;
    // Read before the stream is closed. It catches errors of code that wrote through
    // gfxoutput_file_stream and so never set failed.
    bool stream_failed = ferror(file->stream) != 0;  // a library's own fwrite
    if (err == 0 && fflush(file->stream) != 0) {
        err = errno;
    }
    if (err == 0 && stream_failed) {
        err = EIO;
    }
    // The data is forced to disk before the rename, so that after a crash the target name does not
    // stand for an incomplete file.
    if (err == 0 && fsync(fileno(file->stream)) != 0) {
        err = errno;
    }
    // Runs even after an error, because the stream must be released in any case.
    if (fclose(file->stream) != 0 && err == 0) {
        err = errno;
    }
    if (err == 0 && rename(file->temp.c_str(), file->target.c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        unlink(file->temp.c_str());
    }
    delete file;
    // Set last, since unlink and delete may change errno; on success it becomes 0.
    errno = err;
    return err == 0 ? 0 : -1;
}

void gfxoutput_file_abort(gfxoutput_file_t *file)
{
    if (file == nullptr) {
        return;
    }
    // Taken before the clean-up calls can overwrite it. Without a failed write the caller's own
    // errno is preserved.
    int err = file->failed ? file->error : errno;
    fclose(file->stream);
    unlink(file->temp.c_str());
    delete file;
    errno = err;
}
