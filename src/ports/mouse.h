// Mice and paddles on the control ports.
#pragma once

int mouse_resources_init(void);
int mouse_cmdline_options_init(void);
void mouse_init(void);
void mouse_shutdown(void);
void mouse_set_clock_rate(long clock_rate);
