// Shared between the sources of the machine-independent layer.
#pragma once

extern bool machine_init_done;

void machine_clear_jam(void);
const char *machine_exit_screenshot_name(void);
