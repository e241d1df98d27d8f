// UI actions. No group registers a handler yet.
#include "ui/uiactions.h"

#include "framework/log.h"

void ui_actions_init(void)
{
}

void ui_actions_shutdown(void)
{
}

void ui_action_trigger(int id)
{
    log_error(LOG_DEFAULT, "no handler for action %d\n", id);
}

void ui_action_finish(int id)
{
}
