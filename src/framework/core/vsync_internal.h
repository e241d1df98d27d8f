// Shared between the files of the frame pacing, and the seam through which
// its tests replace the host clock, the sleeps and the sound flush.
#pragma once

#include <cstdint>

#include "framework/host/archdep.h"
#include "framework/core/log.h"

typedef struct vsync_host_s {
    tick_t (*now)(void);                        // monotonic ticks (microseconds)
    void (*yield)(void);                        // full yield of the main lock
    void (*yield_and_sleep)(unsigned long ticks);
    int (*sound_flush)(void);                   // non-zero: the pacing may sleep
    uint64_t (*clock)(void);                    // the main CPU clock
} vsync_host_t;

// NULL puts back the real host.
void vsync_set_host(const vsync_host_t *host);
const vsync_host_t *vsync_host(void);

tick_t vsync_tick_now_after(tick_t previous);
tick_t vsync_tick_now_delta(tick_t previous);

// Pacing state shared with the end of frame and the settings.
extern bool vsync_warp_enabled;
extern bool vsync_metrics_reset;
extern double vsync_refresh_rate;
extern long vsync_cycles_per_second;
extern double vsync_frame_ticks;
extern int vsync_speed;
extern log_t vsync_log;
extern void (*vsync_frame_hook)(void);

// Recomputes the frame period and the cycles per real second from "Speed".
void vsync_log_open(void);
void vsync_update_speed_parameters(void);
void vsync_reset_frame_state(void);
void vsync_run_queue(void);
void vsync_free_queues(void);
