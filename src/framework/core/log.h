// Log: named channels, six levels, a global level limit and three targets
// (standard output, the log file, the machine-code monitor). Safe to call from
// any thread and before the settings exist.
#pragma once

#include <cstdarg>

typedef int log_t;

// The default channel, which has no name.
#define LOG_DEFAULT ((log_t)-1)
// A channel variable that has not been opened (logs go to the default channel).
#define LOG_ERR ((log_t)-2)

// Levels: a line is written when its level is at most the limit.
#define LOG_LEVEL_NONE    0
#define LOG_LEVEL_FATAL   32
#define LOG_LEVEL_ERROR   64
#define LOG_LEVEL_WARNING 96
#define LOG_LEVEL_MESSAGE 128
#define LOG_LEVEL_VERBOSE 160
#define LOG_LEVEL_DEBUG   192
#define LOG_LEVEL_ALL     255

log_t log_open(const char *name);
int log_close(log_t log);
void log_close_all(void);

// Each returns 0, or -1 when a write failed.
int log_message(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_warning(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_error(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_fatal(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_verbose(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
int log_debug(log_t log, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Debug level on the default channel (start-up traces).
int log_debug_default(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Explicit level.
int log_out(log_t log, unsigned int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int log_vout(log_t log, unsigned int level, const char *format, va_list ap)
    __attribute__((format(printf, 3, 0)));

int log_get_limit(void);
// Whether an error line reaches standard error through the terminal target.
bool log_errors_reach_terminal(void);
void log_set_limit_early(int n);
// Scans argv from index 1 for "-verbose", "-silent" or "-debug" (also with "--").
void log_early_init(int argc, char **argv);

// (Re)opens the log file once the settings are known. Always 0.
int log_init(void);

int log_resources_init(void);
int log_cmdline_options_init(void);
void log_resources_shutdown(void);

// Texts that never appear in the log (a security token, a password): every
// line shows each text an owner has given as "****", also after the owner
// gave another one. NULL forgets the owner's texts.
void log_set_secret(const char *owner, const char *text);
// 1 when the text holds one of those secrets (a file with it is kept private).
int log_holds_secret(const char *text);

// The monitor target: by default monitor_out. Replaceable (NULL restores the default).
typedef int (*log_monitor_output_t)(const char *format, ...);
void log_set_monitor_output(log_monitor_output_t out);
