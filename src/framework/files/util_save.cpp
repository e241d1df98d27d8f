// Atomic saves: a file is written as a temporary beside its target and only
// moved into place once every byte, the flush and the close went well, so
// that a full disk or a file-size limit never leaves a cut or empty file where
// the old one was. Where the file system can, the temporary has no name
// until then (O_TMPFILE), so that a program that ends in any way while it
// writes leaves nothing behind in the folder.
#include "framework/core/util.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "framework/core/lib.h"

namespace {

// Makes something under a fresh ".name.XXXXXX" in the folder of target:
// hidden from the listings that skip dot files, and on the same file
// system, so that the rename cannot copy. `make` (the name) returns 0, or
// -1 with errno set, EEXIST trying the next name. The name is left in temp.
template <class Make>
int with_hidden_name(const std::string &target, std::string &temp, Make make)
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
        if (make(temp) == 0) {
            return 0;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// A named temporary for target, or -1.
int open_temp(const std::string &target, std::string &temp)
{
    int fd = -1;
    with_hidden_name(target, temp, [&fd](const std::string &name) {
        // 0666 lets the umask decide, as for any new file.
        fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return fd >= 0 ? 0 : -1;
    });
    return fd;
}

std::string fd_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file in the folder of target, or -1 where the file system (or
// a missing /proc, through which it gets its name at the end) has none.
int open_unnamed(const std::string &target)
{
#ifdef O_TMPFILE
    size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0 && access(fd_path(fd).c_str(), F_OK) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
#else
    (void)target;
    return -1;
#endif
}

// Gives the unnamed file open as fd the name `to`; EEXIST when it is taken.
int link_unnamed(int fd, const std::string &to)
{
    return linkat(AT_FDCWD, fd_path(fd).c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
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

// Moves the named temporary into place; it is gone either way.
int place_temp(const std::string &temp, const util_save_t *save)
{
    int r = save->exclusive ? rename_no_replace(temp.c_str(), save->target) : rename(temp.c_str(), save->target);
    if (r != 0) {
        int err = errno;
        unlink(temp.c_str());
        errno = err;
    }
    return r;
}

// Names the unnamed file as the target: straight under the target's name
// when it must not replace anything, else under a hidden name that is then
// renamed over the target.
int place_unnamed(int fd, const util_save_t *save)
{
    if (save->exclusive) {
        return link_unnamed(fd, save->target);
    }
    std::string temp;
    if (with_hidden_name(save->target, temp, [fd](const std::string &name) { return link_unnamed(fd, name); })
        != 0) {
        return -1;
    }
    return place_temp(temp, save);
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
    int fd = open_unnamed(target);
    if (fd < 0) {
        fd = open_temp(target, temp);
    }
    FILE *f = fd < 0 ? nullptr : fdopen(fd, "w+b");
    if (f == nullptr) {
        int err = errno;
        if (fd >= 0) {
            close(fd);
            if (!temp.empty()) {
                unlink(temp.c_str());
            }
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
    save->temp = temp.empty() ? nullptr : lib_strdup(temp.c_str());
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
    // An unnamed file is named through a second descriptor after the close,
    // so that a failing close still leaves the old file as it was; it is gone
    // with its last descriptor when it is not named.
    int unnamed = save->temp == nullptr ? dup(fileno(save->fd)) : -1;
    if (save->temp == nullptr && unnamed < 0 && good) {
        good = false;
        err = errno;
    }
    if (fclose(save->fd) != 0 && good) {
        good = false;
        err = errno;
    }
    if (good && (save->temp != nullptr ? place_temp(save->temp, save) : place_unnamed(unnamed, save)) == 0) {
        if (unnamed >= 0) {
            close(unnamed);
        }
        free_save(save);
        return 0;
    }
    err = good ? errno : err;
    if (unnamed >= 0) {
        close(unnamed);
    }
    if (!good && save->temp != nullptr) {
        unlink(save->temp);
    }
    free_save(save);
    errno = err;
    return -1;
}
