// Host layer: files, paths and the working directory.

#include "framework/host/archdep.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/core/log.h"

namespace {

// A new copy of name with a backslash in front of every "[".
char *escape_brackets(const char *name)
{
    // For example "a[1].prg" becomes "a\[1].prg"; closing brackets and existing backslashes are
    // copied unchanged.
    std::string out;
    for (const char *p = name; *p != '\0'; p++) {
        if (*p == '[') {
            out += '\\';
        }
        out += *p;
    }
    return lib_strdup(out.c_str());
}

}  // namespace

int archdep_access(const char *pathname, int mode)
{
    int host_mode = 0;
    if (mode & ARCHDEP_R_OK) {
        host_mode |= R_OK;
    }
    if (mode & ARCHDEP_W_OK) {
        host_mode |= W_OK;
    }
    if (mode & ARCHDEP_X_OK) {
        host_mode |= X_OK;
    }
    // None of the three bits was set, so only existence is asked for.
    if (host_mode == 0) {
        host_mode = F_OK;
    }
    return access(pathname, host_mode) == 0 ? 0 : -1;
}

int archdep_file_exists(const char *path)
{
    // stat follows symbolic links, so a link whose target is gone counts as not existing.
    struct stat st;
    return (path != nullptr && stat(path, &st) == 0) ? 1 : 0;
}

int archdep_stat(const char *filename, size_t *len, unsigned int *isdir)
{
    struct stat st;
    // Both receivers are filled on failure too, so a caller that ignores the result still reads
    // defined values.
    if (filename == nullptr || stat(filename, &st) != 0) {
        if (len != nullptr) {
            *len = static_cast<size_t>(-1);
        }
        if (isdir != nullptr) {
            *isdir = 0;
        }
        return -1;
    }
    if (len != nullptr) {
        *len = static_cast<size_t>(st.st_size);
    }
    if (isdir != nullptr) {
        *isdir = S_ISDIR(st.st_mode) ? 1 : 0;
    }
    return 0;
}

int64_t archdep_file_size(FILE *stream)
{
    // A stream that cannot seek, such as a pipe, fails here and gives -1 before anything has
    // moved.
    off_t old = ftello(stream);
    if (old < 0 || fseeko(stream, 0, SEEK_END) != 0) {
        return -1;
    }
    off_t size = ftello(stream);
    // The old position is restored before size is judged, so a failed ftello at the end still
    // leaves the stream where the caller had it.
    if (fseeko(stream, old, SEEK_SET) != 0 || size < 0) {
        return -1;
    }
    return static_cast<int64_t>(size);
}

int archdep_fseeko(FILE *stream, int64_t offset, int whence)
{
    return fseeko(stream, static_cast<off_t>(offset), whence);
}

int64_t archdep_ftello(FILE *stream)
{
    return static_cast<int64_t>(ftello(stream));
}

int archdep_remove(const char *path)
{
    return remove(path) == 0 ? 0 : -1;
}

int archdep_rename(const char *oldpath, const char *newpath)
{
    return rename(oldpath, newpath) == 0 ? 0 : -1;
}

int archdep_mkdir(const char *pathname, int mode)
{
    // Only the low 16 bits of mode are passed on, and the process umask then clears permission
    // bits from what is left.
    return mkdir(pathname, static_cast<mode_t>(mode & 0xffff)) == 0 ? 0 : -1;
}

int archdep_rmdir(const char *pathname)
{
    return rmdir(pathname) == 0 ? 0 : -1;
}

namespace {

// Another process (a second okra sharing the home) may create the
// directory between the check and the mkdir.
bool made_meanwhile(const std::string &path)
{
    // errno is tested first because the stat call may overwrite the value left by mkdir. Something
    // other than a directory under that name still counts as a failure.
    unsigned int isdir = 0;
    return errno == EEXIST && archdep_stat(path.c_str(), nullptr, &isdir) == 0 && isdir;
}

}  // namespace

