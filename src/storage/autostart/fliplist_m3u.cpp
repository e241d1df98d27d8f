// m3u playlists: the reader with its directives and base directories, and
// the writer.
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "framework/host/archdep.h"
#include "framework/core/log.h"
#include "storage/autostart/fliplist.h"

namespace {

// Reads and writes m3u playlists through one set of file-level state. A reader is opened, then
// run: the lines are trimmed, directives go to one callback, and existing files go to the other as
// resolved paths. A line that names a directory changes the base for the relative paths after it.
// The writer creates a file with its header line and appends to it call by call. Opening either
// side closes whatever was open before, so reading and writing cannot be interleaved, and
// m3u_file_close ends both.
const char *const directive_names[] = {"EXTM3U", "EXTINF", "PLAYLIST", "EXTALB", "EXTART"};

FILE *in = nullptr;
FILE *out = nullptr;
// Kept for the error messages of write_text.
std::string out_path;
// Directory for relative entries: the playlist's own at first, later the last directory named by a
// line.
std::string base_dir;
m3u_entry_cb on_entry = nullptr;
m3u_directive_cb on_directive = nullptr;
long line_number = 0;
bool title_set = false;

std::string dir_of(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string trim(const std::string &s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    // A line of blanks alone has no first character to cut from; the empty result makes the reader
    // skip it.
    if (a == std::string::npos) {
        return "";
    }
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string resolve(const std::string &path)
{
    // The path must not be empty; m3u_reader_run passes on non-empty lines alone.
    return path[0] == '/' ? path : base_dir + "/" + path;
}

// One trimmed, non-empty line; false stops the reader.
bool handle_line(const std::string &line)
{
    if (line[0] == '#') {
        // The index doubles as the m3u_ext_type_t value, so the table order must follow that enum,
        // and the 5 here and in m3u_directive_name must follow the table size.
        for (int id = 0; id < 5; ++id) {
            size_t n = strlen(directive_names[id]);
            // Matches the start of the line without regard to case. "#EXTINF:12,Song" matches id 1
            // with n = 6, and the text passed on is "12,Song".
            if (strncasecmp(line.c_str() + 1, directive_names[id], n) == 0) {
                // The text follows the name, after a colon right behind it;
                // a colon further on belongs to the text.
                std::string text = trim(line.substr(1 + n));
                if (!text.empty() && text[0] == ':') {
                    text = trim(text.substr(1));
                }
                // Without a directive callback, directives are skipped and reading goes on.
                return on_directive == nullptr || on_directive((m3u_ext_type_t)id, text.c_str(), text.size());
            }
        }
        return true;  // a comment
    }
    std::string path = resolve(line);
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        log_error(LOG_DEFAULT, "m3u: stat() call failed on %s", path.c_str());
        // A missing entry is logged but does not stop the rest of the playlist.
        return true;
    }
    char real[PATH_MAX];
    // If the real path cannot be found, the unresolved one serves in its place.
    std::string full = archdep_realpath(path.c_str(), real) != nullptr ? std::string(real) : path;
    if (S_ISDIR(st.st_mode)) {
        base_dir = full;
        return true;
    }
    return on_entry(full.c_str(), full.size());
}

bool write_text(const char *text)
{
    if (out == nullptr) {
        log_error(LOG_DEFAULT, "m3u: no output file.");
        return false;
    }
    if (fputs(text, out) < 0) {
        log_error(LOG_DEFAULT, "m3u: failed to write to %s: errno %d: %s.", out_path.c_str(), errno,
                  strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

bool m3u_reader_open(const char *path, m3u_entry_cb entry, m3u_directive_cb directive)
{
    if (path == nullptr || path[0] == '\0') {
        log_error(LOG_DEFAULT, "m3u: path argument cannot be NULL or empty.");
        return false;
    }
    if (entry == nullptr) {
        log_error(LOG_DEFAULT, "m3u: entry_callback entry cannot be NULL.");
        return false;
    }
    // Runs after the argument checks, so a rejected call leaves an open file alone, whereas a
    // failed fopen has already closed it.
    m3u_file_close();
    in = fopen(path, "r");
    if (in == nullptr) {
        log_error(LOG_DEFAULT, "m3u: failed to open %s for reading: errno %d: %s.", path, errno,
                  strerror(errno));
        return false;
    }
    char real[PATH_MAX];
    std::string full = archdep_realpath(path, real) != nullptr ? std::string(real) : std::string(path);
    // Taken from the real path, so a playlist reached through a link resolves its entries beside
    // the link's target.
    base_dir = dir_of(full);
    on_entry = entry;
    on_directive = directive;
    line_number = 0;
    return true;
}

// Returns true at the end of the file and false when a callback stopped it. The file stays open
// either way, and after a stop another call goes on with the next line.
bool m3u_reader_run(void)
{
    if (in == nullptr) {
        log_error(LOG_DEFAULT, "m3u: no input file.");
        return false;
    }
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = fgetc(in)) != EOF && c != '\n') {
            line += (char)c;
        }
        more = c != EOF;
        if (!more && line.empty()) {
            break;
        }
        // the last line is read whether or not it has a line end
        ++line_number;
        // Counting comes before handling, so a callback that asks for the line number gets that of
        // its own line, from 1 and with blank lines included.
        std::string t = trim(line);
        if (!t.empty() && !handle_line(t)) {
            return false;
        }
    }
    return true;
}

long m3u_reader_line_number(void)
{
    return line_number;
}

bool m3u_writer_create(const char *path)
{
    if (path == nullptr || path[0] == '\0') {
        log_error(LOG_DEFAULT, "m3u: path argument cannot be NULL or empty.");
        return false;
    }
    m3u_file_close();
    out = fopen(path, "w");
    if (out == nullptr) {
        log_error(LOG_DEFAULT, "m3u: failed to open %s for writing: errno %d: %s.", path, errno,
                  strerror(errno));
        return false;
    }
    out_path = path;
    // The title limit is per file, so a new file may have its own.
    title_set = false;
    return write_text("#EXTM3U\n");
}

bool m3u_write_line(const char *text)
{
    return write_text(text) && write_text("\n");
}

bool m3u_write_blank_line(void)
{
    return write_text("\n");
}

bool m3u_write_title(const char *title)
{
    if (title_set) {
        log_error(LOG_DEFAULT, "m3u: playlist title has already been set.");
        return false;
    }
    if (out == nullptr) {
        log_error(LOG_DEFAULT, "m3u: no output file.");
        return false;
    }
    if (fprintf(out, "#PLAYLIST: %s\n", title) < 0) {
        log_error(LOG_DEFAULT, "m3u: failed to write playlist title: errno %d: %s.", errno, strerror(errno));
        return false;
    }
    // Set after the write has worked, so a failed title can be tried again.
    title_set = true;
    return true;
}

// Leading blanks are dropped, as the reader would trim them anyway. The path must not be null.
bool m3u_write_entry(const char *path)
{
    while (*path == ' ' || *path == '\t') {
        ++path;
    }
    return m3u_write_line(path);
}

bool m3u_write_comment(const char *text)
{
    if (out == nullptr) {
        log_error(LOG_DEFAULT, "m3u: no output file.");
        return false;
    }
    // One leading '#' is dropped because the format adds its own: "#note" and "note" both give "#
    // note".
    if (*text == '#') {
        ++text;
    }
    if (fprintf(out, "# %s\n", text) < 0) {
        log_error(LOG_DEFAULT, "m3u: failed to write comment: errno %d: %s.", errno, strerror(errno));
        return false;
    }
    return true;
}

// Also drops the callbacks, so they have to be given again with the next m3u_reader_open. Calling
// it with nothing open does no harm.
void m3u_file_close(void)
{
    if (in != nullptr) {
        fclose(in);
        in = nullptr;
    }
    if (out != nullptr) {
        fclose(out);
        out = nullptr;
    }
    on_entry = nullptr;
    on_directive = nullptr;
}

const char *m3u_directive_name(int id)
{
    return id >= 0 && id < 5 ? directive_names[id] : nullptr;
}
