// The monitor console window "OKRA monitor" (a VTE terminal), used while
// the window toolkit runs and "NativeMonitor" is 0.
#pragma once

#include <cstdint>

struct console_s;

struct console_s *uimon_window_console_open(bool display_now);
struct console_s *uimon_window_console_resume(void);
void uimon_window_console_hide(void);
// Hides the window, or with "KeepMonitorOpen" brings the main window up.
void uimon_window_console_suspend(void);
void uimon_window_console_out(const char *text);
// PETSCII or screen codes in the window's font (see uimon_charmap.h).
void uimon_window_console_petscii_out(const uint8_t *text, int len, bool upper_set);
void uimon_window_console_scrcode_out(const uint8_t *text, int len, bool upper_set);
// A new line, or NULL when the user closed the window or typed Control+D on
// an empty line.
char *uimon_window_console_get_in(const char *prompt);

// On the UI thread: apply "MonitorFont", "MonitorBG" and "MonitorFG"; the
// colour setters answer false while there is no terminal.
bool uimon_set_font(void);
bool uimon_set_fg_color(const char *colour);
bool uimon_set_bg_color(const char *colour);
