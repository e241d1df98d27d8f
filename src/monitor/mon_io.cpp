// Monitor output and input: the console and the log, command files played
// with playback and -moncommands, and the recording of typed commands.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/net/socket.h"
#include "framework/files/sysfile.h"
#include "monitor/mon_internal.h"
#include "monitor/monitor_binary.h"
#include "monitor/monitor_network.h"
#include "ui/core/ui.h"
#include "ui/monitor/uimon.h"

static FILE *mon_log_file = nullptr;

struct playback_level {
    FILE *file;
    std::string name;
    unsigned int line_number = 0;  // of the line read last
};
// The top of the stack is the back of the vector.
static std::vector<playback_level> playback_stack;
static const size_t MAX_PLAYBACK_DEPTH = 128;
bool playback_startup = false;

static FILE *recording_file = nullptr;
static std::string recording_name;

/* ------------------------------------------------------------ output */

// Text collected while the console cannot take output at once.
static const size_t CONSOLE_BUFFER_SIZE = 10000;
static std::string console_buffer;
static int console_buffer_kind = 0;

// Output kinds: plain text, then PETSCII and screen codes, each in the
// lower-case and in the upper-case character set.
enum out_kind_t { OUT_TEXT, OUT_PETSCII, OUT_SCRCODE, OUT_PETSCII_UPPER, OUT_SCRCODE_UPPER };

static int write_kind(const char *text, int kind, int len)
{
    int r = 0;
    switch (kind) {
    case OUT_TEXT: r = uimon_out(text); break;
    case OUT_PETSCII: r = uimon_petscii_out(text, len); break;
    case OUT_SCRCODE: r = uimon_scrcode_out(text, len); break;
    case OUT_PETSCII_UPPER: r = uimon_petscii_upper_out(text, len); break;
    default: r = uimon_scrcode_upper_out(text, len); break;
    }
    return r ? 1 : 0;
}

int monitor_console_flush(void)
{
    if (console_buffer.empty()) {
        return 0;
    }
    int r = write_kind(console_buffer.c_str(), console_buffer_kind, static_cast<int>(console_buffer.size()));
    console_buffer.clear();
    return r;
}

static int console_write(const char *text, int kind, int len)
{
    if (console_log == nullptr || !console_log->console_cannot_output) {
        int flushed = monitor_console_flush();
        console_buffer_kind = kind;
        return (write_kind(text, kind, len) || flushed) ? 1 : 0;
    }
    if (kind != console_buffer_kind) {
        monitor_console_flush();
        console_buffer_kind = kind;
    }
    size_t n = kind == OUT_TEXT ? strlen(text) : strnlen(text, static_cast<size_t>(len));
    if (console_buffer.size() + n > CONSOLE_BUFFER_SIZE) {
        monitor_console_flush();
        if (n > CONSOLE_BUFFER_SIZE) {
            return 0;
        }
    }
    console_buffer.append(text, n);
    return 0;
}

// PETSCII or screen codes as ASCII for a remote client. In the upper-case
// set the letters of both halves show as capitals: the control range
// 1-26 and the unshifted letters move to where the ASCII conversion has
// its capitals.
static std::string remote_text(const char *text, int kind, int len)
{
    if (kind == OUT_TEXT) {
        return text;
    }
    std::string out;
    for (int i = 0; i < len; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (kind == OUT_SCRCODE || kind == OUT_SCRCODE_UPPER) {
            c = charset_screencode_to_petscii(c);
        } else if (kind == OUT_PETSCII_UPPER && c >= 1 && c <= 26) {
            c |= 0x60;
        } else if (kind == OUT_PETSCII_UPPER && c >= 65 && c <= 90) {
            c |= 0x20;
        }
        out.push_back(static_cast<char>(charset_petscii_to_ascii(c, 0)));
    }
    return out;
}

static int out_kind(int kind, int len, const char *format, va_list ap)
{
    char *text = lib_mvsprintf(format, ap);
    if (text == nullptr) {
        return -1;
    }
    int n = kind == OUT_TEXT ? static_cast<int>(strlen(text)) : len;
    if (monitor_network_is_connected()) {
        std::string out = remote_text(text, kind, n);
        int sent = monitor_network_send(out.data(), out.size());
        if (mon_log_file) {
            fputs(out.c_str(), mon_log_file);
        }
        lib_free(text);
        if (sent < 0) {
            mon_stop_output = true;
            return -1;
        }
        return n;
    }
    int failed = console_write(text, kind, n);
    if (mon_log_file) {
        fputs(text, mon_log_file);
    }
    lib_free(text);
    return failed ? 0 : n;
}

