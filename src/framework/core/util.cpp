// Utility library: string helpers.
#include "framework/core/util.h"

#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"

namespace {

constexpr int concat_max_strings = 128;

// Moves a result from std::string to lib_malloc memory, so that callers can free it with lib_free.
// The size includes the terminating zero.
char *copy_of(const std::string &s)
{
    char *p = static_cast<char *>(lib_malloc(s.size() + 1));
    memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

char *util_concat(const char *s, ...)
{
    std::string out;
    va_list ap;
    va_start(ap, s);
    const char *part = s;
    // Stops at the NULL or at the limit, whichever comes first. Strings beyond the limit are
    // dropped without notice.
    for (int i = 0; part != nullptr && i < concat_max_strings; i++) {
        out += part;
        part = va_arg(ap, const char *);
    }
    va_end(ap);
    return copy_of(out);
}

char *util_join_strings(const char *const *strings, const char *sep)
{
    if (strings == nullptr || strings[0] == nullptr) {
        return nullptr;
    }
    std::string out = strings[0];
    for (size_t i = 1; strings[i] != nullptr; i++) {
        if (sep != nullptr) {
            out += sep;
        }
        out += strings[i];
    }
    return copy_of(out);
}

char *util_join_paths(const char *path, ...)
{
    if (path == nullptr) {
        return nullptr;
    }
    std::string out = path;
    va_list ap;
    va_start(ap, path);
    for (const char *part = va_arg(ap, const char *); part != nullptr;
         part = va_arg(ap, const char *)) {
        // exactly one separator between the parts
        bool ends_with_slash = !out.empty() && out.back() == '/';
        if (part[0] == '/') {
            // When both sides bring a slash one is skipped: "a/" and "/b" give "a/b". An empty
            // part still adds the separator, so "a" and "" give "a/".
            out += ends_with_slash ? part + 1 : part;
        } else {
            if (!ends_with_slash) {
                out += '/';
            }
            out += part;
        }
    }
    va_end(ap);
    return copy_of(out);
}

// A NULL list counts as empty text, and a NULL line adds nothing. The caller must not use line or
// the old list pointer afterwards.
void util_addline_free(char **list, char *line)
{
    // The joined text is built completely before both inputs are freed, since it is made from
    // them.
    std::string joined = (*list != nullptr) ? *list : "";
    if (line != nullptr) {
        joined += line;
    }
    lib_free(*list);
    lib_free(line);
    *list = copy_of(joined);
}

int util_string_set(char **str, const char *new_value)
{
    const char *old = *str;
    if ((old == nullptr && new_value == nullptr) ||
        (old != nullptr && new_value != nullptr && strcmp(old, new_value) == 0)) {
        return -1;
    }
    // The copy is made before the old string is freed, so new_value may point into the old string.
    char *copy = (new_value != nullptr) ? lib_strdup(new_value) : nullptr;
    lib_free(*str);
    *str = copy;
    return 0;
}

int util_check_null_string(const char *string)
{
    return (string != nullptr && *string != '\0') ? 0 : -1;
}

char *util_subst(const char *text, const char *pattern, const char *replacement)
{
    if (text == nullptr) {
        return nullptr;
    }
    // An empty pattern would match at the same place for ever, so the text is returned as a plain
    // copy.
    if (pattern == nullptr || *pattern == '\0') {
        return lib_strdup(text);
    }
    if (replacement == nullptr) {
        replacement = "";
    }
    std::string out;
    size_t plen = strlen(pattern);
    const char *p = text;
    // The search goes on behind each match and never looks at inserted text: replacing "aa" by "b"
    // in "aaa" gives "ba", and a replacement that contains the pattern cannot cause a loop.
    for (const char *hit = strstr(p, pattern); hit != nullptr; hit = strstr(p, pattern)) {
        out.append(p, static_cast<size_t>(hit - p));
        out += replacement;
        p = hit + plen;
    }
    out += p;
    return copy_of(out);
}

// Only the space character counts here. Tabs and line ends stay, unlike in the skip functions
// below.
void util_remove_spaces(char *s)
{
    if (s == nullptr) {
        return;
    }
    char *start = s;
    while (*start == ' ') {
        start++;
    }
    size_t len = strlen(start);
    while (len > 0 && start[len - 1] == ' ') {
        len--;
    }
    // Source and target overlap when leading spaces were found, which memmove allows. The
    // terminator is not part of len and is written separately.
    memmove(s, start, len);
    s[len] = '\0';
}

char *util_skip_whitespace(const char *s)
{
    // The cast is needed because isspace is undefined for negative values other than EOF, which a
    // signed char above 0x7F would give.
    while (*s != '\0' && isspace(static_cast<unsigned char>(*s))) {
        s++;
    }
    return const_cast<char *>(s);
}

// The result points at the last character itself, not behind it: for "ab  " it is the 'b'. Text
// that is empty or all white space gives s, so the caller must still check that character.
char *util_skip_whitespace_trailing(const char *s)
{
    const char *last = s + strlen(s);
    while (last > s) {
        last--;
        if (!isspace(static_cast<unsigned char>(*last))) {
            return const_cast<char *>(last);
        }
    }
    return const_cast<char *>(s);
}

int util_tolower(int c)
{
    // tolower is defined only for unsigned char values and EOF, so anything outside 0 to UCHAR_MAX
    // is passed through unchanged.
    return (c >= 0 && c <= UCHAR_MAX) ? tolower(c) : c;
}

int util_toupper(int c)
{
    return (c >= 0 && c <= UCHAR_MAX) ? toupper(c) : c;
}

int util_strcasecmp(const char *s1, const char *s2)
{
    // SIZE_MAX means no limit in practice, so the comparison ends at a difference or at the
    // terminator.
    return util_strncasecmp(s1, s2, SIZE_MAX);
}

int util_strncasecmp(const char *s1, const char *s2, size_t n)
{
    // Compares as unsigned bytes, so characters above 0x7F sort after ASCII and suit
    // util_tolower's range.
    const unsigned char *a = reinterpret_cast<const unsigned char *>(s1);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(s2);
    for (size_t i = 0; i < n; i++) {
        int ca = util_tolower(a[i]);
        int cb = util_tolower(b[i]);
        // If one string ends first, its zero differs from the other's character and the shorter
        // one sorts lower. If both end together, ca is 0 and the difference is 0.
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
    }
    return 0;
}

// A string made only of separators gives an array holding just the NULL, not a NULL result.
// Without a separator the whole string is the single piece.
char **util_split_string(const char *str, const char *sep, int max)
{
    if (str == nullptr || *str == '\0') {
        return nullptr;
    }
    std::vector<std::string> pieces;
    if (sep == nullptr || *sep == '\0') {
        pieces.emplace_back(str);
    } else {
        size_t seplen = strlen(sep);
        const char *p = str;
        for (;;) {
            while (strncmp(p, sep, seplen) == 0) {
                p += seplen;  // empty pieces are skipped
            }
            if (*p == '\0') {
                break;
            }
            // Checked before the next cut, so up to max + 1 pieces come back: "a,b,c" with max 1
            // gives "a" and "b,c".
            if (max > 0 && pieces.size() == static_cast<size_t>(max)) {
                pieces.emplace_back(p);  // the rest, separators included
                break;
            }
            const char *next = strstr(p, sep);
            if (next == nullptr) {
                pieces.emplace_back(p);
                break;
            }
            pieces.emplace_back(p, static_cast<size_t>(next - p));
            p = next + seplen;
        }
    }
    // The extra element holds the NULL by which util_free_split finds the end.
    char **array = static_cast<char **>(lib_malloc((pieces.size() + 1) * sizeof(char *)));
    for (size_t i = 0; i < pieces.size(); i++) {
        array[i] = copy_of(pieces[i]);
    }
    array[pieces.size()] = nullptr;
    return array;
}

void util_free_split(char **pieces)
{
    if (pieces == nullptr) {
        return;
    }
    for (char **p = pieces; *p != nullptr; p++) {
        lib_free(*p);
    }
    lib_free(pieces);
}

char *util_gen_hex_address_list(int start, int end, int step)
{
    if (start >= end || step <= 0) {
        return nullptr;
    }
    std::string out;
    char buf[32];
    // The wider type keeps a += step from overflowing when end is close to INT_MAX.
    for (long long a = start; a < end; a += step) {
        snprintf(buf, sizeof buf, "%s0x%X", out.empty() ? "" : "/", static_cast<unsigned int>(a));
        out += buf;
    }
    return copy_of(out);
}

// The result points into filename and lives only as long as it does. A name ending in a dot gives
// an empty string, not NULL.
char *util_get_extension(const char *filename)
{
    if (filename == nullptr) {
        return nullptr;
    }
    const char *dot = strrchr(filename, '.');
    return dot != nullptr ? const_cast<char *>(dot + 1) : nullptr;
}

namespace {

bool has_extension(const char *name, const char *extension)
{
    size_t nlen = strlen(name);
    size_t elen = strlen(extension);
    return nlen >= elen + 2 && util_strcasecmp(name + nlen - elen, extension) == 0;
}

}  // namespace

void util_add_extension(char **name, const char *extension)
{
    if (name == nullptr || *name == nullptr || extension == nullptr || *extension == '\0') {
        return;
    }
    if (has_extension(*name, extension)) {
        return;
    }
    // The new name is built from the old one, so the old one is freed only afterwards. *name must
    // therefore be a lib_malloc string.
    char *joined = util_concat(*name, ".", extension, nullptr);
    lib_free(*name);
    *name = joined;
}

// Works on a copy, so filename is untouched and the caller gets a new string even when no
// extension is added.
char *util_add_extension_const(const char *filename, const char *extension)
{
    char *copy = lib_strdup(filename);
    util_add_extension(&copy, extension);
    return copy;
}

// The slash itself belongs to neither part: "a/b/c" gives "a/b" and "c", while "a/b/" gives "a/b"
// and an empty name. Without a slash the directory is ".", and a NULL path gives "." and an empty
// name.
void util_fname_split(const char *path, char **directory_out, char **name_out)
{
    std::string dir = ".";
    std::string name;
    if (path != nullptr) {
        const char *slash = strrchr(path, '/');
        if (slash == nullptr) {
            name = path;
        } else {
            dir.assign(path, static_cast<size_t>(slash - path));
            name = slash + 1;
        }
    }
    if (directory_out != nullptr) {
        *directory_out = copy_of(dir);
    }
    if (name_out != nullptr) {
        *name_out = copy_of(name);
    }
}
