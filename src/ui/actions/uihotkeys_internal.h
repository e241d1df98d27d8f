// What the hotkeys files share between the module's own sources.
#pragma once

#include "framework/core/log.h"

// The "Hotkeys" log channel.
log_t ui_hotkeys_log(void);
// Logs "Parsing '%s':", reads the file and on success makes it the source.
bool ui_hotkeys_parse_named(const char *path);
// The "HotkeyFile" value ("" when unset), and putting an earlier value back
// without reading the file.
const char *ui_hotkeys_get_hotkey_file(void);
void ui_hotkeys_restore_hotkey_file(const char *value);
