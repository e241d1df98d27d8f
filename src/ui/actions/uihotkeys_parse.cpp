// Hotkeys file reader: the line reader over a stack of open files, the
// directives with their !if blocks, and the bindings.
#include "ui/actions/uihotkeys_parse.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "framework/files/sysfile.h"
#include "framework/core/util.h"
#include "ui/actions/uiactions.h"
#include "ui/actions/uihotkeys_bexpr.h"
#include "ui/actions/uihotkeys_keys.h"

namespace {

// Bounds the identifiers in !if, the action names and the key names alike.
constexpr size_t kMaxNameLength = 255;
// No binding or condition comes near it; a file with longer lines is no
// hotkeys file (or is /dev/zero's like).
constexpr size_t kMaxLineLength = 4096;
// Also the size of the buffer that ui_hotkeys_parse_hotkey() writes its message to. That function
// gets a bare pointer, so its callers have to supply at least this much.
constexpr size_t kMessageSize = 1024;
// Deeper nesting is no sensible set of files.
constexpr size_t kMaxOpenFiles = 32;

// The latest error of the last parse, as logged: the one that ended it.
std::string last_error;

// One entry of the stack of files being read. It owns fp, which close_top() closes. line is 0
// until a first line has been read, and messages carry a position only after that.
struct open_file_t {
    std::string path;
    FILE *fp;
    long line;
    dev_t device;  // which file it is, however its path was written
    ino_t inode;
};

// One open !if: value is the result of its condition and does not change; has_else is set by !else
// and turns the meaning of value round.
struct cond_t {
    bool value;
    bool has_else;
};

// State of one parse. The last file is the one being read, the last condition the innermost !if.
// conds is not kept per file, so only the end of the whole parse checks that no block is left
// open. input_ended marks a failed read, which the result of read_line() alone does not tell from
// the normal end.
struct parser_t {
    const ui_hotkeys_parse_ops_t *ops;
    std::vector<open_file_t> files;
    std::vector<cond_t> conds;
    bool debug = false;
    bool input_ended = false;
};

// Whether statements take effect at this point: each enclosing block has to be in its active part.
// That is the case when value and has_else differ, so a true condition is active before !else and
// a false one after it. With no block open the answer is true.
bool processing(const parser_t &p)
{
    for (const cond_t &c : p.conds) {
        if (c.value == c.has_else) {
            return false;
        }
    }
    return true;
}

// Puts path and line in front of the text once a line has been read; a text too long for the
// buffer is cut. Only errors go to last_error, so a later warning does not replace one.
void vreport(const parser_t &p, bool error, const char *format, va_list ap)
{
    char text[kMessageSize];
    vsnprintf(text, sizeof text, format, ap);
    std::string line;
    if (!p.files.empty() && p.files.back().line > 0) {
        line = p.files.back().path + ":" + std::to_string(p.files.back().line) + ": ";
    }
    line += text;
    (error ? log_error : log_warning)(p.ops->log, "%s", line.c_str());
    if (error) {
        last_error = line;
    }
}

// Returns false so that a statement can end the parse in one line.
bool __attribute__((format(printf, 2, 3))) error(const parser_t &p, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vreport(p, true, format, ap);
    va_end(ap);
    return false;
}

void __attribute__((format(printf, 2, 3))) warning(const parser_t &p, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vreport(p, false, format, ap);
    va_end(ap);
}

const char *skip_space(const char *s)
{
    while (*s != '\0' && isspace((unsigned char)*s)) {
        ++s;
    }
    return s;
}

// Opens a file as given, else a relative name through the system-file search
// (the data folders, then their "hotkeys" subfolders).
bool open_file(parser_t &p, const char *path)
{
    if (p.files.size() >= kMaxOpenFiles) {
        return error(p, "failed to open '%s': errno %d (%s)", path, EMFILE, strerror(EMFILE));
    }
    // Regular files only: a FIFO would wait for a writer, a device such as
    // /dev/zero never ends.
    FILE *fp = util_fopen_regular(path, "rb");
    int saved_errno = errno;
    std::string found = path;
    // Only a relative name that does not exist is searched for. A file that is there but cannot be
    // opened is reported, not replaced by another of the same name.
    if (fp == nullptr && saved_errno == ENOENT && path[0] != '/') {
        char *full = nullptr;
        if (sysfile_locate(path, nullptr, &full) == 0
            || sysfile_locate(path, "hotkeys", &full) == 0) {
            fp = util_fopen_regular(full, "rb");
            saved_errno = fp == nullptr ? errno : 0;
            found = full;
        }
        lib_free(full);
    }
    if (fp == nullptr && (saved_errno == EINVAL || saved_errno == EISDIR)) {
        return error(p, "failed to open '%s': not a regular file", found.c_str());
    }
    if (fp == nullptr) {
        return error(p, "failed to open '%s': errno %d (%s)", path, saved_errno,
                     strerror(saved_errno));
    }
    // A file that is still being read, under any of its paths, would be
    // read again and again until the nesting bound.
    struct stat st {};
    if (fstat(fileno(fp), &st) != 0) {
        st.st_ino = 0;
    }
    for (const open_file_t &f : p.files) {
        // Compares with the files still open: one that includes itself, directly or through
        // another, is caught, while including a file twice in a row works, as the first has been
        // closed by then. Inode 0 means that fstat() failed and turns the check off.
        if (st.st_ino != 0 && f.device == st.st_dev && f.inode == st.st_ino) {
            fclose(fp);
            return error(p, "failed to open '%s': include loop, the file is already being read.",
                         found.c_str());
        }
    }
    // This may move the entries in memory, so no reference to one may be kept across a call of
    // open_file().
    p.files.push_back({found, fp, 0, st.st_dev, st.st_ino});
    return true;
}

void close_top(parser_t &p)
{
    fclose(p.files.back().fp);
    p.files.pop_back();
}

// The next line of the innermost open file, without its LF (and the CR before
// it); at the end of an included file reading goes on in the including one.
bool read_line(parser_t &p, std::string &line)
{
    while (!p.files.empty()) {
        open_file_t &f = p.files.back();
        line.clear();
        int c;
        // Tells an empty line from the end of the file: a lone LF sets it and leaves line empty. A
        // last line without LF still counts as a line.
        bool any = false;
        while ((c = getc(f.fp)) != EOF) {
            any = true;
            if (c == '\n') {
                break;
            }
            if (line.size() > kMaxLineLength) {  // room for a CR before the LF
                ++f.line;
                error(p, "line longer than %zu characters.", kMaxLineLength);
                p.input_ended = true;
                return false;
            }
            line += (char)c;
        }
        // Checked before the line is handed out, so that a line cut short by a read error is not
        // carried out.
        if (ferror(f.fp)) {
            int e = errno;
            error(p, "read error: %d: %s", e, strerror(e));
            p.input_ended = true;
            return false;
        }
        if (any) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            ++f.line;
            return true;
        }
        close_top(p);
    }
    return false;
}

