// The list of palette files in the machine directories along the system-file
// search path, with the chip type and display name from their header comments.
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"
#include "video/canvas/palette.h"
#include "video/canvas/palette_internal.h"

namespace {

// Builds the table of palette files that can be offered for choice. One static array is shared by
// all the code here: a build frees the old rows, splits the search path, scans the machine
// directory under each part and appends a row for each new palette file. file_count marks the end
// of the filled rows, and the extra array element stays empty so that a walk over the list finds
// its end. The strings belong to the table, so a new build invalidates pointers taken from an
// earlier one.
palette_file_entry_t file_list[PALETTE_FILE_LIST_MAX + 1];
unsigned int file_count = 0;

bool has_opl_extension(const char *name)
{
    // The length is tested first, as a name under four characters would put the compared pointer
    // before its start.
    size_t len = strlen(name);
    return len >= 4 && util_strcasecmp(name + len - 4, ".opl") == 0;
}

bool already_listed(const char *name)
{
    // Compares names without directory or case, so the directory that comes first in the search
    // path wins: "Blue.opl" found later is dropped when "blue.opl" is listed.
    for (unsigned int i = 0; i < file_count; i++) {
        if (util_strcasecmp(file_list[i].file, name) == 0) {
            return true;
        }
    }
    return false;
}

// Header values "# TYPE:value" and "# NAME:value" (first of each).
struct Header {
    bool has_type = false;
    bool has_name = false;
    std::string type;
    std::string name;
};

void take_value(const char *line, const char *key, bool *has, std::string *value)
{
    // Needs at least seven characters, which read_header checks. In "# TYPE:VICII" the key starts
    // at index 2, the colon is at 6 and the value at 7.
    if (*has || line[0] != '#' || line[1] != ' ' || strncmp(line + 2, key, 4) != 0
        || line[6] != ':') {
        return;
    }
    *has = true;
    *value = std::string(line + 7).substr(0, 47);
}

Header read_header(FILE *f)
{
    Header h;
    char buf[55];
    while (util_get_line(buf, sizeof buf, f) >= 0) {
        // Shorter lines cannot hold a key and colon, and take_value would read past their end.
        if (strlen(buf) < 7) {
            continue;
        }
        take_value(buf, "TYPE", &h.has_type, &h.type);
        take_value(buf, "NAME", &h.has_name, &h.name);
        if (h.has_type && h.has_name) {
            break;
        }
    }
    return h;
}

void add_file(const char *dir, const char *name)
{
    char *path = util_join_paths(dir, name, nullptr);
    FILE *f = util_fopen_regular(path, "r");  // a FIFO would stall the scan
    lib_free(path);
    // An unreadable file gets no row, so the same name in a later directory can still be listed.
    if (f == nullptr) {
        return;
    }
    Header h = read_header(f);
    fclose(f);
    // There is no bounds check here: scan_directory must have found room before the call.
    palette_file_entry_t &row = file_list[file_count++];
    row.type = lib_strdup(h.has_type ? h.type.c_str() : "VICII");
    if (h.has_name) {
        row.name = lib_strdup(h.name.c_str());
    } else {
        // The subtraction cannot go below zero, as the extension was matched before. "blue.opl" is
        // shown as "blue".
        row.name = lib_strdup(std::string(name, strlen(name) - 4).c_str());
    }
    row.file = lib_strdup(name);
}

// Adds the palette files of one machine directory; false once the list is full.
bool scan_directory(const char *dir)
{
    archdep_dir_t *listing = archdep_opendir(dir, ARCHDEP_OPENDIR_ALL_FILES);
    if (listing == nullptr) {
        // A directory that cannot be opened does not end the search; the next one is still tried.
        return true;
    }
    bool room = true;
    // Only files: a directory is never a palette file.
    for (int i = 0; i < archdep_readdir_num_files(listing); i++) {
        const char *name = archdep_readdir_get_file(listing, i);
        if (name == nullptr || !has_opl_extension(name) || already_listed(name)) {
            continue;
        }
        // Tested after the filters, so exactly 60 files give no error; only a further new one
        // does.
        if (file_count >= PALETTE_FILE_LIST_MAX) {
            log_error(palette_log, "too many palette files found (max is %d)\n",
                      PALETTE_FILE_LIST_MAX);
            room = false;
            break;
        }
        add_file(dir, name);
    }
    archdep_closedir(listing);
    return room;
}

}  // namespace

void palette_file_list_free(void)
{
    for (palette_file_entry_t &row : file_list) {
        lib_free(row.type);
        lib_free(row.name);
        lib_free(row.file);
        // Clearing the pointers keeps a second call from freeing the same strings again.
        row = palette_file_entry_t{};
    }
    file_count = 0;
}

palette_file_entry_t *palette_file_list_build(void)
{
    palette_file_list_free();
    const char *search = sysfile_search_path();
    if (search == nullptr || *search == '\0') {
        return file_list;
    }
    char **dirs = util_split_string(search, ":", 0);
    for (char **d = dirs; d != nullptr && *d != nullptr; d++) {
        char *machine_dir = util_join_paths(*d, "C64", nullptr);
        bool room = scan_directory(machine_dir);
        lib_free(machine_dir);
        if (!room) {
            break;
        }
    }
    util_free_split(dirs);
    return file_list;
}
