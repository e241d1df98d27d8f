// Atomic saves: a file is written under a temporary name beside its target and
// only moved into place once every byte, the flush and the close went well, so
// that a full disk or a file-size limit never leaves a cut or empty file where
// the old one was.
#include "framework/core/util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "framework/core/lib.h"

namespace {

// ".name.XXXXXX" in the folder of target: hidden from the listings that skip
// dot files, and on the same file system, so that the rename cannot copy.
int open_temp(const std::string &target, std::string &temp)
{
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    static unsigned int counter = 0;
    for (int tries = 0; tries < 100; ++tries) {
        unsigned int tag = (static_cast<unsigned int>(getpid()) * 2654435761u) ^ (++counter * 40503u);
        char suffix[16];
        snprintf(suffix, sizeof suffix, ".%06x", tag & 0xffffffu);
        temp = dir + "." + base + suffix;
        // 0666 lets the umask decide, as for any new file.
        int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    errno = EEXIST;
    return -1;
}

// rename that fails with EEXIST instead of replacing, where the file system
// can do that in one step.
int rename_no_replace(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
#endif
    if (access(to, F_OK) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from, to);
}

void free_save(util_save_t *save)
{
    lib_free(save->temp);
    lib_free(save->target);
    lib_free(save);
}

}  // namespace

util_save_t *util_save_begin(const char *name, int exclusive)
{
    if (name == nullptr || *name == '\0') {
        errno = EINVAL;
        return nullptr;
    }
    char *target = util_save_target(name);
    if (target == nullptr) {
        return nullptr;
    }
    struct stat st;
    bool exists = stat(target, &st) == 0;
    if (exists && exclusive) {
        lib_free(target);
        errno = EEXIST;
        return nullptr;
    }
    std::string temp;
    int fd = open_temp(target, temp);
    FILE *f = fd < 0 ? nullptr : fdopen(fd, "w+b");
    if (f == nullptr) {
        int err = errno;
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        lib_free(target);
        errno = err;
        return nullptr;
    }
    if (exists) {
        // A replaced file keeps its permissions.
        fchmod(fd, st.st_mode & 07777);
    }
    auto *save = static_cast<util_save_t *>(lib_calloc(1, sizeof(util_save_t)));
    save->fd = f;
    save->temp = lib_strdup(temp.c_str());
    save->target = target;
    save->exclusive = exclusive;
    return save;
}

int util_save_end(util_save_t *save, int keep)
{
    if (save == nullptr) {
        errno = EINVAL;
        return -1;
    }
    int err = keep ? 0 : (errno != 0 ? errno : EIO);
    bool good = keep != 0;
    if (fflush(save->fd) != 0 && good) {
        good = false;
        err = errno;
    }
    if (fclose(save->fd) != 0 && good) {
        good = false;
        err = errno;
    }
    if (good) {
        int r = save->exclusive ? rename_no_replace(save->temp, save->target) : rename(save->temp, save->target);
        if (r == 0) {
            free_save(save);
            return 0;
        }
        err = errno;
    }
    unlink(save->temp);
    free_save(save);
    errno = err;
    return -1;
}
