// Log: channels, levels and the three targets (standard output, log file,
// monitor). Every call runs under one recursive mutex, so a target that logs
// back into the log does not deadlock.
#include "framework/core/log.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/lib.h"
#include "framework/core/log_internal.h"
#include "monitor/monitor.h"

namespace okra_log {

std::recursive_mutex &lock()
{
    // Kept on the heap and never destroyed, so code that logs while static objects are torn down
    // still finds a working mutex.
    static std::recursive_mutex *m = new std::recursive_mutex;
    return *m;
}

state_t &state()
{
    static state_t s;
    return s;
}

}  // namespace okra_log

using okra_log::lock;
using okra_log::state;

namespace {

using guard_t = std::lock_guard<std::recursive_mutex>;

// Channel names by number; a closed channel is NULL.
std::vector<char *> &channels()
{
    // A log_t is an index into this table. Closing a channel therefore empties its slot instead of
    // erasing it, which would renumber the channels behind it.
    static std::vector<char *> *table = new std::vector<char *>;
    return *table;
}

// While this is NULL, log_helper sends monitor lines to monitor_out.
log_monitor_output_t monitor_output = nullptr;

// Prefix words by (level / 32) & 7.
const char *const level_prefix[8] = {
    "",
    "\033[91;40mFatal\033[0m - ",
    "\033[91;40mError\033[0m - ",
    "\033[95;40mWarning\033[0m - ",
    "", "", "", "",
};

// Drops every ESC and, after "ESC [", everything up to and including the next "m".
std::string strip_colours(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\033') {
            out.push_back(s[i]);
            continue;
        }
        if (i + 1 < s.size() && s[i + 1] == '[') {
            // The index is left on the "m" and the loop's own step moves past it, so
            // "\033[91;40mFatal" becomes "Fatal". Without a closing "m" the rest of the string is
            // dropped.
            size_t m = s.find('m', i + 2);
            i = (m == std::string::npos) ? s.size() : m;
        }
    }
    return out;
}

// NULL stands for a negative, too large or closed number; log_helper then prints the line without
// a channel name. The caller holds the lock, as the table may change under another thread.
const char *channel_name(log_t log)
{
    auto &table = channels();
    if (log < 0 || static_cast<size_t>(log) >= table.size()) {
        return nullptr;
    }
    return table[static_cast<size_t>(log)];
}

// The terminal target: error and fatal lines go to standard error, the
// others to standard output.
bool write_terminal(const std::string &header, const std::string &text, bool error_line)
{
    int (*write_line)(const char *, const char *) =
        error_line ? archdep_error_logger : archdep_default_logger;
    // Each line of the text is written separately with its own header, but an empty one gets no
    // header. "a\n\nb" gives header and "a", an empty line, then header and "b". A trailing
    // newline yields one more empty line.
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos
                                                                          : end - start);
        const char *prefix = piece.empty() ? "" : header.c_str();
        if (write_line(prefix, piece.c_str()) < 0) {
            return false;
        }
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

// Unlike the terminal target, a text of several lines gets its header only once. The flush after
// each call hands the text to the system, so it is not lost in the buffer if the program crashes.
bool write_file(FILE *f, const std::string &header, const std::string &text)
{
    if (fprintf(f, "%s%s\n", header.c_str(), text.c_str()) < 0) {
        return false;
    }
    return fflush(f) == 0;
}

// Every text an owner has had: a replaced one may still be in a line (the
// command line is logged after its options were applied).
std::map<std::string, std::set<std::string>> &secrets()
{
    static auto *table = new std::map<std::string, std::set<std::string>>;
    return *table;
}

void mask_secrets(std::string &text)
{
    for (const auto &[owner, texts] : secrets()) {
        for (const std::string &secret : texts) {
            // The search goes on behind the four asterisks just written, so a secret that itself
            // consists of asterisks cannot match its own replacement for ever. The texts must not
            // be empty, since an empty one matches at each position; log_set_secret keeps those
            // out.
            for (size_t at = text.find(secret); at != std::string::npos;
                 at = text.find(secret, at + 4)) {
                text.replace(at, secret.size(), "****");
            }
        }
    }
}

