// ROM sets: the settings that choose ROM images, one set per ".ors" file or
// many named sets in one ".ora" archive that is kept in memory. Applying a
// set puts the directory of its file in front of the "Directory" search path
// for as long as its settings are being applied, so that ROM images lying
// beside the file are found.
#include "framework/settings/romset.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/settings/romset_internal.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"

namespace {

// Reads, keeps and writes named groups of "name=value" settings. A set file is applied to the
// settings item by item as it is read, whereas an archive is first parsed into memory and reaches
// the settings only when one of its sets is selected. Both routes hold a DirectoryPrefix while
// they apply settings, so the search path is changed and put back around them. The archive
// functions share the list of sets and the directory of the archive file. Saving builds the whole
// text first and passes it to one atomic file writer.
struct romset_entry_t {
    std::string name;
    std::vector<std::string> items;
};

log_t romset_log = LOG_DEFAULT;
// Names stay unique, because parsing and creating reuse the entry that already has the name.
// Deleting a set moves the later ones down, so an index is good only until then.
std::vector<romset_entry_t> archive;
// Directory of the archive file last opened by romset_archive_load. While it is empty,
// DirectoryPrefix falls back to the working directory.
std::string archive_dir;

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using file_ptr = std::unique_ptr<FILE, FileCloser>;

// The split result is a separate allocation, so it is copied and released here; a null directory
// becomes an empty string.
std::string dir_of(const char *path)
{
    char *dir = nullptr;
    util_fname_split(path, &dir, nullptr);
    std::string out = dir != nullptr ? dir : "";
    lib_free(dir);
    return out;
}

// Puts dir in front of "Directory" until destroyed.
class DirectoryPrefix {
public:
    // When "Directory" cannot be read, active_ stays false and dir_ stays empty, and the
    // destructor then changes nothing.
    explicit DirectoryPrefix(const std::string &dir)
    {
        const char *old = nullptr;
        if (resources_get_string("Directory", &old) < 0) {
            return;
        }
        active_ = true;
        // Copied because setting "Directory" below may replace the string that old points to.
        old_ = old != nullptr ? old : "";
        dir_ = dir;
        std::string front = dir;
        if (front.empty()) {
            char cwd[4096];
            front = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
        }
        // With dir "/sets" and an old path "/roms" the search path becomes "/sets:/roms", so the
        // set's own directory is searched first.
        resources_set_string("Directory", (front + ":" + old_).c_str());
    }
    // ROM names are resolved while the prefix is still in the search path; only then is the old
    // path put back.
    ~DirectoryPrefix()
    {
        resolve_rom_names();
        if (active_) {
            resources_set_string("Directory", old_.c_str());
        }
    }
    // A copy would put the old path back a second time, possibly over a newer value.
    DirectoryPrefix(const DirectoryPrefix &) = delete;
    DirectoryPrefix &operator=(const DirectoryPrefix &) = delete;

private:
    // The machine may load its ROM images only after the prefix is gone (at
    // start-up the options are parsed before the ROMs are loaded): a ROM name
    // that lies in the set's directory becomes the full path of that file.
    void resolve_rom_names() const
    {
        // With an empty directory the paths built below would start at the root, as in
        // "/C64/name".
        if (dir_.empty()) {
            return;
        }
        for (const char **p = machine_romset_resources(); p != nullptr && *p != nullptr; ++p) {
            const char *value = nullptr;
            // A name with a slash already says where its file is, and an empty one selects no file
            // to look for.
            if (resources_get_string(*p, &value) < 0 || value == nullptr || value[0] == '\0'
                || strchr(value, '/') != nullptr) {
                continue;
            }
            // For dir_ "/sets" and the value "kernal" this tries "/sets/C64/kernal",
            // "/sets/DRIVES/kernal" and "/sets/kernal", and the first existing file wins.
            for (const char *sub : {"C64/", "DRIVES/", ""}) {
                std::string path = dir_ + "/" + sub + value;
                if (util_file_exists(path.c_str())) {
                    // Setting the name may replace the string behind value; the loop ends here and
                    // does not use it again.
                    resources_set_string(*p, path.c_str());
                    break;
                }
            }
        }
    }

