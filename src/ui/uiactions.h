// The registry of UI actions. The action table comes with its own work; a
// trigger of an id without handler is logged.
#pragma once

void ui_actions_init(void);
void ui_actions_shutdown(void);
void ui_action_trigger(int id);
void ui_action_finish(int id);
