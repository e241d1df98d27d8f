// Raw host files of the file-system device.
#include "framework/files/rawfile.h"

#include <cerrno>
#include <cstdio>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/util.h"

namespace {

// Wraps a host file, or a directory without a stream, in a handle that remembers how it has to be
// closed. rawfile_open applies the existence rule of the command, then uses a plain stream, or a
// save object for the commands that create or replace a file. rawfile_write records its first
// error in the handle, and rawfile_destroy uses that record to decide whether the new content is
// kept. Renaming and removing work on names alone and need no handle.
struct mode_rule_t {
    const char *fopen_mode;
    int must_exist;  // 1 must exist, -1 must not exist, 0 either
};

// Indexed by the FILEIO_COMMAND numbers, so the order must follow the defines in rawfile.h.
// rawfile_open checks the command against the last of them before it indexes.
const mode_rule_t mode_rules[] = {
    {"rb", 1},    // read
    {"r+b", 1},   // read and write
    {"wxb", -1},  // create new (exclusive: never clobbers a file made meanwhile)
    {"wb", 0},    // write, create or truncate
    {"ab", 1},    // append
    {"a+b", 1},   // append and read
    {"rb", 1},    // read, or a directory
};

char *complete_path(const char *file_name, const char *path)
{
    if (path == nullptr) {
        return lib_strdup(file_name);
    }
    return util_concat(path, "/", file_name, nullptr);
}

}  // namespace

rawfile_t *rawfile_open(const char *file_name, const char *path, unsigned int command)
{
    if (file_name == nullptr || command > FILEIO_COMMAND_READ_OR_DIR) {
        return nullptr;
    }
    char *complete = complete_path(file_name, path);
    unsigned int isdir = 0;
    bool exists = archdep_stat(complete, nullptr, &isdir) == 0;
    const mode_rule_t &rule = mode_rules[command];

    FILE *fd = nullptr;
    util_save_t *save = nullptr;
    bool ok = true;
    if ((rule.must_exist > 0 && !exists) || (rule.must_exist < 0 && exists)) {
        ok = false;
        errno = exists ? EEXIST : ENOENT;
    } else if (exists && isdir) {
        // only the listing mode takes a directory; it gets no stream
        ok = command == FILEIO_COMMAND_READ_OR_DIR;
        errno = ok ? errno : EISDIR;
    } else if (command == FILEIO_COMMAND_CREATE_NEW || command == FILEIO_COMMAND_WRITE) {
        save = util_save_begin(complete, command == FILEIO_COMMAND_CREATE_NEW);
        fd = save != nullptr ? save->fd : nullptr;
        ok = fd != nullptr;
        isdir = 0;
    } else {
        fd = fopen(complete, rule.fopen_mode);
        ok = fd != nullptr;
        isdir = 0;
    }
    if (!ok) {
        // lib_free may change errno, which is the caller's only hint at the reason.
        int err = errno;
        lib_free(complete);
        errno = err;
        return nullptr;
    }

    // The zeroed memory also sets write_errno to 0, meaning that no write has failed yet.
    rawfile_t *file = static_cast<rawfile_t *>(lib_calloc(1, sizeof(rawfile_t)));
    file->fd = fd;
    file->save = save;
    file->isdir = isdir;
    util_fname_split(complete, &file->path, &file->name);
    lib_free(complete);
    return file;
}

int rawfile_destroy(rawfile_t *file)
{
    if (file == nullptr) {
        return 0;
    }
    int result = 0;
    int err = file->write_errno;
    // With save set, fd is the stream of that object, so it must not be closed here as well. An
    // earlier write error makes the second argument false, which keeps the incomplete data from
    // becoming the named file.
    if (file->save != nullptr) {
        result = util_save_end(file->save, err == 0);
        err = err != 0 ? err : errno;
    } else if (file->fd != nullptr) {
        bool closed = fclose(file->fd) == 0;
        // Buffered data may fail to reach the file only at fclose, so the close and all earlier
        // writes must have succeeded. The first write error takes precedence as the reported
        // reason.
        result = closed && err == 0 ? 0 : -1;
        err = err != 0 ? err : errno;
    }
    lib_free(file->name);
    lib_free(file->path);
    lib_free(file);
    if (result != 0) {
        errno = err;
    }
    return result;
}

ssize_t rawfile_read(rawfile_t *file, void *buf, size_t len)
{
    if (file == nullptr || file->fd == nullptr) {
        return -1;
    }
    // A short count means end of file or an error; rawfile_ferror tells them apart.
    return static_cast<ssize_t>(fread(buf, 1, len, file->fd));
}

ssize_t rawfile_write(rawfile_t *file, const void *buf, size_t len)
{
    if (file == nullptr || file->fd == nullptr) {
        return -1;
    }
    size_t n = fwrite(buf, 1, len, file->fd);
    // Only the first failure is kept for rawfile_destroy; the caller of this function just sees a
    // short count.
    if (n != len && file->write_errno == 0) {
        file->write_errno = errno != 0 ? errno : EIO;
    }
    return static_cast<ssize_t>(n);
}

off_t rawfile_get_bytes_left(rawfile_t *file)
{
    if (file == nullptr || file->fd == nullptr) {
        return 0;
    }
    int64_t size = archdep_file_size(file->fd);
    int64_t pos = archdep_ftello(file->fd);
    // A position behind the end, which a seek can produce, counts as nothing left instead of
    // giving a negative number.
    if (size < 0 || pos < 0 || pos > size) {
        return 0;
    }
    return static_cast<off_t>(size - pos);
}

int rawfile_seek(rawfile_t *file, off_t offset, int whence)
{
    if (file == nullptr || file->fd == nullptr) {
        return -1;
    }
    return archdep_fseeko(file->fd, offset, whence);
}

off_t rawfile_tell(rawfile_t *file)
{
    if (file == nullptr || file->fd == nullptr) {
        return -1;
    }
    return static_cast<off_t>(archdep_ftello(file->fd));
}

int rawfile_ferror(rawfile_t *file)
{
    if (file == nullptr || file->fd == nullptr) {
        return 0;
    }
    return ferror(file->fd);
}

int rawfile_rename(const char *src_name, const char *dst_name, const char *path)
{
    if (src_name == nullptr || dst_name == nullptr) {
        return RAWFILE_FAILED;
    }
    char *src = complete_path(src_name, path);
    char *dst = complete_path(dst_name, path);
    int result;
    // A POSIX rename replaces an existing target without asking, so the target is looked for
    // first.
    if (archdep_file_exists(dst)) {
        result = RAWFILE_EXISTS;
    } else if (archdep_rename(src, dst) == 0) {
        result = RAWFILE_OK;
    } else {
        result = (errno == EPERM) ? RAWFILE_NOT_PERMITTED : RAWFILE_FAILED;
    }
    lib_free(src);
    lib_free(dst);
    return result;
}

int rawfile_remove(const char *file_name, const char *path)
{
    if (file_name == nullptr) {
        return RAWFILE_FAILED;
    }
    char *complete = complete_path(file_name, path);
    int result = (archdep_remove(complete) == 0) ? RAWFILE_REMOVED : RAWFILE_FAILED;
    lib_free(complete);
    return result;
}
