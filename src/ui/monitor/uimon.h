// The monitor console: where the monitor's text goes and its input lines
// come from. On the text terminal lines are read from standard input and
// text is written to standard output.
#pragma once

struct console_s;
struct monitor_interface_s;

int uimon_init(void);
void uimon_shutdown(void);

struct console_s *uimon_window_open(bool display_now);
struct console_s *uimon_window_resume(void);
void uimon_window_suspend(void);
void uimon_window_close(void);
void uimon_set_interface(struct monitor_interface_s **interfaces, int count);
void uimon_notify_change(void);

// A new line without its end (freed with lib_free), or NULL when input is
// closed. `pending` may hold a line to return instead.
char *uimon_get_in(char **pending, const char *prompt);
int uimon_out(const char *text);
int uimon_petscii_out(const char *text, int len);
int uimon_scrcode_out(const char *text, int len);
// The same in the upper-case character set.
int uimon_petscii_upper_out(const char *text, int len);
int uimon_scrcode_upper_out(const char *text, int len);

// The terminal console's size: the terminal's columns (at least 40, 80
// when it cannot be read) and rows (at least 22, 25 when unknown). On its
// first call on a terminal outside a terminal window that names itself
// (WINDOWID unset) the title becomes "OKRA monitor console (pid)".
void uimon_terminal_console_size(int *cols, int *rows);

// The line reader of the terminal console; tests replace it.
typedef char *(*uimon_line_reader_t)(const char *prompt);
void uimon_set_line_reader(uimon_line_reader_t reader);
