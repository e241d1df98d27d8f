// The end-of-frame work: the machine's frame hook, the speed measurement over
// the last 250 frames and the queue of calls for the next frame end.
#include <mutex>
#include <vector>

#include "framework/host/archdep.h"
#include "framework/core/vsync.h"
#include "framework/core/vsync_internal.h"
#include "monitor/monitor.h"
#include "ui/core/ui.h"

#include "c64/keyboard/kbdbuf.h"

#include "framework/events/network.h"

namespace {

// At 50 frames per second the ring spans about 5 seconds.
#define MEASURE_FRAMES 250

// Holds the length of one frame in host ticks and in CPU cycles, as differences from the frame
// before, not absolute times.
struct frame_sample_t {
    tick_t ticks;
    uint64_t cycles;
};

frame_sample_t ring[MEASURE_FRAMES];
int ring_fill = 0;
int ring_index = 0;
// Both sums equal the total of the ring_fill samples held in the ring, so a frame costs one
// subtraction and one addition instead of a pass over 250 entries.
uint64_t sum_ticks = 0;
uint64_t sum_cycles = 0;
tick_t reference_tick = 0;
uint64_t reference_clk = 0;
tick_t last_frame_tick = 0;

// Guards only the two published figures below; the ring, its sums and the references are used
// without it and belong to the end-of-frame work.
std::mutex metrics_mutex;
double speed_percent = 0.0;
double frames_per_second = 0.0;

std::vector<vsync_callback_t> queues[2];
int current_queue = 0;

// Seeds the figures with the requested speed, so that the slow smoothing in measure_frame starts
// near the expected value instead of climbing from 0.
void restart_measurement(tick_t now, uint64_t clk)
{
    reference_tick = now;
    reference_clk = clk;
    ring_fill = 0;
    ring_index = 0;
    sum_ticks = 0;
    sum_cycles = 0;
    std::lock_guard<std::mutex> lock(metrics_mutex);
    if (vsync_speed > 0) {
        speed_percent = vsync_speed;
        frames_per_second = vsync_refresh_rate * vsync_speed / 100.0;
    } else {
        frames_per_second = -double(vsync_speed);  // in double: any int, the lowest too
        speed_percent = vsync_refresh_rate > 0.0 ? frames_per_second / vsync_refresh_rate * 100.0 : 0.0;
    }
}

void measure_frame(tick_t now, uint64_t clk)
{
    if (ring_fill == MEASURE_FRAMES) {
        // Once the ring is full, ring_index points at the oldest sample; it has to leave the sums
        // before it is overwritten.
        sum_ticks -= ring[ring_index].ticks;
        sum_cycles -= ring[ring_index].cycles;
    } else {
        ++ring_fill;
    }
    ring[ring_index].ticks = now - reference_tick;
    ring[ring_index].cycles = clk - reference_clk;
    sum_ticks += ring[ring_index].ticks;
    sum_cycles += ring[ring_index].cycles;
    reference_tick = now;
    reference_clk = clk;

    double seconds = (double)sum_ticks / tick_per_second();
    if (seconds > 0.0 && vsync_cycles_per_second > 0) {
        const double keep = 0.99;
        const double weight = 1.0 - keep;
        // With 250 frames in 5 s and a refresh rate of 50, this gives 100 percent and 50 frames
        // per second. Each frame moves the shown value by 1 percent of the difference: 100 becomes
        // 101 when the window measures 200.
        double speed = 100.0 * ((double)sum_cycles / vsync_cycles_per_second) / seconds;
        std::lock_guard<std::mutex> lock(metrics_mutex);
        speed_percent = keep * speed_percent + weight * speed;
        frames_per_second = keep * frames_per_second + weight * (ring_fill / seconds);
    }
    ring_index = (ring_index + 1) % MEASURE_FRAMES;
}

}  // namespace

void vsync_do_end_of_frame(void)
{
    const vsync_host_t *host = vsync_host();
    monitor_vsync_hook();
    ui_update_lightpen();

    bool netplay = network_connected();
    tick_t hook_start = netplay ? host->now() : 0;
    if (vsync_frame_hook != nullptr) {
        vsync_frame_hook();
    }
    if (netplay) {
        tick_t spent = vsync_tick_now_delta(hook_start);
        if ((long long)spent > (long long)vsync_frame_ticks) {
            last_frame_tick += spent;
        }
    }

    tick_t now = vsync_tick_now_after(last_frame_tick);
    uint64_t clk = host->clock();
    // vsync_do_vsync raises this flag when it takes a new time base; samples from before that are
    // dropped here.
    if (vsync_metrics_reset) {
        vsync_metrics_reset = false;
        restart_measurement(now, clk);
    } else {
        measure_frame(now, clk);
    }

    ui_pause_frame_advance_finish();
    vsync_run_queue();
    kbdbuf_flush();
    last_frame_tick = now;
}

void vsync_get_metrics(double *percent, double *framerate, int *warp)
{
    std::lock_guard<std::mutex> lock(metrics_mutex);
    if (percent != nullptr) {
        *percent = speed_percent;
    }
    if (framerate != nullptr) {
        *framerate = frames_per_second;
    }
    if (warp != nullptr) {
        *warp = vsync_warp_enabled ? 1 : 0;
    }
}

void vsync_on_vsync_do(vsync_callback_func_t callback, void *param)
{
    if (callback != nullptr) {
        queues[current_queue].push_back({callback, param});
    }
}

void vsync_run_queue(void)
{
    while (!queues[current_queue].empty()) {
        std::vector<vsync_callback_t> calls;
        // The calls are moved out first because a callback may queue another: that one lands in
        // the other queue and runs in the next pass of the loop. A callback that queues itself
        // again every time would keep the loop from ending.
        calls.swap(queues[current_queue]);
        current_queue ^= 1;
        for (const vsync_callback_t &call : calls) {
            call.callback(call.param);
        }
    }
}

void vsync_on_vsync_flush(void)
{
    vsync_run_queue();
    // The pacing takes a new time base afterwards, so time spent in the callbacks is not made up
    // for.
    vsync_suspend_speed_eval();
}

void vsync_free_queues(void)
{
    for (std::vector<vsync_callback_t> &queue : queues) {
        // Swapping with an empty vector also gives back the memory, which clear() need not do;
        // calls still waiting are dropped without being run.
        std::vector<vsync_callback_t>().swap(queue);
    }
}
