// The main windows as the other UI modules see them: their geometry, the
// fullscreen state, the rows of CRT and mixer controls and the end of the
// windows. UI thread only.
#pragma once

void ui_restore_window_geometry_all(void);
bool ui_is_fullscreen(void);
void ui_set_fullscreen(bool on);
void ui_update_fullscreen_decorations(void);
void ui_enable_crt_controls(bool on);
void ui_enable_mixer_controls(bool on);
void ui_window_shutdown(void);
