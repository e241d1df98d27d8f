// Compressed file access: archives unpacked by external programs (unzip, lha,
// tar, zoo). The first member that looks like an image is extracted.
//
// Member names come from the archive and are handed to the archiver as
// arguments of their own (no shell). A name beginning with "-" is never
// chosen, so that it cannot be taken as an option.

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/files/zfile_internal.h"

namespace {

struct archive_program {
    const char *program;
    const char *list_args;
    const char *extract_args;
    const char *extension;
    const char *header;  // listing line that precedes the names; NULL: none
};

const archive_program archive_programs[] = {
    { "unzip", "-l", "-p", ".zip", "Name" },
    { "lha", "lv", "pq", ".lzh", nullptr },
    { "lha", "lv", "pq", ".lha", nullptr },
    { "gtar", "-tf", "-xOf", ".tar", nullptr },
    { "tar", "-tf", "-xOf", ".tar", nullptr },
    { "gtar", "-ztf", "-zxOf", ".tar.gz", nullptr },
    { "tar", "-ztf", "-zxOf", ".tar.gz", nullptr },
    { "gtar", "-ztf", "-zxOf", ".tgz", nullptr },
    { "tar", "-ztf", "-zxOf", ".tgz", nullptr },
    { "zoo", "lf1q", "xpq", ".zoo", nullptr },
};

const char *const image_extensions[] = {
    ".d64", ".d67", ".d71", ".d80", ".d81", ".d82", ".d1m", ".d2m", ".d4m", ".g64",
    ".p64", ".g41", ".zk3", ".dsk", ".t64", ".p00", ".prg", ".lnx", ".tap",
};

bool is_zipcode_part(const char *name)
{
    return name[0] >= '1' && name[0] <= '4' && name[1] == '!';
}

bool is_image_line(const char *line)
{
    for (const char *ext : image_extensions) {
        if (zfile_has_suffix(line, ext)) {
            return true;
        }
    }
    return false;
}

// The next line of a listing without its line end; false at the end.
bool read_listing_line(FILE *fd, std::string &line)
{
    line.clear();
    int c;
    while ((c = fgetc(fd)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return c != EOF || !line.empty();
}

// The first usable member of a listing file, or "" when there is none.
std::string choose_member(const char *listing, const char *header)
{
    FILE *fd = fopen(listing, "r");
    if (fd == nullptr) {
        return "";
    }
    size_t column = 0;
    bool in_names = header == nullptr;
    std::string member;
    std::string line;
    // Lines are read whole: the tail of a long one is no member name.
    while (read_listing_line(fd, line)) {
        const char *buf = line.c_str();
        size_t len = strlen(buf);
        if (!in_names) {
            if (zfile_has_suffix(buf, header)) {
                column = len - strlen(header);
                in_names = true;
            }
            continue;
        }
        if (len <= column) {
            continue;
        }
        const char *name = buf + column;
        if (name[0] == '-') {
            continue;  // would read as an option
        }
        if (is_zipcode_part(name) || is_image_line(buf)) {
            member = name;
            break;
        }
    }
    fclose(fd);
    return member;
}

// Extracts the member (or the four Zipcode parts) into a new temporary file.
bool extract(const archive_program &p, const char *archive, const std::string &member,
             zfile_temp &temp)
{
    std::vector<std::string> names;
    if (is_zipcode_part(member.c_str())) {
        for (char part = '1'; part <= '4'; part++) {
            names.push_back(std::string(1, part) + member.substr(1));
        }
    } else {
        // unzip reads "[" in member names as a wildcard; the other programs
        // get the name as it is (no shell in between that would need quoting).
        bool unzip = strcmp(p.program, "unzip") == 0;
        char *quoted = unzip ? archdep_quote_unzip(member.c_str())
                             : archdep_filename_parameter(member.c_str());
        names.emplace_back(quoted);
        lib_free(quoted);
    }
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(p.program));
    argv.push_back(const_cast<char *>(p.extract_args));
    argv.push_back(const_cast<char *>(archive));
    for (std::string &n : names) {
        argv.push_back(n.data());
    }
    argv.push_back(nullptr);
    return zfile_run_to_temp(argv.data(), temp);
}

}  // namespace

bool zfile_run_to_temp(char **argv, zfile_temp &temp)
{
    char *out = nullptr;
    int status = archdep_spawn(argv[0], argv, &out, nullptr);
    temp = zfile_temp();
    if (out != nullptr) {
        temp.name = out;
        lib_free(out);
    }
    if (status != 0) {
        zfile_temp_discard(temp);
        return false;
    }
    return true;
}

std::string zfile_archive_member(const char *archive, const char *listing)
{
    for (const archive_program &p : archive_programs) {
        if (strlen(archive) > strlen(p.extension) && zfile_has_suffix(archive, p.extension)) {
            return choose_member(listing, p.header);
        }
    }
    return "";
}

zfile_step zfile_try_archive(const char *name, bool write_mode, zfile_temp &temp)
{
    for (const archive_program &p : archive_programs) {
        if (strlen(name) <= strlen(p.extension) || !zfile_has_suffix(name, p.extension)) {
            continue;
        }
        char *argv[] = { const_cast<char *>(p.program), const_cast<char *>(p.list_args),
                         const_cast<char *>(name), nullptr };
        zfile_temp listing;
        if (!zfile_run_to_temp(argv, listing)) {
            continue;
        }
        std::string member = choose_member(listing.name.c_str(), p.header);
        zfile_temp_remove(listing);
        if (member.empty()) {
            continue;
        }
        if (write_mode) {
            return ZFILE_STEP_REFUSED;
        }
        if (extract(p, name, member, temp)) {
            return ZFILE_STEP_DONE;
        }
    }
    return ZFILE_STEP_NO;
}
