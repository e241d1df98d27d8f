// Speed and frame pacing.
//
// For now the emulation runs unthrottled: there is no real-time pacing and no
// speed measurement yet. What is in place is what the rest of the program
// depends on: the sound flush and a yield of the main lock at most every 2 ms
// of real time (so that the UI thread and the exit request get through), the
// per-frame hooks and the queue of calls for the next end of frame.
#include "framework/vsync.h"

#include <mutex>
#include <utility>
#include <vector>

#include "framework/archdep.h"
#include "framework/log.h"
#include "framework/mainlock.h"
#include "monitor/monitor.h"
#include "sound/sound.h"
#include "ui/ui.h"

#if __has_include("c64/kbdbuf.h")
#include "c64/kbdbuf.h"
#else
void kbdbuf_flush(void);
#endif

namespace {

log_t vsync_log = LOG_DEFAULT;
void (*frame_hook)(void) = nullptr;
bool warp_enabled = false;
double refresh_rate = 0.0;
long cycles_per_second = 0;

bool sync_valid = false;
tick_t last_sync_tick = 0;

std::vector<vsync_callback_t> queues[2];
int current_queue = 0;

std::mutex metrics_mutex;

}  // namespace

void vsync_do_vsync(void)
{
    if (archdep_is_exiting()) {
        if (mainlock_is_emu_thread()) {
            mainlock_yield();
        }
        return;
    }
    sound_flush();
    tick_t now = tick_now_after(last_sync_tick);
    if (!sync_valid) {
        log_message(vsync_log, "Sync reset");
        sync_valid = true;
        last_sync_tick = now;
        return;
    }
    if (static_cast<tick_t>(now - last_sync_tick) < tick_per_second() / 500) {
        return;
    }
    if (mainlock_is_emu_thread()) {
        mainlock_yield();
    }
    last_sync_tick = now;
}

void vsync_do_end_of_frame(void)
{
    monitor_vsync_hook();
    ui_update_lightpen();
    if (frame_hook != nullptr) {
        frame_hook();
    }
    ui_pause_frame_advance_finish();
    while (!queues[current_queue].empty()) {
        std::vector<vsync_callback_t> calls = std::move(queues[current_queue]);
        queues[current_queue].clear();
        current_queue ^= 1;
        for (const vsync_callback_t &call : calls) {
            call.callback(call.param);
        }
    }
    kbdbuf_flush();
}

bool vsync_should_skip_frame(struct video_canvas_s *canvas)
{
    (void)canvas;
    return archdep_is_exiting();
}

void vsync_on_vsync_do(vsync_callback_func_t callback, void *param)
{
    if (callback != nullptr) {
        queues[current_queue].push_back({callback, param});
    }
}

void vsync_on_vsync_flush(void)
{
    while (!queues[current_queue].empty()) {
        std::vector<vsync_callback_t> calls = std::move(queues[current_queue]);
        queues[current_queue].clear();
        current_queue ^= 1;
        for (const vsync_callback_t &call : calls) {
            call.callback(call.param);
        }
    }
    vsync_suspend_speed_eval();
}

void vsync_set_warp_mode(int val)
{
    warp_enabled = val != 0;
    sound_set_warp_mode(warp_enabled ? 1 : 0);
    vsync_suspend_speed_eval();
}

int vsync_get_warp_mode(void)
{
    return warp_enabled ? 1 : 0;
}

void vsync_suspend_speed_eval(void)
{
    sync_valid = false;
}

void vsync_set_machine_parameter(double refresh, long cycles)
{
    refresh_rate = refresh;
    cycles_per_second = cycles;
    vsync_suspend_speed_eval();
}

double vsync_get_refresh_frequency(void)
{
    return refresh_rate;
}

void vsync_get_metrics(double *percent, double *framerate, int *warp)
{
    std::lock_guard<std::mutex> lock(metrics_mutex);
    if (percent != nullptr) {
        *percent = 0.0;
    }
    if (framerate != nullptr) {
        *framerate = 0.0;
    }
    if (warp != nullptr) {
        *warp = warp_enabled ? 1 : 0;
    }
}

void vsync_init(void (*hook)(void))
{
    vsync_log = log_open("VSync");
    frame_hook = hook;
    vsync_suspend_speed_eval();
}

void vsync_shutdown(void)
{
    queues[0].clear();
    queues[1].clear();
    queues[0].shrink_to_fit();
    queues[1].shrink_to_fit();
}

int vsync_resources_init(void)
{
    return 0;
}

int vsync_cmdline_options_init(void)
{
    return 0;
}
