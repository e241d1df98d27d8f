// The host mouse and the mouse core: relative host motion becomes a host
// position at once and an emulated position that walks toward it one unit a
// step, each step at a machine clock, so that a program sampling a mouse sees
// motion spread over time.  The 1351 family and the quadrature mice read the
// emulated position; the NEOS mouse and the paddle family the host position.
//
// Threads: mouse_host_moved and the button callbacks come from the UI thread
// without the main lock; everything else runs on the emulation thread.
#pragma once

#include <cstdint>

struct snapshot_module_s;

int mouse_resources_init(void);
int mouse_cmdline_options_init(void);
void mouse_init(void);
void mouse_shutdown(void);
// The machine's timing changed (cycles per second).
void mouse_set_clock_rate(long clock_rate);

// The "Mouse" setting: the host mouse is grabbed and drives the devices.
int mouse_is_enabled(void);

// Host side (UI thread): relative pointer motion in host pixels, x to the
// right and y downward, and the buttons (pressed 1 or 0; the wheel calls
// once per notch with 1).
void mouse_host_moved(float dx, float dy);
// All relative motion handed over so far (x right, y down).
void mouse_host_motion(float *dx, float *dy);
void mouse_button_left(int pressed);
void mouse_button_right(int pressed);
void mouse_button_middle(int pressed);
void mouse_button_up(int pressed);
void mouse_button_down(int pressed);

// Brings the host and emulated positions up to date with the machine clock.
void mouse_poll(void);
// The host position (y grows upward) and the stepped emulated position.
void mouse_get_host_position(uint16_t *x, uint16_t *y);
void mouse_get_position(uint16_t *x, uint16_t *y);
// +1, -1 or 0; for y +1 means the emulated y decreases.
int mouse_get_step_direction_x(void);
int mouse_get_step_direction_y(void);

// Mouse types: 0 1351, 1 NEOS, 2 Amiga, 3 Paddles, 4 CX-22, 5 Atari ST,
// 6 SmartMouse, 7 Micromys, 8 KoalaPad, 9 Microflyte, 10 PowerPad.
int mouse_type_from_device_id(int id);
int mouse_device_id_from_type(int type);
int mouse_get_type(void);
void mouse_set_type(int type);
// Target and emulated positions to the host position, planning anew.
void mouse_reset_positions(void);

// The core block every mouse-family module starts with.
int mouse_snapshot_write_core(struct snapshot_module_s *m);
int mouse_snapshot_read_core(struct snapshot_module_s *m);
