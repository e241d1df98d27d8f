// Dialogs still to be built: each finishes its action at once, so that the
// action can be chosen again; recordings are stopped for real.
#include "ui/uidialogs.h"

#include "sound/sound.h"
#include "ui/uiaction_ids.h"
#include "ui/uiactions.h"
#include "ui/uistatusbar.h"
#include "video/screenshot.h"

void ui_fliplist_load_dialog_show(int unit)
{
    ui_action_finish(ui_action_id_fliplist_load(unit, 0));
}

void ui_fliplist_save_dialog_show(int unit)
{
    ui_action_finish(ui_action_id_fliplist_save(unit, 0));
}

void ui_snapshot_load_dialog_show(void)
{
    ui_action_finish(ACTION_SNAPSHOT_LOAD);
}

void ui_snapshot_save_dialog_show(void)
{
    ui_action_finish(ACTION_SNAPSHOT_SAVE);
}

void ui_snapshot_quickload(void)
{
}

void ui_snapshot_quicksave(void)
{
}

void ui_media_dialog_show(void)
{
    ui_action_finish(ACTION_MEDIA_RECORD);
}

void ui_media_stop_recording(void)
{
    if (sound_is_recording()) {
        sound_stop_recording();
    }
    if (screenshot_is_recording()) {
        screenshot_stop_recording();
    }
    ui_display_recording(0);
}

void ui_settings_dialog_show(const char *node_path)
{
    ui_action_finish(ACTION_SETTINGS_DIALOG);
}
