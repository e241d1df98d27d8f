// System files: the "Directory" search path, opening files along it and
// loading ROM images with their size rules.

#include "framework/files/sysfile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/core/util.h"

namespace {

// Keeps the search path for data files as module state and opens or loads files along it.
// set_directory turns the text of the setting into expanded_path, which sysfile_open hands to
// findpath_locate before it opens the file found. sysfile_load builds on that, with a second try
// in the working directory, and places the image in the caller's buffer. Until set_directory has
// run, expanded_path is NULL and a name without a slash is not found.
log_t sysfile_log = LOG_DEFAULT;
bool log_opened = false;

char *default_path = nullptr;   // what "$$" stands for
char *directory = nullptr;      // "Directory" as set
char *expanded_path = nullptr;  // absolute directories joined by ":"

const char *default_pathlist(void)
{
    if (default_path == nullptr) {
        default_path = lib_strdup(archdep_default_sysfile_pathlist());
    }
    return default_path;
}

// "$$" stands for the default list; relative entries (also empty ones) are
// taken below the working directory as it is now.
int set_directory(const char *value, void *param)
{
    util_string_set(&directory, value != nullptr ? value : "");
    lib_free(expanded_path);
    expanded_path = nullptr;

    // With a default list of "/d" and a working directory of "/home", the value "$$:/roms:lib"
    // becomes "/d:/roms:/home/lib". The substitution comes before the split because the default
    // list may itself hold several entries.
    char *substituted = util_subst(directory, "$$", default_pathlist());
    char *cwd = archdep_current_dir();
    std::string result;
    const char *part = substituted;
    for (;;) {
        const char *end = strchr(part, ':');
        std::string piece = end != nullptr ? std::string(part, static_cast<size_t>(end - part))
                                           : std::string(part);
        if (part != substituted) {
            result += ':';
        }
        if (piece.empty() || piece[0] != '/') {
            result += std::string(cwd != nullptr ? cwd : "") + "/" + piece;
        } else {
            result += piece;
        }
        if (end == nullptr) {
            break;
        }
        part = end + 1;
    }
    lib_free(cwd);
    lib_free(substituted);
    expanded_path = lib_strdup(result.c_str());
    return 0;
}

// The open ROM file: the name along the path, else relative to the working directory.
FILE *open_rom(const char *name, const char *subpath, char **complete)
{
    FILE *fp = sysfile_open(name, subpath, complete, "rb");
    if (fp == nullptr) {
        // The "./" puts a slash into the name, so findpath_locate ignores the search path and
        // subpath and resolves the name below the working directory.
        std::string local = std::string("./") + name;
        fp = sysfile_open(local.c_str(), subpath, complete, "rb");
    }
    return fp;
}

int load_open_rom(FILE *fp, const char *path, uint8_t *dest, int minsize, int maxsize)
{
    int64_t size = archdep_file_size(fp);
    if (size < 0) {
        log_message(sysfile_log, "Failed to determine size of '%s'.", path);
        return -1;
    }
    // The sign of minsize only chooses where a short file goes; its magnitude is the required
    // length. Widening to long long keeps the magnitude of the smallest int in range.
    long long min_magnitude = llabs(static_cast<long long>(minsize));
    if (size < min_magnitude) {
        log_error(sysfile_log, "ROM %s: short file.", path);
        return -1;
    }
    if (size == static_cast<int64_t>(maxsize) + 2) {
        log_warning(sysfile_log,
                    "ROM `%s': two bytes too large - removing assumed start address.", path);
        // Reading the two bytes moves the stream, so the fread below starts at the data. With a
        // maxsize of 8192 this applies to a file of 8194 bytes, while one of 8193 bytes loses its
        // last byte instead.
        uint8_t address[2];
        if (fread(address, 1, 2, fp) != 2) {
            return -1;
        }
        size = maxsize;
    }
    size_t count;
    uint8_t *to = dest;
    if (minsize < 0 || size >= maxsize) {
        if (size > maxsize) {
            log_warning(sysfile_log, "ROM `%s': long file (%zu), discarding end (%zu bytes).",
                        path, static_cast<size_t>(size), static_cast<size_t>(size - maxsize));
            size = maxsize;
        }
        count = static_cast<size_t>(size);
    } else {
        count = static_cast<size_t>(size);
        // With a maxsize of 8192, a file of 4096 bytes lands at dest + 4096, and the bytes below
        // it are left as they were.
        to = dest + (maxsize - size);  // short ROMs sit at the top of their slot
    }
    size_t got = fread(to, 1, count, fp);
    // A read that ends early is accepted as long as it covers the minimum.
    if (static_cast<long long>(got) < min_magnitude) {
        return -1;
    }
    return static_cast<int>(got);
}

}  // namespace

