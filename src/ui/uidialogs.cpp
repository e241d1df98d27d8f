// The end of the media dialogs' remembered state, and the dialogs still to be
// built: each finishes its action at once, so that the action can be chosen
// again.
#include "ui/uidialogs.h"

#include "ui/uiaction_ids.h"
#include "ui/uiactions.h"

void ui_settings_dialog_show(const char *node_path)
{
    ui_action_finish(ACTION_SETTINGS_DIALOG);
}

void ui_media_dialogs_shutdown(void)
{
    ui_attach_dialogs_shutdown();
    ui_cart_attach_dialog_shutdown();
}
