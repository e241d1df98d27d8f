// Mice and paddles on the control ports.
#pragma once

int mouse_resources_init(void);
int mouse_cmdline_options_init(void);
void mouse_init(void);
void mouse_shutdown(void);
void mouse_set_machine_parameter(long clock_rate);
// The host pointer's relative motion while the mouse is grabbed (UI thread);
// the total moved so far.
void mouse_host_move(float dx, float dy);
void mouse_host_motion(float *dx, float *dy);
