// Hotkeys: the hotkeys setting, its options and the loaded hotkey map.
#pragma once

int ui_hotkeys_resources_init(void);
int ui_hotkeys_cmdline_options_init(void);
void ui_hotkeys_shutdown(void);
