// Hotkeys: the hotkeys setting, its options and the loaded hotkey map.
#pragma once

#include <cstdint>

int ui_hotkeys_resources_init(void);
int ui_hotkeys_cmdline_options_init(void);
void ui_hotkeys_shutdown(void);

// Reads the hotkeys file of this run ("gtk3" prefix); the UI calls it once.
void ui_hotkeys_init(const char *prefix);
void ui_hotkeys_load_default(void);
void ui_hotkeys_clear_all(void);
void ui_hotkeys_reload(void);
bool ui_hotkeys_save(void);
// The key's name ("F12"), NULL for a key without one.
const char *ui_hotkeys_keysym_name(uint32_t keysym);
// "Control ⌃+Shift ⇧+F12"; NULL for a key without a name. Free with lib_free.
char *ui_hotkeys_label(uint32_t keysym, uint32_t mask);

// The hotkeys file dialogs; the callback (or none) hears 1 when a file was loaded.
void ui_hotkeys_load_dialog_show(void (*callback)(int loaded));
void ui_hotkeys_save_dialog_show(void);