int monitor_out(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int r = out_kind(OUT_TEXT, 0, format, ap);
    va_end(ap);
    return r;
}

#define MONITOR_OUT_CHARSET(name, kind)               \
    int name(int len, const char *format, ...)        \
    {                                                 \
        va_list ap;                                   \
        va_start(ap, format);                         \
        int r = out_kind(kind, len, format, ap);      \
        va_end(ap);                                   \
        return r;                                     \
    }

MONITOR_OUT_CHARSET(monitor_out_petscii, OUT_PETSCII)
MONITOR_OUT_CHARSET(monitor_out_scrcode, OUT_SCRCODE)
MONITOR_OUT_CHARSET(monitor_out_petscii_upper, OUT_PETSCII_UPPER)
MONITOR_OUT_CHARSET(monitor_out_scrcode_upper, OUT_SCRCODE_UPPER)

// The pending line: what the next read returns instead of reading.
static char *pending_line = nullptr;

// Waits for a line from the remote clients; NULL when the binary client
// asked to leave or went away. The main lock is given up around each wait,
// so that the user interface goes on meanwhile.
static char *read_remote_line(void)
{
    char *line = nullptr;
    while (line == nullptr && pending_line == nullptr) {
        okra_network_socket_t *sockets[3] = {nullptr, nullptr, nullptr};
        int n = 0;
        if (monitor_network_is_connected()) {
            sockets[n++] = monitor_network_get_client();
        } else {
            monitor_network_poll();
        }
        if (monitor_binary_is_connected()) {
            if (monitor_binary_get_client()) {
                sockets[n++] = monitor_binary_get_client();
            }
        } else {
            monitor_binary_poll();
        }
        if (!monitor_network_is_connected() && !monitor_binary_is_connected()) {
            return nullptr;
        }
        // A line the client sent with an earlier one is read at once.
        if (n > 0 && !monitor_network_line_waiting()) {
            bool yield = mainlock_is_emu_thread();
            if (yield) {
                mainlock_yield_begin();
            }
            okra_network_select_multiple(sockets);
            if (yield) {
                mainlock_yield_end();
            }
        }
        if (monitor_binary_is_connected() && monitor_binary_process() == 0) {
            return nullptr;
        }
        if (monitor_network_is_connected()) {
            if (monitor_network_read_line(&line) == 0) {
                pending_line = lib_strdup("x");
                monitor_out("x\n");
            }
        }
        ui_dispatch_events();
    }
    return line;
}

char *monitor_read_line(const char *prompt)
{
    if (monitor_network_is_connected() && monitor_network_send(prompt, strlen(prompt)) < 0) {
        monitor_network_drop_client();
        return nullptr;
    }
    char *line = nullptr;
    if (pending_line) {
        line = pending_line;
        pending_line = nullptr;
    } else if (monitor_network_is_connected() || monitor_binary_is_connected()) {
        line = read_remote_line();
        if (line == nullptr && pending_line == nullptr && !monitor_network_is_connected() &&
            !monitor_binary_is_connected() && !exit_mon) {
            // The last client went away: the machine runs on.
            exit_mon = 1;
        }
    } else {
        monitor_console_flush();
        line = uimon_get_in(nullptr, prompt);
    }
    if (pending_line) {
        lib_free(line);
        line = pending_line;
        pending_line = nullptr;
    }
    if (line && mon_log_file) {
        fprintf(mon_log_file, "%s%s\n", prompt, line);
    }
    return line;
}

/* ------------------------------------------------------------ log */

int monitor_log_open(const char *name)
{
    monitor_log_close();
    if (name == nullptr) {
        return -1;
    }
    mon_log_file = fopen(name, "a");
    return mon_log_file ? 0 : -1;
}

void monitor_log_close(void)
{
    if (mon_log_file) {
        fclose(mon_log_file);
        mon_log_file = nullptr;
    }
}

/* ------------------------------------------------------------ playback */

bool monitor_playback_active(void)
{
    return !playback_stack.empty();
}

