// Light pens and light guns.
#pragma once

#include <cstdint>

// The machine's callbacks: the clock at which the beam is at (x, y), and the
// trigger that latches the pen position at a clock.
typedef uint64_t (*lightpen_timing_callback_t)(int x, int y);
typedef void (*lightpen_trigger_callback_t)(uint64_t clk);

void lightpen_init(void);
int lightpen_register_timing_callback(lightpen_timing_callback_t timing_callback, int window);
int lightpen_register_trigger_callback(lightpen_trigger_callback_t trigger_callback);
// The pointer over window 0 in emulated pixels (-1, -1 outside) and its
// buttons (bit 0 left, bit 2 right), once per frame (emulation thread).
void lightpen_host_update(int window, int x, int y, int buttons);
void lightpen_host_state(int *x, int *y, int *buttons);
