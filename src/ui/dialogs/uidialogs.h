// The dialogs that actions open. Each finishes its action when it closes.
#pragma once

#include <gtk/gtk.h>

void ui_smart_attach_dialog_show(void);
void ui_disk_attach_dialog_show(int unit, int drive);
void ui_disk_create_dialog_show(int unit);
void ui_tape_attach_dialog_show(int port);
void ui_tape_create_dialog_show(int port);
void ui_cart_attach_dialog_show(bool set_default, void (*callback)(void));
void ui_fliplist_load_dialog_show(int unit);
void ui_fliplist_save_dialog_show(int unit);
void ui_snapshot_load_dialog_show(void);
void ui_snapshot_save_dialog_show(void);
void ui_snapshot_quickload(void);
void ui_snapshot_quicksave(void);
void ui_media_dialog_show(void);
void ui_media_stop_recording(void);
// The settings window, at a page ("host/hotkeys") or the first one (NULL).
void ui_settings_dialog_show(const char *node_path);
// The .crt preview of the cartridge dialog: header and CHIP packets of a file.
GtkWidget *crt_preview_widget_create(void);
void crt_preview_widget_update(const char *path);
// Remembered folders and files of the dialogs, freed at UI shutdown.
void ui_attach_dialogs_shutdown(void);
void ui_cart_attach_dialog_shutdown(void);
void ui_media_dialogs_shutdown(void);