bool is_name_char(char c)
{
    return isalnum((unsigned char)c) || c == '-' || c == ':' || c == '_';
}

// Only white space or a comment may follow a directive without argument.
bool trailing_ok(const char *rest)
{
    rest = skip_space(rest);
    return *rest == '\0' || *rest == '#' || *rest == ';';
}

bool directive_clear(parser_t &p, const char *arg)
{
    if (!trailing_ok(arg)) {
        return error(p, "syntax error: trailing tokens after !clear.");
    }
    if (processing(p)) {
        if (p.debug) {
            log_message(p.ops->log, "Hotkeys: %s:%ld: !clear -> clearing all hotkeys.",
                        p.files.back().path.c_str(), p.files.back().line);
        }
        p.ops->clear_all();
    }
    return true;
}

bool directive_debug(parser_t &p, const char *arg)
{
    arg = skip_space(arg);
    static const struct {
        const char *word;
        bool on;
    } words[] = {{"enable", true}, {"disable", false}, {"on", true}, {"off", false}};
    for (const auto &w : words) {
        if (strncasecmp(arg, w.word, strlen(w.word)) == 0) {
            if (processing(p)) {
                p.debug = w.on;
            }
            return true;
        }
    }
    return error(p, "syntax error: invalid argument to !debug: '%s'.", arg);
}

