// The constant table of UI action names.
#pragma once

struct ui_action_info_t {
    int id;
    const char *name;
    const char *description;
    int machine_mask;  // bit 0: the action exists on this machine
};

// Ends with a row of id -1.
extern const ui_action_info_t ui_action_names[];