    bool active_ = false;
    std::string old_;
    std::string dir_;
};

// The result points into the archive vector, so adding or erasing a set makes it invalid. Names
// are compared exactly, including case.
romset_entry_t *find_set(const char *name)
{
    for (romset_entry_t &e : archive) {
        if (e.name == name) {
            return &e;
        }
    }
    return nullptr;
}

// The text after leading blanks and tabs.
std::string skip_blanks(const std::string &line)
{
    size_t i = line.find_first_not_of(" \t");
    return i == std::string::npos ? std::string() : line.substr(i);
}

// Produces the form that romset_archive_parse reads: the name, "{", one tabbed line for each item,
// and "}". The parser strips the tab again.
std::string set_text(const romset_entry_t &e)
{
    std::string text = e.name + "\n{\n";
    for (const std::string &item : e.items) {
        text += "\t" + item + "\n";
    }
    return text + "}\n";
}

int cmdline_file(const char *param, void *extra)
{
    (void)extra;
    return romset_file_load(param);
}

int cmdline_archive(const char *param, void *extra)
{
    (void)extra;
    return romset_archive_load(param, 0);
}

int cmdline_select(const char *param, void *extra)
{
    (void)extra;
    return romset_archive_item_select(param);
}

// Selecting looks only at the sets in memory, so -romsetarchiveselect fails unless its set has
// been loaded or created before.
const cmdline_option_t cmdline_options[] = {
    {"-romsetfile", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, cmdline_file, nullptr, nullptr,
     nullptr, "<File>", "load the given romset file", nullptr},
    {"-romsetarchive", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, cmdline_archive, nullptr,
     nullptr, nullptr, "<File>", "load the given romset archive", nullptr},
    {"-romsetarchiveselect", CMDLINE_CALL_HANDLER, CMDLINE_NEEDS_PARAM, cmdline_select, nullptr,
     nullptr, nullptr, "<Name>", "select the given romset from the archive", nullptr},
    CMDLINE_LIST_END,
};

}  // namespace