// Common path of the logging calls: filter, build the header, format, mask, then write to each
// active target. A line that is filtered out counts as success and returns 0; -1 means that
// formatting or at least one target failed.
int log_helper(log_t log, unsigned int level, const char *format, va_list ap)
{
    guard_t guard(lock());
    auto &s = state();

    // Lower numbers are more severe. The cast turns a negative limit into a very large one, so -1
    // lets each level through.
    if (level > static_cast<unsigned int>(s.level_limit)) {
        return 0;
    }
    // With no target on, the work of formatting is saved.
    if (!s.stdout_on && !s.file_on && !s.monitor_on) {
        return 0;
    }

    // Each prefix covers 32 levels: 64 to 95 give index 2, "Error", and 96 to 127 give index 3,
    // "Warning". The mask keeps larger levels inside the table.
    const char *prefix = level_prefix[(level / 32) & 7];
    const char *name = channel_name(log);
    std::string header;
    if (name != nullptr && *name != '\0') {
        char *h = lib_msprintf("\033[97;40m%s\033[0m: %s", name, prefix);
        header = h;
        lib_free(h);
    } else {
        header = prefix;
    }

    char *formatted = lib_mvsprintf(format, ap);
    if (formatted == nullptr) {
        fputs("log_helper: internal error (lib_mvsprintf returned NULL)\n", stderr);
        return -1;
    }
    std::string text = formatted;
    lib_free(formatted);
    // Masking comes after formatting, so that secrets passed in as arguments are found too, and
    // before the text is copied for the targets.
    mask_secrets(text);

    const std::string plain_header = strip_colours(header);
    const std::string plain_text = strip_colours(text);
    const bool error_line = level >= LOG_LEVEL_FATAL && level < LOG_LEVEL_WARNING;
    const bool terminal = archdep_default_logger_is_terminal();
    // Colours survive only if they are switched on and the stream this line goes to is a terminal.
    // Standard error and standard output are asked separately, as one may be redirected without
    // the other.
    const bool plain_stdout =
        !s.colour_on || !(error_line ? archdep_error_logger_is_terminal() : terminal);
    // The monitor follows standard output: if that is on but redirected, the monitor text is plain
    // too.
    const bool plain_monitor = !s.colour_on || (s.stdout_on && !terminal);

    bool ok = true;
    if (s.stdout_on) {
        // The call stands to the left of && so that it runs whatever ok holds. The same order
        // below lets a failed target leave the remaining ones their line.
        ok = write_terminal(plain_stdout ? plain_header : header,
                            plain_stdout ? plain_text : text, error_line) && ok;
    }
    if (s.file_on && s.stream != nullptr) {
        ok = write_file(s.stream, plain_header, plain_text) && ok;
    }
    if (s.monitor_on) {
        log_monitor_output_t out = monitor_output != nullptr ? monitor_output : monitor_out;
        const std::string &mh = plain_monitor ? plain_header : header;
        const std::string &mt = plain_monitor ? plain_text : text;
        ok = out("%s%s\n", mh.c_str(), mt.c_str()) >= 0 && ok;
    }
    return ok ? 0 : -1;
}

}  // namespace

// The lowest closed slot is used again before the table grows: with 0, 1 and 2 open, closing 1
// makes the next log_open return 1. A closed number must therefore not be used any longer. A NULL
// name opens a channel whose lines carry no name.
log_t log_open(const char *name)
{
    guard_t guard(lock());
    auto &table = channels();
    char *copy = lib_strdup(name != nullptr ? name : "");
    for (size_t i = 0; i < table.size(); i++) {
        if (table[i] == nullptr) {
            table[i] = copy;
            return static_cast<log_t>(i);
        }
    }
    table.push_back(copy);
    return static_cast<log_t>(table.size() - 1);
}

bool log_errors_reach_terminal(void)
{
    guard_t guard(lock());
    const auto &s = state();
    return s.stdout_on && s.level_limit >= LOG_LEVEL_ERROR;
}

