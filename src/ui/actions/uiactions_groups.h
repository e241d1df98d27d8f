// The action groups: each registers its table of handlers once at UI start.
#pragma once

#include "ui/actions/uiactions.h"

// A handler table row with every field given.
constexpr ui_action_map_t ui_action_row(int id, ui_action_handler_t handler, intptr_t data = 0,
                                        bool blocks = false, bool dialog = false,
                                        bool uithread = false)
{
    return {id, handler, data, blocks, dialog, uithread, false, 0, 0, 0, 0, {nullptr, nullptr},
            nullptr};
}
constexpr ui_action_map_t ui_action_rows_end = ui_action_row(0, nullptr);

void ui_actions_register_cartridge(void);
void ui_actions_register_edit(void);
void ui_actions_register_datasette(void);
void ui_actions_register_display(void);
void ui_actions_register_drive(void);
void ui_actions_register_hotkeys(void);
void ui_actions_register_input(void);
void ui_actions_register_machine(void);
void ui_actions_register_media(void);
void ui_actions_register_printer(void);
void ui_actions_register_settings(void);
void ui_actions_register_snapshot(void);
void ui_actions_register_speed(void);
void ui_actions_register_help(void);

// Check and radio items from the settings, once after registration.
void ui_display_actions_sync(void);
void ui_input_actions_sync(void);
void ui_speed_actions_sync(void);

// "Speed" and its radio items.
void ui_speed_set(int value);
// The documentation folder; free with lib_free.
char *ui_get_docs_path(void);
bool ui_get_controlport_swapped(void);
void ui_restore_display(void);
// Frees the settings file dialogs' remembered folder and file.
void ui_settings_actions_shutdown(void);
// Window titles for the present mouse-grab state.
void ui_update_window_titles(void);
// Posts actions flagged dialog or uithread to the UI thread when triggered
// on the emulation thread.
void ui_action_dispatch(ui_action_map_t *entry);
