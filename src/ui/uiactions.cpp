// UI actions. No action is registered yet.
#include "ui/uiactions.h"

void ui_actions_init(void)
{
}

void ui_actions_shutdown(void)
{
}
