// The end of the media dialogs' remembered state, and the dialogs still to be
// built: each finishes its action at once, so that the action can be chosen
// again; recordings are stopped for real.
#include "ui/uidialogs.h"

#include "sound/sound.h"
#include "ui/uiaction_ids.h"
#include "ui/uiactions.h"
#include "ui/uistatusbar.h"
#include "video/screenshot.h"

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

void ui_media_dialogs_shutdown(void)
{
    ui_attach_dialogs_shutdown();
    ui_cart_attach_dialog_shutdown();
}