int sysfile_init(const char *emu_id)
{
    if (!log_opened) {
        sysfile_log = log_open("Sysfile");
        log_opened = true;
    }
    default_pathlist();
    // This replaces any earlier value of "Directory", so a different path has to be set after this
    // call.
    set_directory("$$", nullptr);
    return 0;
}

const char *sysfile_get_path(void)
{
    // The pointer is valid until "Directory" is set again or sysfile_shutdown runs, as both free
    // the string.
    return expanded_path;
}

const char *sysfile_search_path(void)
{
    return expanded_path;
}

int sysfile_resources_init(void)
{
    static const resource_string_t resources[] = {
        { "Directory", "$$", RES_SHARING_LOCAL, nullptr, &directory, set_directory, nullptr },
        RESOURCE_STRING_LIST_END,
    };
    return resources_register_string(resources);
}

int sysfile_cmdline_options_init(void)
{
    static const cmdline_option_t options[] = {
        { "-directory", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "Directory",
          nullptr, "<Path>", "Define search path to locate system files", nullptr },
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}

void sysfile_shutdown(void)
{
    // The string in directory stays until sysfile_resources_shutdown, since the resource table
    // refers to that variable.
    lib_free(default_path);
    default_path = nullptr;
    lib_free(expanded_path);
    expanded_path = nullptr;
}

void sysfile_resources_shutdown(void)
{
    lib_free(directory);
    directory = nullptr;
}

FILE *sysfile_open(const char *name, const char *subpath, char **complete_path_return,
                   const char *open_mode)
{
    if (name == nullptr || *name == '\0') {
        log_error(sysfile_log, "Missing name for system file.");
        return nullptr;
    }
    // Read access is asked for whatever open_mode says. A name without a slash must therefore
    // already exist and be readable somewhere along the path, even when it is opened for writing.
    char *path = findpath_locate(name, expanded_path, subpath, ARCHDEP_R_OK);
    if (path == nullptr) {
        return nullptr;
    }
    unsigned int isdir = 0;
    if (archdep_stat(path, nullptr, &isdir) == 0 && isdir) {
        log_error(sysfile_log, "'%s' is a directory, not a file.", path);
        lib_free(path);
        return nullptr;
    }
    // Read through regular files only: a FIFO or a device would block or
    // never end.
    bool reading = strchr(open_mode, 'w') == nullptr && strchr(open_mode, 'a') == nullptr
                   && strchr(open_mode, '+') == nullptr;
    FILE *fp = reading ? util_fopen_regular(path, open_mode) : fopen(path, open_mode);
    // EINVAL is how util_fopen_regular reports a FIFO, a device or the like.
    if (fp == nullptr && reading && errno == EINVAL) {
        log_error(sysfile_log, "'%s' is not a regular file.", path);
    }
    if (fp != nullptr && complete_path_return != nullptr) {
        *complete_path_return = path;
    } else {
        lib_free(path);
    }
    return fp;
}

int sysfile_locate(const char *name, const char *subpath, char **complete_path_return)
{
    char *path = nullptr;
    // Opening is the test itself, so directories and special files are refused by the same rules
    // as in sysfile_open. On failure the caller's pointer is left unchanged.
    FILE *fp = sysfile_open(name, subpath, &path, "r");
    if (fp == nullptr) {
        return -1;
    }
    fclose(fp);
    if (complete_path_return != nullptr) {
        *complete_path_return = path;
    } else {
        lib_free(path);
    }
    return 0;
}

int sysfile_load(const char *name, const char *subpath, uint8_t *dest, int minsize, int maxsize)
{
    char *path = nullptr;
    FILE *fp = open_rom(name, subpath, &path);
    if (fp == nullptr) {
        return -1;
    }
    log_message(sysfile_log, "Loading `%s'.", path);
    int result = load_open_rom(fp, path, dest, minsize, maxsize);
    fclose(fp);
    lib_free(path);
    return result;
}