// Walks the path from left to right, growing built by one component at a time and creating it when
// it is missing. "/a//b/" gives "/a" and then "/a/b". Directories made before a failure are left
// in place.
int archdep_mkdir_recursive(const char *pathname, int mode)
{
    static const char *func = "archdep_mkdir_recursive";
    if (pathname == nullptr || *pathname == '\0') {
        log_error(LOG_DEFAULT, "%s(): pathname is NULL or empty.", func);
        return -1;
    }
    std::string path(pathname, strnlen(pathname, 1023));
    // An absolute path starts from the root; a relative one starts empty, so its first component
    // is created in the working directory.
    std::string built = path[0] == '/' ? "/" : "";
    size_t pos = 0;
    while (pos < path.size()) {
        size_t slash = path.find('/', pos);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        // A leading, doubled or trailing slash yields an empty component, which is skipped.
        if (slash > pos) {
            if (!built.empty() && built.back() != '/') {
                built += '/';
            }
            built.append(path, pos, slash - pos);
            if (archdep_file_exists(built.c_str())) {
                // An existing component must be a directory (or a link to one), since nothing
                // could be created below a plain file.
                unsigned int isdir = 0;
                if (archdep_stat(built.c_str(), nullptr, &isdir) != 0) {
                    log_error(LOG_DEFAULT, "%s(): archdep_stat(%s) failed: %d (%s).",
                              func, built.c_str(), errno, strerror(errno));
                    return -1;
                }
                if (!isdir) {
                    log_error(LOG_DEFAULT, "%s(): path %s exists but is not a directory.",
                              func, built.c_str());
                    return -1;
                }
            } else if (archdep_mkdir(built.c_str(), mode) != 0 && !made_meanwhile(built)) {
                log_error(LOG_DEFAULT, "%s(): failed to create directory %s: %d (%s).",
                          func, built.c_str(), errno, strerror(errno));
                return -1;
            }
        }
        // After the last component slash equals the path size, so pos lands one past it and ends
        // the loop.
        pos = slash + 1;
    }
    return 0;
}

char *archdep_realpath(const char *pathname, char *resolved_path)
{
    return realpath(pathname, resolved_path);
}

bool archdep_real_path_equal(const char *path1, const char *path2)
{
    char real1[PATH_MAX];
    char real2[PATH_MAX];
    // Both paths must resolve, so a file that does not exist is not equal even to itself. Links
    // and ".." are resolved first, which lets two different spellings of one file match.
    if (realpath(path1, real1) == nullptr || realpath(path2, real2) == nullptr) {
        return false;
    }
    if (strlen(real1) >= 1024 || strlen(real2) >= 1024) {
        return false;
    }
    return strcmp(real1, real2) == 0;
}

int archdep_expand_path(char **return_path, const char *orig_name)
{
    if (orig_name == nullptr) {
        *return_path = nullptr;
        return -1;
    }
    // Only "~/" is expanded: with the home directory "/home/u", "~/x" becomes "/home/u/x", the
    // slash coming from the original name. A lone "~" or "~name/x" is handled as a relative path.
    if (orig_name[0] == '~' && orig_name[1] == '/') {
        std::string out = std::string(archdep_home_path()) + (orig_name + 1);
        *return_path = lib_strdup(out.c_str());
        return 0;
    }
    if (orig_name[0] == '/') {
        *return_path = lib_strdup(orig_name);
        return 0;
    }
    char cwd[1024];
    // A working directory that does not fit into 1024 bytes with its terminator fails here as
    // well.
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        *return_path = nullptr;
        return -1;
    }
    // The parts are only joined, not normalised: "../x" in "/a/b" gives "/a/b/../x". The file need
    // not exist.
    std::string out = std::string(cwd) + "/" + orig_name;
    *return_path = lib_strdup(out.c_str());
    return 0;
}

bool archdep_path_is_relative(const char *path)
{
    return path == nullptr || *path != '/';
}

char *archdep_make_backup_filename(const char *fname)
{
    return lib_msprintf("%s~", fname);
}

char *archdep_filename_parameter(const char *name)
{
    return lib_strdup(name);
}

char *archdep_quote_parameter(const char *name)
{
    return escape_brackets(name);
}

char *archdep_quote_unzip(const char *name)
{
    return escape_brackets(name);
}

char *archdep_current_dir(void)
{
    // Static, so a size that once proved large enough is where later calls start.
    static size_t size = 256;
    std::vector<char> buf;
    for (;;) {
        buf.resize(size);
        if (getcwd(buf.data(), size) != nullptr) {
            return lib_strdup(buf.data());
        }
        // ERANGE means the buffer was too small, so the loop tries again with twice the size (256,
        // 512, 1024). Other errors, such as a deleted working directory, would not go away with
        // more room.
        if (errno != ERANGE) {
            return nullptr;
        }
        size *= 2;
    }
}

char *archdep_getcwd(char *buf, size_t size)
{
    return getcwd(buf, size);
}

int archdep_chdir(const char *path)
{
    return chdir(path);
}