bool directive_include(parser_t &p, const char *arg)
{
    // In a skipped part not even the argument is read, so a file named there need not exist.
    if (!processing(p)) {
        return true;
    }
    arg = skip_space(arg);
    if (*arg == '\0') {
        return error(p, "syntax error: missing argument for !include.");
    }
    std::string path;
    if (*arg == '"') {
        const char *s = arg + 1;
        for (;; ++s) {
            if (*s == '\0') {
                return error(p, "syntax error: missing closing quote.");
            }
            if (*s == '"') {
                break;
            }
            if (*s == '\\') {
                if (*++s == '\0') {
                    return error(p, "parse error: unexpected end of line.");
                }
            }
            path += *s;
        }
    } else {
        while (*arg != '\0' && !isspace((unsigned char)*arg)) {
            path += *arg++;
        }
    }
    // Only puts the file on the stack. Its lines come with the next calls of read_line(), and
    // after its end the including file goes on with its own line count.
    return open_file(p, path.c_str());
}

// Identifiers are replaced by their symbol's value; the rest goes to the
// expression tokenizer.
bool directive_if(parser_t &p, const char *arg)
{
    // The tokens are collected in the expression module and not in the parser, so those of an
    // earlier !if have to go first.
    bexpr_reset();
    const char *s = skip_space(arg);
    while (*s != '\0') {
        if (isalpha((unsigned char)*s) || *s == '_') {
            const char *start = s;
            while (isalnum((unsigned char)*s) || *s == '_') {
                ++s;
            }
            size_t len = (size_t)(s - start);
            if (len > kMaxNameLength) {
                return error(p, "syntax error: identifier exceeds maximum length of %zu.",
                             kMaxNameLength);
            }
            std::string name(start, len);
            const bexpr_symbol_t *sym = bexpr_symbol_find(name.c_str());
            if (sym == nullptr) {
                return error(p, "syntax error: unknown identifier '%s'.", name.c_str());
            }
            bexpr_token_add(sym->value ? BEXPR_TRUE : BEXPR_FALSE);
        } else {
            int token = bexpr_token_parse(s, &s);
            if (token < 0) {
                return error(p, "parse error: %s.", bexpr_strerror(bexpr_get_error()));
            }
            bexpr_token_add(token);
        }
        s = skip_space(s);
    }
    bool value = false;
    if (!bexpr_evaluate(&value)) {
        return error(p, "syntax error: %s.", bexpr_strerror(bexpr_get_error()));
    }
    // Pushed in skipped parts too; otherwise an inner !else or !endif would act on the outer
    // block. The condition therefore has to be valid there as well.
    p.conds.push_back({value, false});
    return true;
}

bool directive_else(parser_t &p, const char *arg)
{
    if (!trailing_ok(arg)) {
        return error(p, "syntax error: trailing tokens after !else.");
    }
    if (p.conds.empty() || p.conds.back().has_else) {
        return error(p, "syntax error: %s.", "else without if");
    }
    p.conds.back().has_else = true;
    return true;
}

bool directive_endif(parser_t &p, const char *arg)
{
    if (!trailing_ok(arg)) {
        return error(p, "syntax error: trailing tokens after !endif.");
    }
    if (p.conds.empty()) {
        return error(p, "syntax error: %s.", "endif without if");
    }
    p.conds.pop_back();
    return true;
}

