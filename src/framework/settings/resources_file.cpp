// Settings file: a text file with a "[Version]" section and one section per
// machine of the program family.  Only this machine's section is read and
// rewritten; every other section is copied unchanged.  Only settings that
// differ from their factory values are written.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "framework/settings/resources_internal.h"
#include "framework/core/util.h"
#include "ui/core/ui.h"

namespace {

constexpr const char *CONFIG_VERSION = "3.10";

const char *const VERSION_ADVICE =
    "Please notice that using configuration files from a different OKRA version is not "
    "supported. It should be mostly no problem in practice - however, if you experience any "
    "problems eg. after updating OKRA, you might have to reset the settings to defaults."
    "\n\nSave the settings now to make this message go away.";

// Outcome of reading one line of a section.
enum class Item { End, Applied, Malformed, Refused, Unknown };

struct FileCloser {
    void operator()(FILE *f) const
    {
        if (f != NULL) {
            fclose(f);
        }
    }
};

// The settings file to use when none is named: the "-config" file, else the
// file in the home directory when it is readable, else the one in the user
// configuration directory.
std::string default_file_name()
{
    if (config_file_path != NULL) {
        return config_file_path;
    }
    char *home = archdep_home_resource_file_name();
    std::string name;
    if (home != NULL && util_file_exists(home)) {
        name = home;
    } else {
        char *def = archdep_default_resource_file_name();
        name = def != NULL ? def : "";
        lib_free(def);
    }
    lib_free(home);
    return name;
}

bool is_section_header(const std::string &line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

std::string machine_header()
{
    return std::string("[") + resources_machine_name() + "]";
}

bool is_machine_header(const std::string &line)
{
    return machine_header() == line;
}

// A raw line of a text file without its line end, read whole whatever its
// length; false at the end of the file.
bool read_raw_line(FILE *f, std::string &line)
{
    line.clear();
    int c;
    while ((c = fgetc(f)) != EOF) {
        if (c == '\n') {
            break;
        }
        line.push_back((char)c);
    }
    if (c == EOF && line.empty()) {
        return false;
    }
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// A line of a section: the raw line without its leading and trailing spaces.
bool read_line(FILE *f, std::string &line)
{
    if (!read_raw_line(f, line)) {
        return false;
    }
    size_t a = line.find_first_not_of(' ');
    if (a == std::string::npos) {
        line.clear();
        return true;
    }
    line = line.substr(a, line.find_last_not_of(' ') - a + 1);
    return true;
}

Item read_item(FILE *f)
{
    std::string line;
    if (!read_line(f, line)) {
        return Item::End;
    }
    if (line.empty()) {
        return Item::Applied;
    }
    if (line[0] == '[') {
        return Item::End;
    }
    size_t eq = line.find('=');
    // A NUL byte has no place in a text line: nothing of it is applied.
    if (eq == std::string::npos || line.find('\0') != std::string::npos) {
        return Item::Malformed;
    }
    std::string name = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    resource_ram_t *r = resources_lookup(name.c_str());
    if (r == NULL) {
        log_error(LOG_DEFAULT, "Unknown resource `%s'.", name.c_str());
        return Item::Unknown;
    }
    if (resources_apply_text(r, value.c_str()) < 0) {
        log_error(LOG_DEFAULT, "Cannot assign value `%s' to resource `%s'.", value.c_str(),
                  name.c_str());
        return Item::Refused;
    }
    return Item::Applied;
}

std::string trimmed(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

// A file written under a temporary name in the target's directory and moved
// over the target only when every byte has been written, so that a failure
// (disk full, I/O error) leaves the old file as it was.
class ReplacementFile {
public:
    explicit ReplacementFile(std::string target) : target_(std::move(target)) {}
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    ~ReplacementFile()
    {
        if (f_ != NULL) {
            fclose(f_);
        }
        if (!tmp_.empty()) {
            archdep_remove(tmp_.c_str());
        }
    }

    // private_file: the text holds a secret (a token): only the owner may
    // read the file, whatever the old file's or the umask's permissions.
    bool create(bool private_file = false)
    {
        std::vector<char> name(target_.begin(), target_.end());
        const char suffix[] = ".XXXXXX";
        name.insert(name.end(), suffix, suffix + sizeof suffix);
        int fd = mkstemp(name.data());
        if (fd < 0) {
            return false;
        }
        tmp_ = name.data();
        // Keep the permissions of the file being replaced.
        struct stat st;
        mode_t mode = 0644;
        if (stat(target_.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        if (private_file) {
            mode &= 0700;
        }
        if (fchmod(fd, mode) != 0 || (f_ = fdopen(fd, "w")) == NULL) {
            close(fd);
            return false;
        }
        return true;
    }

    void write(const std::string &text)
    {
        if (ok_ && !text.empty() && fwrite(text.data(), 1, text.size(), f_) != text.size()) {
            ok_ = false;
        }
    }

    // Flushes and closes the temporary file, then renames it over the target.
    // 0, or the error code for a failed write or a failed rename.
    int commit()
    {
        if (fflush(f_) != 0 || fsync(fileno(f_)) != 0) {
            ok_ = false;
        }
        if (fclose(f_) != 0) {
            ok_ = false;
        }
        f_ = NULL;
        if (!ok_) {
            return RESERR_CANNOT_CREATE_FILE;
        }
        if (archdep_rename(tmp_.c_str(), target_.c_str()) != 0) {
            return RESERR_CANNOT_RENAME_FILE;
        }
        tmp_.clear();
        return 0;
    }

private:
    std::string target_;
    std::string tmp_;
    FILE *f_ = NULL;
    bool ok_ = true;
};

// The path to write when saving: a symbolic link is followed so that the
// link itself stays in place; empty when the name is not a regular file.
std::string save_target(const std::string &name)
{
    char *target = util_save_target(name.c_str());
    if (target == NULL) {
        log_error(LOG_DEFAULT, "Cannot write configuration file `%s': %s.", name.c_str(),
                  errno == EINVAL ? "not a regular file" : strerror(errno));
        return std::string();
    }
    std::string result = target;
    lib_free(target);
    return result;
}

// The "name=value" lines of every setting as it is now, or those the
// settings file keeps: the changed ones, with the values it records.
std::string item_lines(bool changed_only)
{
    std::string text;
    for (int i = 0; i < resources_count(); i++) {
        if (changed_only && !resources_item_is_changed_in_file(i)) {
            continue;
        }
        char *line = changed_only ? resources_write_item_for_file(i, "\n") : resources_write_item_to_string(i, "\n");
        if (line != NULL) {
            text += line;
            lib_free(line);
        }
    }
    return text;
}

std::string changed_items_section()
{
    return machine_header() + "\n" + item_lines(true) + "\n";
}

// The new file from the old file's lines: a fresh "[Version]" section, the
// other sections as they were (old "[Version]" sections left out) and this
// machine's section in the place of the old one (at the end when it had none).
std::string compose(const std::vector<std::string> &old_lines)
{
    std::string out = std::string("[Version]\nConfigVersion=") + CONFIG_VERSION + "\n\n";
    const std::string own = machine_header();
    bool own_written = false;
    enum { COPY, SKIP_VERSION, SKIP_OWN } state = COPY;

    for (const std::string &raw : old_lines) {
        std::string line = trimmed(raw);
        if (is_section_header(line)) {
            if (line == "[Version]") {
                state = SKIP_VERSION;
                continue;
            }
            if (line == own) {
                if (!own_written) {
                    out += changed_items_section();
                    own_written = true;
                }
                state = SKIP_OWN;
                continue;
            }
            state = COPY;
        }
        if (state == COPY) {
            out += raw;
            out += "\n";
        }
    }
    if (!own_written) {
        out += changed_items_section();
    }
    return out;
}

void version_mismatch(const char *found)
{
    log_warning(LOG_DEFAULT, "Config file version mismatch (is '%s', expected '%s').", found,
                CONFIG_VERSION);
    ui_error("WARNING: Configuration file version mismatch (is '%s', expected '%s').\n\n%s",
             found, CONFIG_VERSION, VERSION_ADVICE);
}

}  // namespace

int resources_read_item_from_file(FILE *f)
{
    switch (read_item(f)) {
        case Item::End:
            return 0;
        case Item::Applied:
            return 1;
        case Item::Unknown:
            return RESERR_UNKNOWN_RESOURCE;
        default:
            return -1;
    }
}

void resources_check_config_version(const char *fname)
{
    std::unique_ptr<FILE, FileCloser> f(util_fopen_regular(fname, "r"));
    if (!f) {
        return;
    }
    std::string line;
    while (read_line(f.get(), line)) {
        if (line != "[Version]") {
            continue;
        }
        if (read_line(f.get(), line) && !line.empty()) {
            size_t eq = line.find('=');
            if (line.substr(0, eq) == "ConfigVersion") {
                // "ConfigVersion" without "=" or with nothing after it counts
                // as a different (empty) version.
                std::string found = eq != std::string::npos ? line.substr(eq + 1) : "";
                if (found != CONFIG_VERSION) {
                    version_mismatch(found.c_str());
                }
            }
            return;
        }
        break;
    }
    log_warning(LOG_DEFAULT, "No version tag found in config file.");
    ui_error("WARNING: No version tag found in configuration file.\n\n%s", VERSION_ADVICE);
}

int resources_load(const char *fname)
{
    std::string name;
    if (fname == NULL) {
        name = default_file_name();
        resources_check_config_version(name.c_str());
    } else {
        name = fname;
    }

    std::unique_ptr<FILE, FileCloser> f(util_fopen_regular(name.c_str(), "r"));
    if (!f) {
        if (errno == EINVAL || errno == EISDIR) {
            log_error(LOG_DEFAULT, "Cannot read configuration file `%s': not a regular file.",
                      name.c_str());
            return RESERR_FILE_INVALID;
        }
        return RESERR_FILE_NOT_FOUND;
    }

    log_message(LOG_DEFAULT, "%s", "");
    log_message(LOG_DEFAULT, "Reading configuration file `%s'.", name.c_str());

    int line_num = 0;
    std::string line;
    for (;;) {
        if (!read_line(f.get(), line)) {
            return RESERR_FILE_INVALID;
        }
        line_num++;
        if (is_machine_header(line)) {
            break;
        }
    }

    for (;;) {
        line_num++;
        Item item = read_item(f.get());
        if (item == Item::End) {
            break;
        }
        // A line without "=" (or with a NUL byte) is told about like an
        // unknown name, so that no line of the file is dropped silently.
        if (item == Item::Unknown || item == Item::Malformed) {
            log_warning(LOG_DEFAULT, "%s: Unknown resource specification at line %d.",
                        name.c_str(), line_num);
        }
    }
    return 0;
}

int resources_reset_and_load(const char *fname)
{
    resources_set_defaults();
    if (fname != NULL) {
        resources_check_config_version(fname);
    }
    return resources_load(fname);
}

// The new file replaces the old one only when it has been written whole
// (ReplacementFile), so no "~" backup is made, and none left from elsewhere
// stands in the way.
int resources_save(const char *fname)
{
    std::string name = fname != NULL ? std::string(fname) : default_file_name();
    std::string target = save_target(name);
    if (target.empty()) {
        return RESERR_CANNOT_CREATE_FILE;
    }

    std::vector<std::string> old_lines;
    if (archdep_file_exists(target.c_str())) {
        if (archdep_access(target.c_str(), ARCHDEP_W_OK) != 0) {
            return RESERR_WRITE_PROTECTED;
        }
        std::unique_ptr<FILE, FileCloser> old(util_fopen_regular(target.c_str(), "r"));
        if (!old) {
            return RESERR_READ_ERROR;
        }
        std::string line;
        while (read_raw_line(old.get(), line)) {
            old_lines.push_back(line);
        }
        if (ferror(old.get())) {
            return RESERR_READ_ERROR;
        }
    }

    log_message(LOG_DEFAULT, "Writing configuration file `%s'.", name.c_str());

    ReplacementFile out(target);
    std::string text = compose(old_lines);
    if (!out.create(log_holds_secret(text.c_str()) != 0)) {
        log_error(LOG_DEFAULT, "Cannot write configuration file `%s': %s.", name.c_str(),
                  strerror(errno));
        return RESERR_CANNOT_CREATE_FILE;
    }
    out.write(text);
    int result = out.commit();
    if (result < 0) {
        log_error(LOG_DEFAULT, "Cannot write configuration file `%s'; the old file is kept.",
                  name.c_str());
    }
    return result;
}

int resources_dump(const char *fname)
{
    if (fname == NULL) {
        return RESERR_CANNOT_CREATE_FILE;
    }
    log_message(LOG_DEFAULT, "Dumping %u resources to file `%s'.", (unsigned int)resources_count(),
                fname);

    std::string target = save_target(fname);
    if (target.empty()) {
        return RESERR_CANNOT_CREATE_FILE;
    }
    ReplacementFile out(target);
    if ((archdep_file_exists(target.c_str()) && archdep_access(target.c_str(), ARCHDEP_W_OK) != 0)
        || !out.create(log_holds_secret(item_lines(false).c_str()) != 0)) {
        return RESERR_CANNOT_CREATE_FILE;
    }
    out.write(machine_header() + "\n" + item_lines(false) + "\n");
    return out.commit() < 0 ? RESERR_CANNOT_CREATE_FILE : 0;
}
