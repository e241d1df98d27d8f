// Host layer: the home directory, the XDG user directories of the program,
// the data directory and the default file names derived from them.

#include "framework/host/archdep.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/core/lib.h"
#include "framework/machine/machine.h"
#include "framework/host/archdep_internal.h"

#ifndef OKRA_DATADIR
// Used when the build does not define the installed data directory itself.
#define OKRA_DATADIR "/usr/local/share/okra"
#endif
#ifndef OKRA_SOURCE_DATADIR
// Without a separate source directory both names are the same path, and the fallback in
// archdep_get_okra_datadir has no effect.
#define OKRA_SOURCE_DATADIR OKRA_DATADIR
#endif

namespace {

// A path computed on first use and kept until archdep_shutdown().
struct CachedPath {
    std::string value;
    // A flag of its own marks the value as computed, because an empty string can be a real result,
    // as when HOME is set but empty.
    bool valid = false;
};

CachedPath home_cache;
CachedPath user_cache_cache;
CachedPath user_config_cache;
CachedPath user_state_cache;
CachedPath sysfile_pathlist_cache;

// "path/part", exactly one "/" between the two.
std::string join(const std::string &path, const char *part)
{
    // An empty path gets the slash too, so join("", "x") is "/x".
    if (!path.empty() && path.back() == '/') {
        return path + part;
    }
    return path + "/" + part;
}

// The variable when it is set and not empty, else HOME joined with the parts.
char *xdg_dir(const char *variable, const char *part1, const char *part2)
{
    // An empty variable counts as unset. A set one is taken as it stands, without a check that it
    // is absolute or exists.
    const char *value = getenv(variable);
    if (value != nullptr && *value != '\0') {
        return lib_strdup(value);
    }
    // With the home directory "/home/u", the parts ".local" and "state" give
    // "/home/u/.local/state".
    std::string dir = join(archdep_home_path(), part1);
    if (part2 != nullptr) {
        dir = join(dir, part2);
    }
    return lib_strdup(dir.c_str());
}

// xdg_home runs on the first call only, so later changes to the environment go unnoticed. The
// returned pointer refers to the cache's own string and ends with archdep_paths_shutdown().
const char *cached_user_dir(CachedPath &cache, char *(*xdg_home)(void))
{
    if (!cache.valid) {
        char *base = xdg_home();
        cache.value = join(base, "okra");
        lib_free(base);
        cache.valid = true;
    }
    return cache.value.c_str();
}

char *new_string(const std::string &s)
{
    return lib_strdup(s.c_str());
}

bool is_directory(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const char *archdep_home_path(void)
{
    if (!home_cache.valid) {
        // HOME wins whenever it is set, even to an empty string. The password entry of the real
        // user id comes next, and "." when there is none.
        const char *home = getenv("HOME");
        if (home == nullptr) {
            struct passwd *pwd = getpwuid(getuid());
            home = (pwd != nullptr && pwd->pw_dir != nullptr) ? pwd->pw_dir : ".";
        }
        // The copy matters: the storage behind getenv and getpwuid may be overwritten by later
        // calls.
        home_cache.value = home;
        home_cache.valid = true;
    }
    return home_cache.value.c_str();
}

char *archdep_xdg_cache_home(void)
{
    return xdg_dir("XDG_CACHE_HOME", ".cache", nullptr);
}

char *archdep_xdg_config_home(void)
{
    return xdg_dir("XDG_CONFIG_HOME", ".config", nullptr);
}

char *archdep_xdg_data_home(void)
{
    return xdg_dir("XDG_DATA_HOME", ".local", "share");
}

char *archdep_xdg_state_home(void)
{
    return xdg_dir("XDG_STATE_HOME", ".local", "state");
}

const char *archdep_user_cache_path(void)
{
    return cached_user_dir(user_cache_cache, archdep_xdg_cache_home);
}

const char *archdep_user_config_path(void)
{
    return cached_user_dir(user_config_cache, archdep_xdg_config_home);
}

const char *archdep_user_state_path(void)
{
    return cached_user_dir(user_state_cache, archdep_xdg_state_home);
}

char *archdep_get_okra_datadir(void)
{
    // Running from the build tree, before an install: use the repository's data.
    if (!is_directory(OKRA_DATADIR) && is_directory(OKRA_SOURCE_DATADIR)) {
        // Reached only when the installed directory is missing and the source one exists. If
        // neither exists, the installed path is still returned, so the result is not proof of a
        // directory.
        return lib_strdup(OKRA_SOURCE_DATADIR);
    }
    return lib_strdup(OKRA_DATADIR);
}

const char *archdep_default_sysfile_pathlist(void)
{
    if (!sysfile_pathlist_cache.valid) {
        char *data_home = archdep_xdg_data_home();
        char *datadir = archdep_get_okra_datadir();
        // The user's own data directory comes first, then the program's, then the installed data.
        // With HOME "/home/u" and XDG_DATA_HOME unset, the list starts with
        // "/home/u/.local/share/okra:".
        sysfile_pathlist_cache.value =
            join(data_home, "okra") + ":" + archdep_program_dir() + ":" + datadir;
        lib_free(data_home);
        lib_free(datadir);
        sysfile_pathlist_cache.valid = true;
    }
    return sysfile_pathlist_cache.value.c_str();
}

char *archdep_home_resource_file_name(void)
{
    return new_string(join(archdep_home_path(), ".okrarc"));
}

char *archdep_default_resource_file_name(void)
{
    return new_string(join(archdep_user_config_path(), "okrarc"));
}

char *archdep_default_logfile(void)
{
    return new_string(join(archdep_user_state_path(), "okra.log"));
}

char *archdep_default_fliplist_file_name(void)
{
    // Built anew on each call, so the name follows what machine_get_name() returns at that moment;
    // only the directory is cached.
    std::string leaf = std::string("fliplist-") + machine_get_name() + ".ofl";
    return new_string(join(archdep_user_config_path(), leaf.c_str()));
}

char *archdep_default_autostart_disk_image_file_name(void)
{
    std::string leaf = std::string("autostart-") + machine_get_name() + ".d64";
    return new_string(join(archdep_user_cache_path(), leaf.c_str()));
}

// Releases the cached user paths (the program path is released by its own file).
void archdep_paths_shutdown(void)
{
    // The list must name every CachedPath above, or a new one would keep its value past shutdown.
    // Pointers handed out earlier become invalid here.
    for (CachedPath *c : {&home_cache, &user_cache_cache, &user_config_cache,
                          &user_state_cache, &sysfile_pathlist_cache}) {
        c->value.clear();
        c->value.shrink_to_fit();
        // Clearing the flag makes a later call compute the path again instead of returning the
        // emptied string.
        c->valid = false;
    }
}
