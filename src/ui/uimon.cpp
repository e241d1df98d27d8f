// The monitor console on the text terminal: a fixed 80 by 25 console record,
// output to standard output and input lines read from standard input, with
// the line editor when it is a terminal.
#include "ui/uimon.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "framework/charset.h"
#include "framework/lib.h"
#include "monitor/mon_internal.h"
#include "ui/uimon_terminal.h"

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

void uimon_set_line_reader(uimon_line_reader_t reader)
{
    line_reader = reader ? reader : read_stdin_line;
}

int uimon_init(void)
{
    return 0;
}

void uimon_shutdown(void)
{
    uimon_terminal_shutdown();
}

console_t *uimon_window_open(bool display_now)
{
    (void)display_now;
    return &terminal_console;
}

console_t *uimon_window_resume(void)
{
    return &terminal_console;
}

void uimon_window_suspend(void)
{
}

void uimon_window_close(void)
{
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
    return line_reader(prompt);
}

int uimon_out(const char *text)
{
    int r = fputs(text, stdout) == EOF ? 1 : 0;
    fflush(stdout);
    return r;
}

static int convert_out(const char *text, int len, bool screencode)
{
    for (int i = 0; i < len; ++i) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (screencode) {
            c = charset_screencode_to_petscii(c);
        }
        if (fputc(charset_petscii_to_ascii(c, 0), stdout) == EOF) {
            return 1;
        }
    }
    fflush(stdout);
    return 0;
}

int uimon_petscii_out(const char *text, int len)
{
    return convert_out(text, len, false);
}

int uimon_scrcode_out(const char *text, int len)
{
    return convert_out(text, len, true);
}
