// Speed and frame pacing: the video chip's per-line and per-frame entries, warp
// mode, the speed measurement and the queue of calls for the next frame end.
#pragma once

#include <cstdint>

struct video_canvas_s;

typedef void (*vsync_callback_func_t)(void *param);

typedef struct vsync_callback_s {
    vsync_callback_func_t callback;
    void *param;
} vsync_callback_t;

// Emulation thread: after every raster line, and once per frame.
void vsync_do_vsync(void);
void vsync_do_end_of_frame(void);
// Whether the raster engine should skip drawing this frame (warp mode).
bool vsync_should_skip_frame(struct video_canvas_s *canvas);
// Whether the frame of this number (counted from the emulated clock's 0)
// may go without its pixels: in warp, only while the machine layer's watch
// says that nothing but the window looks at the picture (no watch
// installed: never), and never when the number is a multiple of
// VSYNC_WARP_DRAW_EVERY: warp draws those frames whatever the host's speed,
// and the pacing shows a drawn frame at most every 1/10 s. Host time plays
// no part, so the pixels a snapshot holds are the same however fast the
// host ran.
constexpr unsigned int VSYNC_WARP_DRAW_EVERY = 5;
bool vsync_frame_may_go_undrawn(uint64_t frame);
void vsync_set_picture_watch(bool (*watched)(void));

void vsync_on_vsync_do(vsync_callback_func_t callback, void *param);
void vsync_on_vsync_flush(void);

void vsync_set_warp_mode(int val);
int vsync_get_warp_mode(void);
void vsync_suspend_speed_eval(void);
void vsync_set_machine_parameter(double refresh_rate, long cycles);
double vsync_get_refresh_frequency(void);
void vsync_get_metrics(double *percent, double *framerate, int *warp_enabled);

void vsync_init(void (*hook)(void));
void vsync_shutdown(void);
int vsync_resources_init(void);
int vsync_cmdline_options_init(void);