bool directive_undef(parser_t &p, const char *arg)
{
    arg = skip_space(arg);
    if (*arg == '\0') {
        // Reported, and the file goes on.
        error(p, "syntax error: missing argument for !undef.");
        return true;
    }
    uint32_t keysym = 0;
    uint32_t mask = 0;
    char text[kMessageSize];
    if (!ui_hotkeys_parse_hotkey(arg, &keysym, &mask, text)) {
        return error(p, "%s", text);
    }
    const open_file_t &f = p.files.back();
    if (p.debug) {
        // The key came from the name table, so there is a name, though perhaps not the one in the
        // file: Prior is logged as Page_Up.
        log_message(p.ops->log, "Hotkeys %s:%ld: OKRA key: %04x, OKRA mask: %08x, keyname: %s.",
                    f.path.c_str(), f.line, keysym, mask, ui_hotkeys_keysym_name(keysym));
    }
    if (!processing(p)) {
        return true;
    }
    int id = p.ops->find(keysym, mask);
    if (id < 0) {
        warning(p, "hotkey '%s' not found, ignoring.", arg);
        return true;
    }
    if (p.debug) {
        const char *name = ui_action_get_name(id);
        log_message(p.ops->log, "Hotkeys: %s:%ld: found hotkey defined for action %d (%s), clearing.",
                    f.path.c_str(), f.line, id, name != nullptr ? name : "");
    }
    p.ops->clear(id);
    return true;
}

bool directive_warning(parser_t &p, const char *arg)
{
    if (processing(p)) {
        warning(p, "%s", skip_space(arg));
    }
    return true;
}

// Finds the handler for the word after the exclamation mark. Whether the part is skipped is left
// to the handlers, because !if, !else and !endif have to be followed there too, or the blocks
// would no longer pair up.
bool directive(parser_t &p, const char *line)
{
    const char *s = line + 1;
    if (*s == '\0') {
        return error(p, "syntax error: missing keyword after '!'.");
    }
    if (!isalpha((unsigned char)*s)) {
        return error(p, "syntax error: illegal character after '!'.");
    }
    static const struct {
        const char *name;
        bool (*handler)(parser_t &, const char *);
    } directives[] = {
        {"clear", directive_clear}, {"debug", directive_debug},     {"else", directive_else},
        {"endif", directive_endif}, {"if", directive_if},           {"include", directive_include},
        {"undef", directive_undef}, {"warning", directive_warning},
    };
    for (const auto &d : directives) {
        size_t len = strlen(d.name);
        // Case does not matter, but the word has to end here: !iffy is not taken for !if.
        if (strncasecmp(s, d.name, len) == 0
            && (s[len] == '\0' || isspace((unsigned char)s[len]))) {
            return d.handler(p, s + len);
        }
    }
    return error(p, "syntax error: unknown keyword '!%s'.", s);
}

// The key is parsed and the action name looked up in skipped parts as well, so a bad key ends the
// parse there and an unknown action is warned about. Whether the action is valid is asked only
// where the line takes effect.
bool binding(parser_t &p, const char *line)
{
    const char *s = line;
    while (is_name_char(*s)) {
        ++s;
    }
    size_t len = (size_t)(s - line);
    if (len == 0) {
        return error(p, "syntax error: missing action name.");
    }
    if (len > kMaxNameLength) {
        return error(p, "syntax error: action name exceeds allowed length of %zu.",
                     kMaxNameLength);
    }
    std::string name(line, len);
    uint32_t keysym = 0;
    uint32_t mask = 0;
    char text[kMessageSize];
    if (!ui_hotkeys_parse_hotkey(skip_space(s), &keysym, &mask, text)) {
        return error(p, "%s", text);
    }
    if (p.debug) {
        log_message(p.ops->log,
                    "Hotkeys: OKRA keysym: %04x, OKRA modmask: %08x, keyname: %s, action: %s",
                    keysym, mask, ui_hotkeys_keysym_name(keysym), name.c_str());
    }
    int id = ui_action_get_id(name.c_str());
    if (id < 0) {
        warning(p, "unknown action '%s', continuing anyway.", name.c_str());
        return true;
    }
    if (!processing(p)) {
        return true;
    }
    if (!ui_action_is_valid(id)) {
        warning(p, "invalid action '%s' for current emulator, continuing anyway.", name.c_str());
        return true;
    }
    if (!p.ops->bind(id, keysym, mask)) {
        return error(p, "invalid action '%s' for current emulator", name.c_str());
    }
    return true;
}

