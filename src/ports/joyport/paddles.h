// The paddle pair on a control port: pot values from the host mouse or from
// the host joystick axes of the port ("PaddlesInput1", "PaddlesInput2").
#pragma once

#include <cstdint>

// The devices, and the "PaddlesInput1"/"PaddlesInput2" settings (registered
// by the mouse core).
int paddles_resources_init(void);
int paddles_resources_settings_init(void);
int koalapad_resources_init(void);
int powerpad_resources_init(void);
int paddles_cmdline_options_init(void);
// The Microflyte Joystick (device 38) shares the paddles' pots.
int microflyte_resources_init(void);

// One paddle following the host pointer: two host pixels move the value by
// one, clamped to 0..255 without dead travel.  Returns the pot reading.
uint8_t paddles_follow(int16_t host, uint8_t *value, int16_t *last_half);

// Host buttons of the mouse types 3 and 8 (left bit 2, right bit 3) and of
// the PowerPad (UI thread).
void paddles_set_button(uint8_t bit, int pressed);
void powerpad_set_button(int pressed);
