// Light pens and light guns: the host pointer over the machine's window acts
// as a pen on the emulated screen.  Once per frame the window hands over the
// pointer position in the visible screen's pixel grid and the held buttons;
// the pen drives its button onto a joystick or pot line and, when it senses
// the screen, has the video chip latch its light-pen registers at the clock
// the beam passes the pointed pixel.
#pragma once

#include <cstdint>

struct snapshot_s;

// The machine's callbacks: the clock at which the beam is at (x, y), 0 when
// that position cannot be lit, and the trigger that latches at a clock.
typedef uint64_t (*lightpen_timing_callback_t)(int x, int y);
typedef void (*lightpen_trigger_callback_t)(uint64_t clk);

void lightpen_init(void);
// 0, or -1 for a window above 1.
int lightpen_register_timing_callback(lightpen_timing_callback_t timing_callback, int window);
int lightpen_register_trigger_callback(lightpen_trigger_callback_t trigger_callback);
// Once per frame, from the end-of-frame hook: the pointer over `window` (x
// or y negative outside the screen), buttons bit 0 left, bit 2 right.
void lightpen_update(int window, int x, int y, int buttons);
// One of the pens is attached (the window shows a crosshair).
int lightpen_enabled(void);
// The six devices (ids 11..16).
int lightpen_resources_init(void);