bool romset_read_line(FILE *f, std::string &line)
{
    line.clear();
    int c;
    // Tells an empty line, which is a result, from the end of the file. A last line without a line
    // feed still counts as a line.
    bool any = false;
    while ((c = fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        line.push_back((char)c);
    }
    if (!any) {
        return false;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

int romset_write_file_atomic(const char *filename, const std::string &text)
{
    char *target = util_save_target(filename);
    if (target == nullptr) {
        return -1;
    }
    std::string file = target;
    lib_free(target);
    // The temporary file lies in the target's directory because rename cannot move a file to
    // another file system.
    std::string tmp = file + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    if (fd < 0) {
        return -1;
    }
    // The umask can only be read by setting it, so it is put back at once. mkstemp makes the file
    // private to its owner; with a mask of 022 the fchmod below gives it mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = true;
    size_t done = 0;
    // write may take only part of the text, so the loop goes on from done. An interrupted call is
    // repeated, and any other call that writes nothing ends the loop as a failure.
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        done += n > 0 ? (size_t)n : 0;
    }
    // Each call stands before "&& ok" so that it runs even after an earlier failure; otherwise the
    // descriptor would stay open.
    ok = fchmod(fd, 0666 & ~mask) == 0 && ok;
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    // The old file is untouched until the rename, so a failure costs only the temporary file.
    if (!ok || rename(tmp.c_str(), file.c_str()) != 0) {
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int romset_archive_parse(FILE *f, std::string *first_name)
{
    std::string line;
    int lineno = 0;
    while (romset_read_line(f, line)) {
        ++lineno;
        std::string text = skip_blanks(line);
        // Blank lines and "#" lines are skipped only between sets. Inside the braces each line up
        // to the closing one is stored as an item.
        if (text.empty() || text[0] == '#') {
            continue;
        }
        romset_entry_t set;
        set.name = text;
        // The brace must start the very next line after the name. The comma expression counts that
        // line only if it could be read.
        if (!romset_read_line(f, line) || (++lineno, skip_blanks(line).rfind('{', 0) != 0)) {
            log_warning(romset_log, "Parse error at line %d", lineno);
            return -1;
        }
        bool closed = false;
        while (romset_read_line(f, line)) {
            ++lineno;
            text = skip_blanks(line);
            if (!text.empty() && text[0] == '}') {
                closed = true;
                break;
            }
            set.items.push_back(text);
        }
        if (!closed) {
            log_warning(romset_log, "Parse error at line %d", lineno);
            return -1;
        }
        // Filled only while empty, so the caller has to pass in an empty string to get the first
        // name.
        if (first_name != nullptr && first_name->empty()) {
            *first_name = set.name;
        }
        // A set whose name is already known replaces the old items as a whole and keeps its place
        // in the list. Nothing is stored before the closing brace has been seen.
        romset_entry_t *old = find_set(set.name.c_str());
        if (old != nullptr) {
            old->items = std::move(set.items);
        } else {
            archive.push_back(std::move(set));
        }
    }
    return 0;
}

int romset_resources_init(void)
{
    romset_log = log_open("Romset");
    return 0;
}

int romset_cmdline_options_init(void)
{
    return cmdline_register_options(cmdline_options);
}

void romset_init(void)
{
    machine_romset_init();
}

void romset_shutdown(void)
{
    romset_archive_clear();
}

int romset_file_load(const char *filename)
{
    if (filename == nullptr) {
        log_error(romset_log, "ROM set filename is NULL!");
        return -1;
    }
    char *complete = nullptr;
    file_ptr f(sysfile_open(filename, "C64", &complete, "r"));
    if (!f) {
        log_warning(romset_log, "Could not open file '%s' for reading (%s)!", filename,
                    strerror(errno));
        return -1;
    }
    // The directory comes from the path where the file was found, not from the name given, since
    // sysfile_open may find it elsewhere.
    std::string path = complete != nullptr ? complete : filename;
    lib_free(complete);
    log_message(romset_log, "Loading ROM set from file '%s'", filename);
    // An error is only remembered: the remaining items are still applied, so settings can have
    // changed even when the result is -1.
    int err = 0;
    {
        DirectoryPrefix prefix(dir_of(path.c_str()));
        for (int line = 0;; ++line) {
            int r = resources_read_item_from_file(f.get());
            if (r == RESERR_UNKNOWN_RESOURCE) {
                log_warning(romset_log, "%s: Unknown resource specification at line %d.",
                            filename, line);
                err = 1;
            } else if (r < 0) {
                log_error(romset_log, "%s: Invalid resource specification at line %d.",
                          filename, line);
                err = 1;
            } else if (r == 0) {
                break;
            }
        }
    }
    return err ? -1 : 0;
}

int romset_file_save(const char *filename, const char **resource_list)
{
    if (filename == nullptr || resource_list == nullptr) {
        return -1;
    }
    char *name = util_add_extension_const(filename, "ors");
    std::string file = name;
    lib_free(name);
    log_message(romset_log, "Saving ROM set to file '%s'", file.c_str());
    char *text = romset_file_list(resource_list);
    std::string body = text;
    lib_free(text);
    if (romset_write_file_atomic(file.c_str(), body) < 0) {
        log_warning(romset_log, "Could not open file '%s' for writing (%s)!", file.c_str(),
                    strerror(errno));
        return -1;
    }
    return 0;
}

// The caller frees the result with lib_free. Names for which no line can be written are left out,
// and a null list gives an empty string.
char *romset_file_list(const char **resource_list)
{
    std::string text;
    for (const char **p = resource_list; p != nullptr && *p != nullptr; ++p) {
        char *line = resources_write_item_by_name(*p, "\n");
        if (line != nullptr) {
            text += line;
            lib_free(line);
        }
    }
    return lib_strdup(text.c_str());
}

// Adds to the sets already in memory instead of clearing them first.
int romset_archive_load(const char *filename, int autostart)
{
    if (filename == nullptr) {
        return -1;
    }
    file_ptr f(util_fopen_regular(filename, "r"));
    if (!f) {
        log_warning(romset_log, "Could not open file '%s' for reading!", filename);
        return -1;
    }
    log_message(romset_log, "Loading ROM set archive from file '%s'", filename);
    // Must be set before the autostart below, because romset_archive_item_select searches this
    // directory.
    archive_dir = dir_of(filename);
    std::string first;
    int result = romset_archive_parse(f.get(), &first);
    // Selects the first set of this file, not of the whole archive, and does so even if a later
    // set failed to parse.
    if (autostart && !first.empty()) {
        romset_archive_item_select(first.c_str());
    }
    return result;
}

int romset_archive_save(const char *filename)
{
    if (filename == nullptr) {
        return -1;
    }
    char *name = util_add_extension_const(filename, "ora");
    std::string file = name;
    lib_free(name);
    log_message(romset_log, "Saving ROM set archive to file '%s'", file.c_str());
    char *text = romset_archive_get_text();
    std::string body = text;
    lib_free(text);
    if (romset_write_file_atomic(file.c_str(), body) < 0) {
        log_warning(romset_log, "Could not open file '%s' for writing!", file.c_str());
        return -1;
    }
    return 0;
}

char *romset_archive_get_text(void)
{
    std::string text;
    for (const romset_entry_t &e : archive) {
        text += set_text(e);
    }
    return lib_strdup(text.c_str());
}

int romset_archive_item_select(const char *romset_name)
{
    const romset_entry_t *set = romset_name != nullptr ? find_set(romset_name) : nullptr;
    if (set == nullptr) {
        return -1;
    }
    const std::vector<std::string> items = set->items;  // a setter may edit the archive
    DirectoryPrefix prefix(archive_dir);
    for (const std::string &item : items) {
        // Splits at the first "=", so NAME="a=b" gives the name NAME and the value a=b, with the
        // quotes dropped. Items without "=", such as blank lines, are passed over.
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        std::string name = item.substr(0, eq);
        std::string value;
        for (char c : item.substr(eq + 1)) {
            if (c != '"') {
                value.push_back(c);
            }
        }
        // The registered type decides how the text is applied; a name with neither type is
        // ignored. Setter results do not affect the return value.
        int type = resources_query_type(name.c_str());
        if (type == RES_STRING) {
            resources_set_string(name.c_str(), value.c_str());
        } else if (type == RES_INTEGER) {
            resources_set_int(name.c_str(), atoi(value.c_str()));
        }
    }
    return 0;
}

// Records the current values of the listed settings. An existing set is overwritten in place, and
// a null list leaves it empty.
void romset_archive_item_create(const char *romset_name, const char **resource_list)
{
    if (romset_name == nullptr) {
        return;
    }
    romset_entry_t *set = find_set(romset_name);
    if (set == nullptr) {
        archive.push_back(romset_entry_t{romset_name, {}});
        // Taken after the insertion, which may move the entries.
        set = &archive.back();
    }
    set->items.clear();
    for (const char **p = resource_list; p != nullptr && *p != nullptr; ++p) {
        // No delimiter is asked for, because set_text ends each item line itself.
        char *line = resources_write_item_by_name(*p, "");
        if (line != nullptr) {
            set->items.emplace_back(line);
            lib_free(line);
        }
    }
}

// Writes a single set in archive form. The filename is used as given, without an added extension.
int romset_archive_item_save(const char *filename, const char *romset_name)
{
    const romset_entry_t *set = romset_name != nullptr ? find_set(romset_name) : nullptr;
    if (set == nullptr || filename == nullptr) {
        return -1;
    }
    if (romset_write_file_atomic(filename, set_text(*set)) < 0) {
        log_warning(romset_log, "Could not open file '%s' for writing", filename);
        return -1;
    }
    return 0;
}

int romset_archive_item_delete(const char *romset_name)
{
    for (size_t i = 0; romset_name != nullptr && i < archive.size(); ++i) {
        if (archive[i].name == romset_name) {
            archive.erase(archive.begin() + (std::ptrdiff_t)i);
            return 0;
        }
    }
    return -1;
}

void romset_archive_clear(void)
{
    archive.clear();
    archive_dir.clear();
}

int romset_archive_get_number_of_items(void)
{
    return (int)archive.size();
}

// The text belongs to the entry, so it must not be kept across changes to the archive.
const char *romset_archive_get_item_name(int romset_number)
{
    if (romset_number < 0 || (size_t)romset_number >= archive.size()) {
        return nullptr;
    }
    return archive[(size_t)romset_number].name.c_str();
}
