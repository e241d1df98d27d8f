// Mice and the host mouse on the control ports.
#pragma once

#include <cstdint>

int mouse_resources_init(void);
int mouse_cmdline_options_init(void);
void mouse_init(void);
void mouse_shutdown(void);
void mouse_set_clock_rate(long clock_rate);

// The "Mouse" setting: the host mouse drives the emulated devices.
int mouse_is_enabled(void);
// The host pointer position the devices follow (y grows upward).
void mouse_get_host_position(int16_t *x, int16_t *y);
// The host pointer's relative motion while the mouse is grabbed (UI thread);
// the total moved so far.
void mouse_host_move(float dx, float dy);
void mouse_host_motion(float *dx, float *dy);
