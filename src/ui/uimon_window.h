// The monitor console window "OKRA monitor" (a VTE terminal), used while
// the window toolkit runs and "NativeMonitor" is 0.
#pragma once

struct console_s;

struct console_s *uimon_window_console_open(bool display_now);
struct console_s *uimon_window_console_resume(void);
void uimon_window_console_hide(void);
// Hides the window, or with "KeepMonitorOpen" brings the main window up.
void uimon_window_console_suspend(void);
void uimon_window_console_out(const char *text);
// A new line, or NULL when the user closed the window or typed Control+D on
// an empty line.
char *uimon_window_console_get_in(const char *prompt);
