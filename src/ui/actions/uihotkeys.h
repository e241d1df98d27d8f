// Hotkeys: the "HotkeyFile" setting and "-hotkeyfile", loading the default,
// user or named hotkeys file into the action map, exporting the current
// hotkeys, and the two hotkeys file dialogs. UI thread only.
//
// Texts documented as "new" are lib_malloc'd; free them with lib_free.
#pragma once

#include <cstdint>

struct ui_action_map_t;

// Where the current hotkeys came from.
enum ui_hotkeys_source_t {
    UI_HOTKEYS_SOURCE_NONE = 0,
    UI_HOTKEYS_SOURCE_DEFAULT = 1,  // data folder, hotkeys/hotkeys.ohk
    UI_HOTKEYS_SOURCE_USER = 2,     // the user configuration folder
    UI_HOTKEYS_SOURCE_OTHER = 3,    // "HotkeyFile"
};

int ui_hotkeys_resources_init(void);
int ui_hotkeys_cmdline_options_init(void);
// Loads the hotkeys of this run: "-default" the default file, else the
// "HotkeyFile" file when set, else the user file, else the default file.
void ui_hotkeys_init(const char *prefix);
void ui_hotkeys_shutdown(void);

void ui_hotkeys_load_default(void);
// Whether the user file exists (not whether it parsed).
bool ui_hotkeys_load_user(void);
void ui_hotkeys_reload(void);
// Exports to "HotkeyFile" when set, else to the user file.
bool ui_hotkeys_save(void);
// Writes the current hotkeys to path through a temporary file beside it: the
// old file stays as it was when anything fails. A symbolic link stays and its
// target is written; a replaced file keeps its permissions.
bool ui_hotkeys_export(const char *path);

// New texts.
char *ui_hotkeys_get_user_path(void);
char *ui_hotkeys_user_filename(void);  // "gtk3-hotkeys-C64.ohk"
char *ui_hotkeys_get_default_path(void);
char *ui_hotkeys_get_current_path(void);  // NULL without a source
void ui_hotkeys_set_source(const char *path);
int ui_hotkeys_get_source(void);

// Store, connect and remove hotkeys in the action map and its accelerators.
void ui_hotkeys_set_hotkey(ui_action_map_t *entry, uint32_t keysym, uint32_t mask);
void ui_hotkeys_clear_hotkey(int action_id);
void ui_hotkeys_clear_all(void);

// Key names and labels (see uihotkeys_keys.h).
const char *ui_hotkeys_keysym_name(uint32_t keysym);
uint32_t ui_hotkeys_keysym_from_name(const char *name);
char *ui_hotkeys_label(uint32_t keysym, uint32_t mask);
char *ui_hotkeys_modmask_to_text(uint32_t mask);

// The last load error as "file:line: message" (or the message alone); empty
// after a load that worked.
const char *ui_hotkeys_last_error(void);

// The hotkeys file dialogs. The load dialog's callback (or none) hears 1 when
// a file was chosen and loaded, else 0; a file that fails to load is shown in
// a "Hotkeys error" dialog.
void ui_hotkeys_load_dialog_show(void (*callback)(int loaded));
void ui_hotkeys_save_dialog_show(void);
