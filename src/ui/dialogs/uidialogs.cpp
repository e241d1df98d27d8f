// The end of the media dialogs' remembered state.
#include "ui/dialogs/uidialogs.h"

void ui_media_dialogs_shutdown(void)
{
    ui_attach_dialogs_shutdown();
    ui_cart_attach_dialog_shutdown();
}
