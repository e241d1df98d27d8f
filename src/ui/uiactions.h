// The registry of UI actions.
#pragma once

void ui_actions_init(void);
void ui_actions_shutdown(void);
