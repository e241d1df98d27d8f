// What the readers of a snapshot left unread: modules no reader opened, and
// modules a reader asked for that the file lacks while an unread one of
// nearly the same name is there, which is how a damaged module name shows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/log.h"
#include "framework/snapshot/snapshot_internal.h"

namespace {

struct file_module_t {
    std::string name;
    long offset;
};

std::vector<file_module_t> file_modules(snapshot_t *s)
{
    std::vector<file_module_t> list;
    long offset = s->modules_start;
    while (offset < s->file_size) {
        uint8_t header[SNAPSHOT_MODULE_HEADER_SIZE];
        uint32_t size = 0;
        if (fseek(s->file, offset, SEEK_SET) != 0 || !snapshot_read_module_header(s, offset, header, &size)) {
            break;
        }
        const char *field = reinterpret_cast<const char *>(header);
        list.push_back({std::string(field, strnlen(field, SNAPSHOT_MODULE_NAME_LEN)), offset});
        offset += (long)size;
    }
    fseek(s->file, s->first_module_offset, SEEK_SET);
    return list;
}

// Names a log line can show: control characters of a damaged name as '?'.
std::string printable(const std::string &name)
{
    std::string out = name;
    for (char &c : out) {
        c = (unsigned char)c < 0x20 || (unsigned char)c >= 0x7f ? '?' : c;
    }
    return out;
}

// Levenshtein distance of two short names.
size_t edit_distance(const std::string &a, const std::string &b)
{
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

int snapshot_log_unread(snapshot_t *s, const char *filename)
{
    if (s == nullptr || s->write_mode) {
        return 0;
    }
    std::vector<file_module_t> modules = file_modules(s);
    auto was_read = [s](long offset) {
        return std::find(s->opened.begin(), s->opened.end(), offset) != s->opened.end();
    };
    // A damaged name keeps most of its characters: an unread module is
    // taken for the missing one it differs least from, by one or two
    // characters at most.
    int skipped = 0;
    for (const file_module_t &m : modules) {
        if (was_read(m.offset)) {
            continue;
        }
        const std::string *best = nullptr;
        size_t best_distance = 3;
        for (const std::string &miss : s->missing) {
            size_t d = edit_distance(miss, m.name);
            if (d < best_distance && d < miss.size() / 2) {
                best = &miss;
                best_distance = d;
            }
        }
        if (best != nullptr) {
            log_warning(LOG_DEFAULT,
                        "Snapshot `%s': module `%s' is missing and the unknown module `%s' looks like it: "
                        "a damaged name? Its state was not restored.",
                        filename, printable(*best).c_str(), printable(m.name).c_str());
        }
        log_warning(LOG_DEFAULT, "Snapshot `%s': unknown module `%s' skipped.", filename, printable(m.name).c_str());
        ++skipped;
    }
    return skipped;
}
