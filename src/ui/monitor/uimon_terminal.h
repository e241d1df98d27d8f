// The line editor of the monitor's terminal console: libedit through its
// readline-compatible calls, with a history of 100 lines and no completion.
#pragma once

// Sets the editor up on first use; harmless when called again.
void uimon_terminal_init(void);
// A new line without its end (free with lib_free), or NULL at the end of
// input (Control+D on an empty line).
char *uimon_terminal_read(const char *prompt);
void uimon_terminal_shutdown(void);
