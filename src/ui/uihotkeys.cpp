// Hotkeys. No hotkey file is read yet; the setting is not registered.
#include "ui/uihotkeys.h"

int ui_hotkeys_resources_init(void)
{
    return 0;
}

int ui_hotkeys_cmdline_options_init(void)
{
    return 0;
}

void ui_hotkeys_shutdown(void)
{
}