int monitor_playback_open(const char *filename, bool push_on_top)
{
    log_message(LOG_DEFAULT, "Opening monitor command playback file: %s", filename);
    if (playback_stack.size() >= MAX_PLAYBACK_DEPTH) {
        // Nesting this deep is a runaway loop of command files; refusing the
        // file keeps the machine (and its unsaved media) running.
        log_error(LOG_DEFAULT, "Max level of playback file depth %d reached, not opening '%s'",
                  static_cast<int>(MAX_PLAYBACK_DEPTH), filename);
        monitor_out("Cannot open '%s'.\n", filename);
        return -1;
    }
    FILE *fp = fopen(filename, "r");
    if (fp == nullptr) {
        fp = sysfile_open(filename, nullptr, nullptr, "r");
    }
    if (fp == nullptr) {
        log_error(LOG_DEFAULT, "Failed to open playback file: '%s'", filename);
        monitor_out("Cannot open '%s'.\n", filename);
        return -1;
    }
    playback_level level{fp, filename};
    if (push_on_top || playback_stack.empty()) {
        playback_stack.push_back(level);
    } else {
        playback_stack.insert(playback_stack.begin(), level);
    }
    return 0;
}

static std::string trimmed(const char *s)
{
    std::string t(s);
    size_t b = t.find_first_not_of(" \t");
    if (b == std::string::npos) {
        return "";
    }
    size_t e = t.find_last_not_of(" \t");
    return t.substr(b, e - b + 1);
}

// The longest command line a command file may hold.
static const size_t MAX_PLAYBACK_LINE = 1023;

// Reads one line of a command file, without its end, into `line`; false at
// the end of the file.  A line longer than MAX_PLAYBACK_LINE is read to its
// end all the same and reported by `too_long`, so that no piece of it is run.
static bool read_playback_line(FILE *f, std::string &line, bool &too_long)
{
    line.clear();
    bool overflow = false;
    bool any = false;
    int c = EOF;
    while ((c = getc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() <= MAX_PLAYBACK_LINE) {
            line.push_back(static_cast<char>(c));
        } else {
            overflow = true;
        }
    }
    if (!any) {
        return false;
    }
    if (!overflow && !line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    too_long = overflow || line.size() > MAX_PLAYBACK_LINE;
    line.resize(strcspn(line.c_str(), "\r"));
    return true;
}

void monitor_playback_step(void)
{
    if (playback_stack.empty()) {
        return;
    }
    playback_level &level = playback_stack.back();
    std::string raw;
    bool too_long = false;
    if (!read_playback_line(level.file, raw, too_long)) {
        monitor_playback_close();
        return;
    }
    level.line_number++;
    if (too_long) {
        log_error(LOG_DEFAULT, "Monitor playback file '%s', line %u: longer than %u characters, skipped",
                  level.name.c_str(), level.line_number, static_cast<unsigned int>(MAX_PLAYBACK_LINE));
        monitor_out("Line %u of '%s' is longer than %u characters: skipped.\n", level.line_number,
                    level.name.c_str(), static_cast<unsigned int>(MAX_PLAYBACK_LINE));
        return;
    }
    std::string line = trimmed(raw.c_str());
    log_message(LOG_DEFAULT, "Monitor playback command: %s", line.c_str());
    monitor_run_playback_line(line.c_str());
}

void monitor_playback_close(void)
{
    if (playback_stack.empty()) {
        return;
    }
    playback_level level = playback_stack.back();
    playback_stack.pop_back();
    fclose(level.file);
    log_message(LOG_DEFAULT, "Closed monitor command playback file: %s", level.name.c_str());
    if (playback_stack.empty() && playback_startup) {
        playback_startup = false;
        exit_mon = 1;
        mon_close_console = true;
        monitor_pause_again_on_leaving();
    }
}

void monitor_playback_close_all(void)
{
    playback_startup = false;
    while (!playback_stack.empty()) {
        monitor_playback_close();
    }
}

/* ------------------------------------------------------------ recording */

void monitor_record_start(const char *filename)
{
    if (recording_file) {
        monitor_out("Recording already in progress. Use 'stop' to end recording.\n");
        return;
    }
    recording_file = fopen(filename, "w");
    if (recording_file == nullptr) {
        monitor_out("Cannot create `%s'.\n", filename);
        return;
    }
    setbuf(recording_file, nullptr);
    recording_name = filename;
}

void monitor_record_stop(void)
{
    if (recording_file == nullptr) {
        monitor_out("No file is currently being recorded.\n");
        return;
    }
    fclose(recording_file);
    recording_file = nullptr;
    monitor_out("Closed file %s.\n", recording_name.c_str());
}

void monitor_record_line(const char *line)
{
    if (recording_file == nullptr) {
        return;
    }
    std::string t = trimmed(line);
    if (t == "stop") {
        return;
    }
    if (fprintf(recording_file, "%s\n", t.c_str()) < 0) {
        monitor_out("Error while recording commands. Output file closed.\n");
        fclose(recording_file);
        recording_file = nullptr;
    }
}
