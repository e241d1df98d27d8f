// Loading palette files: one colour per line as three hexadecimal numbers
// (red, green, blue), "#" comments and empty lines ignored.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"
#include "video/canvas/palette.h"
#include "video/canvas/palette_internal.h"

namespace {

// Reads the colours of a palette text file into a palette that the caller has already sized.
// palette_load opens the file, read_entries takes it line by line and counts the colours, and
// parse_line decides whether a line is skipped, gives a colour or ends the load. The colours first
// go into a temporary palette and are copied over only when the whole file was read and the count
// matched, which is how a failed load leaves the caller's palette alone.
enum class LineResult { skipped, colour, failed };

// Reads one component at *p; false (logged) when it is missing or out of range.
bool parse_component(const char **p, const char *file_name, unsigned int line_num,
                     uint8_t *out)
{
    char *end = nullptr;
    // strtol skips leading white space itself and also takes a "0x" prefix, so "1F" and "0x1F"
    // both give 31.
    long value = strtol(*p, &end, 16);
    if (end == *p) {
        log_error(palette_log, "%s, %u: number expected.", file_name, line_num);
        return false;
    }
    // The value is negated as an unsigned number because negating the smallest long would
    // overflow.
    if (value < 0) {
        log_error(palette_log, "%s, %u: invalid value -%lx.", file_name, line_num,
                  0UL - static_cast<unsigned long>(value));
        return false;
    }
    // Also catches numbers too long for strtol, which then returns the largest long. "FF0080"
    // without spaces is one number and fails here.
    if (value > 0xff) {
        log_error(palette_log, "%s, %u: invalid value %lx.", file_name, line_num,
                  static_cast<unsigned long>(value));
        return false;
    }
    *out = static_cast<uint8_t>(value);
    *p = end;
    // The caller's pointer now stands behind the number, ready for the next component.
    return true;
}

LineResult parse_line(const char *line, const char *file_name, unsigned int line_num,
                      palette_entry_t *colour)
{
    // Looks at the first character only; next_line has already removed leading spaces, so an
    // indented "#" counts as well.
    if (line[0] == '#') {
        return LineResult::skipped;
    }
    const char *p = util_skip_whitespace(line);
    if (*p == '\0') {
        return LineResult::skipped;
    }
    // Stops at the first bad component. The colour may then be half filled, but read_entries drops
    // it.
    if (!parse_component(&p, file_name, line_num, &colour->red)
        || !parse_component(&p, file_name, line_num, &colour->green)
        || !parse_component(&p, file_name, line_num, &colour->blue)) {
        return LineResult::failed;
    }
    // Text after the third number only gives a warning: "FF 00 80 x" is still a colour.
    if (*util_skip_whitespace(p) != '\0') {
        log_warning(palette_log, "%s, %u: garbage at end of line.", file_name, line_num);
    }
    return LineResult::colour;
}

// The next line without its line end and surrounding spaces, read whole
// whatever its length (a long comment's tail must not read as a colour);
// false at the end of the file.
bool next_line(FILE *f, std::string &line)
{
    line.clear();
    int c;
    while ((c = fgetc(f)) != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
    }
    // A last line without a line feed is still delivered; the call after it returns false.
    if (c == EOF && line.empty()) {
        return false;
    }
    // Dropping the carriage return lets files with CR LF line ends read the same way.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.pop_back();
    }
    line.erase(0, line.find_first_not_of(' ') == std::string::npos ? line.size()
                                                                   : line.find_first_not_of(' '));
    return true;
}

// Reads all colours of the file into palette (of the expected size).
int read_entries(FILE *f, const char *file_name, palette_t *palette)
{
    std::string line;
    // The first line is read apart from the loop so that an empty file gets its own message
    // instead of "too few entries".
    if (!next_line(f, line)) {
        log_error(palette_log, "Could not read from palette file.");
        return -1;
    }
    unsigned int line_num = 0;
    unsigned int found = 0;
    do {
        line_num++;
        palette_entry_t colour{};
        LineResult r = parse_line(line.c_str(), file_name, line_num, &colour);
        if (r == LineResult::failed) {
            return -1;
        }
        if (r == LineResult::skipped) {
            // In a do-while loop this jumps to the condition, so the next line is still fetched.
            continue;
        }
        // Must come before the store, which would otherwise write behind the array: with 16
        // entries, a 17th colour ends the load.
        if (found >= palette->num_entries) {
            log_error(palette_log, "%s: too many entries, %u expected.", file_name,
                      palette->num_entries);
            return -1;
        }
        palette->entries[found].red = colour.red;
        palette->entries[found].green = colour.green;
        palette->entries[found].blue = colour.blue;
        found++;
    } while (next_line(f, line));

    if (found < palette->num_entries) {
        log_error(palette_log, "%s: too few entries, %u found, %u expected.", file_name, found,
                  palette->num_entries);
        return -1;
    }
    return 0;
}

}  // namespace

int palette_load(const char *file_name, const char *subpath, palette_t *palette)
{
    if (file_name == nullptr) {
        file_name = "";
    }
    char *complete_path = nullptr;
    FILE *f = sysfile_open(file_name, subpath, &complete_path, "r");
    if (f == nullptr) {
        // The second try lets "blue" find "blue.opl". Messages keep using the name as the caller
        // gave it.
        char *with_ext = util_add_extension_const(file_name, "opl");
        f = sysfile_open(with_ext, subpath, &complete_path, "r");
        lib_free(with_ext);
    }
    if (f == nullptr) {
        log_error(palette_log, "Palette not found: `%s'.", file_name);
        return -1;
    }
    log_message(palette_log, "Loading palette `%s'.", complete_path);
    lib_free(complete_path);

    palette_t *loaded = palette_create(palette->num_entries, nullptr);
    int result = read_entries(f, file_name, loaded);
    fclose(f);
    if (result == 0) {
        // Copies the components one by one, since copying whole entries would replace the caller's
        // name pointers with the null ones of the temporary palette.
        for (unsigned int i = 0; i < palette->num_entries; i++) {
            palette->entries[i].red = loaded->entries[i].red;
            palette->entries[i].green = loaded->entries[i].green;
            palette->entries[i].blue = loaded->entries[i].blue;
        }
    }
    palette_free(loaded);
    return result;
}