// Uses the same substring test as mask_secrets, so a 1 means the text contains something that
// log_helper would mask.
int log_holds_secret(const char *text)
{
    guard_t guard(lock());
    if (text == nullptr) {
        return 0;
    }
    std::string_view view(text);
    for (const auto &[owner, texts] : secrets()) {
        for (const std::string &secret : texts) {
            if (view.find(secret) != std::string_view::npos) {
                return 1;
            }
        }
    }
    return 0;
}

void log_set_secret(const char *owner, const char *text)
{
    guard_t guard(lock());
    if (owner == nullptr) {
        return;
    }
    // NULL forgets all texts of this owner. Other texts are added to the earlier ones, and an
    // empty text changes nothing.
    if (text == nullptr) {
        secrets().erase(owner);
    } else if (*text != '\0') {
        secrets()[owner].insert(text);
    }
}

int log_close(log_t log)
{
    guard_t guard(lock());
    auto &table = channels();
    if (log < 0 || static_cast<size_t>(log) >= table.size() ||
        table[static_cast<size_t>(log)] == nullptr) {
        return -1;
    }
    lib_free(table[static_cast<size_t>(log)]);
    table[static_cast<size_t>(log)] = nullptr;
    return 0;
}

// Closed slots are NULL, which free() accepts. Numbering starts at 0 again afterwards, so numbers
// handed out before are no longer valid.
void log_close_all(void)
{
    guard_t guard(lock());
    auto &table = channels();
    for (char *name : table) {
        lib_free(name);
    }
    table.clear();
    table.shrink_to_fit();
}

// The va_list is used up by the formatting; the caller still has to call va_end and must not read
// further arguments from it.
int log_vout(log_t log, unsigned int level, const char *format, va_list ap)
{
    return log_helper(log, level, format, ap);
}

#define OKRA_LOG_AT(function, level)                         \
    int function(log_t log, const char *format, ...)         \
    {                                                        \
        va_list ap;                                          \
        va_start(ap, format);                                \
        int r = log_helper(log, level, format, ap);          \
        va_end(ap);                                          \
        return r;                                            \
    }

OKRA_LOG_AT(log_fatal, LOG_LEVEL_FATAL)
OKRA_LOG_AT(log_error, LOG_LEVEL_ERROR)
OKRA_LOG_AT(log_warning, LOG_LEVEL_WARNING)
OKRA_LOG_AT(log_message, LOG_LEVEL_MESSAGE)
OKRA_LOG_AT(log_verbose, LOG_LEVEL_VERBOSE)
OKRA_LOG_AT(log_debug, LOG_LEVEL_DEBUG)

int log_debug_default(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = log_helper(LOG_DEFAULT, LOG_LEVEL_DEBUG, format, ap);
    va_end(ap);
    return r;
}

int log_out(log_t log, unsigned int level, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = log_helper(log, level, format, ap);
    va_end(ap);
    return r;
}

int log_get_limit(void)
{
    guard_t guard(lock());
    return state().level_limit;
}

void log_set_limit_early(int n)
{
    guard_t guard(lock());
    // level_limit takes effect with the next logged line; limit_override keeps the same value as a
    // separate record of this early choice.
    state().level_limit = n;
    state().limit_override = n;
}

void log_early_init(int argc, char **argv)
{
    // The first matching option wins, so "-silent -debug" gives 95. That is the last level with
    // the "Error" prefix: fatal and error lines pass and warnings do not. The arguments are only
    // read, not removed.
    for (int i = 1; i < argc && argv[i] != nullptr; i++) {
        const char *a = argv[i];
        if (strcmp(a, "-verbose") == 0 || strcmp(a, "--verbose") == 0) {
            log_set_limit_early(191);
            return;
        }
        if (strcmp(a, "-silent") == 0 || strcmp(a, "--silent") == 0) {
            log_set_limit_early(95);
            return;
        }
        if (strcmp(a, "-debug") == 0 || strcmp(a, "--debug") == 0) {
            log_set_limit_early(255);
            return;
        }
    }
}

// NULL brings back monitor_out. The function is called with the log's lock held, so it may log
// from the same thread but must not wait for another thread that logs.
void log_set_monitor_output(log_monitor_output_t out)
{
    guard_t guard(lock());
    monitor_output = out;
}