bool statement(parser_t &p, const std::string &raw)
{
    if (p.debug) {
        log_message(p.ops->log, "(%s) LINE %3ld: '%s'", processing(p) ? "TRUE " : "FALSE",
                    p.files.back().line, raw.c_str());
    }
    std::string text = raw;
    while (!text.empty() && isspace((unsigned char)text.back())) {
        text.pop_back();
    }
    const char *line = skip_space(text.c_str());
    // Comment lines are dropped here. A comment behind a binding needs no care, since
    // ui_hotkeys_parse_hotkey() stops after the key name.
    if (*line == '\0' || *line == '#' || *line == ';') {
        return true;
    }
    return *line == '!' ? directive(p, line) : binding(p, line);
}

}  // namespace

// Reads modifiers in angle brackets, then a key name, and ignores what follows it. Modifier names
// match in any case, key names only as written. Control and Shift in front of F12 add 4 and 64, so
// the mask ends as 68. The outputs count only when the result is true: after a failure the mask
// may hold part of the modifiers.
bool ui_hotkeys_parse_hotkey(const char *text, uint32_t *keysym, uint32_t *mask, char *error)
{
    size_t count = 0;
    const ui_hotkeys_modifier_t *mods = ui_hotkeys_modifier_table(&count);
    const char *s = text;
    *mask = 0;
    while (*s == '<') {
        const char *name = s + 1;
        const ui_hotkeys_modifier_t *found = nullptr;
        bool ends_text = false;
        for (size_t i = 0; i < count && found == nullptr; ++i) {
            size_t len = strlen(mods[i].name);
            if (strncasecmp(name, mods[i].name, len) == 0) {
                if (name[len] == '>') {
                    found = &mods[i];
                } else if (name[len] == '\0') {
                    // The text ends where the closing bracket should be. Leaving the loop keeps s
                    // on the opening bracket, so the key name comes out empty and the error is a
                    // missing key name, not an unknown modifier.
                    ends_text = true;
                }
            }
        }
        if (found == nullptr) {
            if (ends_text) {
                break;
            }
            snprintf(error, kMessageSize, "parse error: unknown modifier '%s'.", name);
            return false;
        }
        *mask |= found->bit;
        s = name + strlen(found->name) + 1;
    }
    const char *start = s;
    while (isalnum((unsigned char)*s) || *s == '_') {
        ++s;
    }
    size_t len = (size_t)(s - start);
    if (len == 0) {
        snprintf(error, kMessageSize, "parse error: no key name found.");
        return false;
    }
    if (len > kMaxNameLength) {
        snprintf(error, kMessageSize, "parse error: key name exceeds allow size (%zu)",
                 kMaxNameLength);
        return false;
    }
    std::string key(start, len);
    *keysym = ui_hotkeys_keysym_from_name(key.c_str());
    if (*keysym == 0) {
        snprintf(error, kMessageSize, "parse error: unknown key name '%s'.", key.c_str());
        return false;
    }
    return true;
}

// Statements are carried out as they are read, and nothing is undone here on failure: the effects
// of the lines before the bad one stay. last_error is shared, so parses must not overlap.
bool ui_hotkeys_parse(const char *path, const ui_hotkeys_parse_ops_t *ops)
{
    parser_t p;
    p.ops = ops;
    last_error.clear();
    if (!open_file(p, path)) {
        return false;
    }
    bool ok = true;
    std::string line;
    while (ok && read_line(p, line)) {
        ok = statement(p, line);
    }
    // read_line() returns false after a failed read just as at the normal end.
    ok = ok && !p.input_ended;
    while (!p.files.empty()) {
        close_top(p);
    }
    // Tested only when nothing failed before, so that last_error keeps the error that ended the
    // parse. With no file open any more, this message has no position.
    if (ok && !p.conds.empty()) {
        ok = error(p, "syntax error: unterminated !if at end of input.");
    }
    return ok;
}

// The string belongs to this module, and the pointer is good until the next parse starts. An
// !undef without argument leaves its message here although the parse goes on, so the result of
// ui_hotkeys_parse() tells whether it failed, not this text.
const char *ui_hotkeys_parse_last_error(void)
{
    return last_error.c_str();
}
