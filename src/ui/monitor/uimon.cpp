// The monitor console on the text terminal: a fixed 80 by 25 console record,
// output to standard output and input lines read from standard input, with
// the line editor when it is a terminal.
#include "ui/monitor/uimon.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <string>

#include "framework/core/charset.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "monitor/monitor.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "ui/monitor/uimon_terminal.h"
#include "ui/monitor/uimon_window.h"
#include "ui/window/canvas_host.h"

static console_t terminal_console = {80, 25, 0, 0};

// A terminal gets the line editor; piped or redirected input is read
// line by line as it comes.
static char *read_stdin_line(const char *prompt)
{
    if (isatty(STDIN_FILENO)) {
        fflush(stdout);
        return uimon_terminal_read(prompt);
    }
    fputs(prompt, stdout);
    fflush(stdout);
    char buf[1024];
    if (fgets(buf, sizeof buf, stdin) == nullptr) {
        return nullptr;
    }
    buf[strcspn(buf, "\r\n")] = '\0';
    return lib_strdup(buf);
}

static uimon_line_reader_t line_reader = read_stdin_line;

// The console window serves while the toolkit runs and "NativeMonitor" is
// 0; "-console" and "NativeMonitor" 1 use the terminal.
static bool use_window = false;

static bool window_wanted(void)
{
    int native = 0;
    if (console_mode || !ui_gtk_active()) {
        return false;
    }
    resources_get_int("NativeMonitor", &native);
    return native == 0;
}

void uimon_set_line_reader(uimon_line_reader_t reader)
{
    line_reader = reader ? reader : read_stdin_line;
}

void uimon_terminal_console_size(int *cols, int *rows)
{
    *cols = 80;
    *rows = 25;
    struct winsize ws;
    if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        *cols = ws.ws_col < 40 ? 40 : ws.ws_col;
        *rows = ws.ws_row < 22 ? 22 : ws.ws_row;
    }
    static bool titled = false;
    if (!titled && isatty(STDOUT_FILENO) && std::getenv("WINDOWID") == nullptr) {
        titled = true;
        std::printf("\033]2;OKRA monitor console (%d)\007", static_cast<int>(getpid()));
        std::fflush(stdout);
    }
}

int uimon_init(void)
{
    return 0;
}

void uimon_shutdown(void)
{
    uimon_terminal_shutdown();
}

// The terminal the program was started from; none when standard input or
// output is no terminal, since there would be nobody to type or to read. A
// line reader set in place of standard input needs no terminal.
static console_t *native_console_open(void)
{
    if (line_reader != read_stdin_line) {
        return &terminal_console;
    }
    if (!isatty(STDIN_FILENO)) {
        log_error(LOG_DEFAULT, "native_console_open: stdin is not a tty.");
        return nullptr;
    }
    if (!isatty(STDOUT_FILENO)) {
        log_error(LOG_DEFAULT, "native_console_open: stdout is not a tty.");
        return nullptr;
    }
    uimon_terminal_console_size(&terminal_console.console_xres, &terminal_console.console_yres);
    return &terminal_console;
}

console_t *uimon_window_open(bool display_now)
{
    use_window = window_wanted();
    if (use_window) {
        return uimon_window_console_open(display_now);
    }
    return native_console_open();
}

console_t *uimon_window_resume(void)
{
    if (use_window) {
        return uimon_window_console_resume();
    }
    return &terminal_console;
}

void uimon_window_suspend(void)
{
    if (use_window) {
        uimon_window_console_suspend();
    }
}

void uimon_window_close(void)
{
    if (use_window) {
        uimon_window_console_hide();
    }
    fflush(stdout);
}

void uimon_set_interface(monitor_interface_s **interfaces, int count)
{
    (void)interfaces;
    (void)count;
}

void uimon_notify_change(void)
{
}

char *uimon_get_in(char **pending, const char *prompt)
{
    if (pending && *pending) {
        char *p = *pending;
        *pending = nullptr;
        return p;
    }
    if (use_window) {
        return uimon_window_console_get_in(prompt);
    }
    return line_reader(prompt);
}

int uimon_out(const char *text)
{
    if (use_window) {
        uimon_window_console_out(text);
        return 0;
    }
    int r = fputs(text, stdout) == EOF ? 1 : 0;
    fflush(stdout);
    return r;
}

// One PETSCII byte on the text terminal: the printable ASCII range as it
// stands, so that a byte can neither break the line nor vanish; tab, line
// feed and carriage return as "."; 0 as "@"; the rest as the character
// set's ASCII look.
static char native_petscii_char(uint8_t c)
{
    if (c == 9 || c == 10 || c == 13) {
        return '.';
    }
    if (c == 0) {
        return '@';
    }
    if (c < 32 || c > 126) {
        return static_cast<char>(charset_petscii_to_ascii(c, 1));
    }
    return static_cast<char>(c);
}

static int convert_out(const char *text, int len, bool screencode, bool upper_set)
{
    if (use_window) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
        if (screencode) {
            uimon_window_console_scrcode_out(bytes, len, upper_set);
        } else {
            uimon_window_console_petscii_out(bytes, len, upper_set);
        }
        return 0;
    }
    // The terminal shows both character sets alike.
    for (int i = 0; i < len; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (screencode) {
            c = charset_screencode_to_petscii(c);
        }
        if (fputc(native_petscii_char(c), stdout) == EOF) {
            return 1;
        }
    }
    fflush(stdout);
    return 0;
}

int uimon_petscii_out(const char *text, int len)
{
    return convert_out(text, len, false, false);
}

int uimon_scrcode_out(const char *text, int len)
{
    return convert_out(text, len, true, false);
}

int uimon_petscii_upper_out(const char *text, int len)
{
    return convert_out(text, len, false, true);
}

int uimon_scrcode_upper_out(const char *text, int len)
{
    return convert_out(text, len, true, true);
}
