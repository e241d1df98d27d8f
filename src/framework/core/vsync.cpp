// Frame pacing against real time: after every raster line the emulation is
// held back to the time its clock should have reached, every 2 ms of real or
// of emulated time.
#include "framework/core/vsync.h"

#include <cmath>

#include "framework/host/archdep.h"
#include "framework/core/log.h"
#include "framework/core/mainlock.h"
#include "framework/core/vsync_internal.h"
#include "ports/joyport/joystick.h"
#include "sound/sound.h"
#include "c64/cpu/maincpu.h"

#include "framework/events/network.h"

bool vsync_warp_enabled = false;
bool vsync_metrics_reset = false;
double vsync_refresh_rate = 0.0;
long vsync_cycles_per_second = 0;
double vsync_frame_ticks = 0.0;
int vsync_speed = 100;
void (*vsync_frame_hook)(void) = nullptr;
log_t vsync_log = LOG_DEFAULT;

namespace {

bool sync_valid = false;
tick_t last_sync_tick = 0;
uint64_t last_sync_clk = 0;
tick_t sync_target_tick = 0;
double sync_remainder = 0.0;
double cycles_per_real_second = 0.0;
tick_t warp_draw_interval = 100000;

// The host clock is read at most once per this many emulated cycles (about a
// millisecond of emulation, a few microseconds of host time while the
// emulation runs between its sleeps), so that the 2 ms rule does not cost a
// clock read on every raster line.
constexpr uint64_t host_check_cycles = 1000;
uint64_t host_check_clk = 0;

// Next draw tick per canvas for the frame skipping in warp mode.
struct skip_slot_t {
    const struct video_canvas_s *canvas;
    tick_t next;
};
skip_slot_t skip_slots[4];

bool (*picture_watch)(void) = nullptr;

uint64_t host_clock(void)
{
    return maincpu_clock;
}

// The main lock is only held (and so only offered) by the emulation thread;
// a machine driven from another thread (tools, tests) just sleeps.
void host_yield(void)
{
    if (mainlock_is_emu_thread()) {
        mainlock_yield();
    }
}

void host_yield_and_sleep(unsigned long ticks)
{
    if (mainlock_is_emu_thread()) {
        mainlock_yield_and_sleep(ticks);
    } else {
        tick_sleep((tick_t)ticks);
    }
}

const vsync_host_t real_host = { tick_now, host_yield, host_yield_and_sleep, sound_flush,
                                 host_clock };
const vsync_host_t *host = &real_host;

// Percent of real speed that "Speed" asks for.
double speed_percent_wanted(void)
{
    if (vsync_speed > 0) {
        return vsync_speed;
    }
    // In double: the setting takes any int, the lowest too.
    return vsync_refresh_rate > 0.0 ? -double(vsync_speed) / vsync_refresh_rate * 100.0 : 100.0;
}

tick_t *next_draw_tick(const struct video_canvas_s *canvas)
{
    for (skip_slot_t &slot : skip_slots) {
        if (slot.canvas == canvas) {
            return &slot.next;
        }
    }
    for (skip_slot_t &slot : skip_slots) {
        if (slot.canvas == nullptr) {
            slot.canvas = canvas;
            slot.next = 0;
            return &slot.next;
        }
    }
    return &skip_slots[0].next;
}

}  // namespace

void vsync_set_host(const vsync_host_t *h)
{
    host = h != nullptr ? h : &real_host;
}

const vsync_host_t *vsync_host(void)
{
    return host;
}

tick_t vsync_tick_now_after(tick_t previous)
{
    tick_t now = host->now();
    return now == previous - 1 ? previous : now;
}

tick_t vsync_tick_now_delta(tick_t previous)
{
    tick_t now = host->now();
    return now == previous - 1 ? 0 : now - previous;
}

void vsync_log_open(void)
{
    if (vsync_log == LOG_DEFAULT) {
        vsync_log = log_open("VSync");
    }
}

void vsync_update_speed_parameters(void)
{
    if (vsync_refresh_rate <= 0.0) {
        return;
    }
    double percent = speed_percent_wanted();
    vsync_frame_ticks = (double)tick_per_second() * 100.0 / percent / vsync_refresh_rate;
    cycles_per_real_second = (double)vsync_cycles_per_second * percent / 100.0;
}

void vsync_do_vsync(void)
{
    if (archdep_is_exiting()) {
        host->yield();
        return;
    }
    bool may_sleep = host->sound_flush() != 0;
    uint64_t clk = host->clock();
    if (sync_valid && clk >= host_check_clk && clk - host_check_clk < host_check_cycles) {
        return;
    }
    host_check_clk = clk;
    tick_t now = vsync_tick_now_after(last_sync_tick);
    tick_t second = tick_per_second();

    // a clock that went back (a reset the pacing was not told of) starts over
    // instead of turning into an absurd target time
    if (!sync_valid || clk < last_sync_clk) {
        log_message(vsync_log, "Sync reset");
        sync_valid = true;
        vsync_metrics_reset = true;
        last_sync_tick = now;
        sync_target_tick = now;
        last_sync_clk = clk;
        sync_remainder = 0.0;
        return;
    }
    // Every 2 ms of real time, and outside warp every 2 ms of emulated time
    // too: a core many times faster than the machine would otherwise run
    // several frames in one go and then sleep as long, showing the picture
    // in bursts and keeping the UI thread (a key, a hotkey) waiting for the
    // lock through each sleep.
    bool emulated_due = !vsync_warp_enabled && cycles_per_real_second > 0.0
                        && (double)(clk - last_sync_clk) >= cycles_per_real_second / 500.0;
    if ((tick_t)(now - last_sync_tick) < second / 500 && !emulated_due) {
        return;
    }
    if (vsync_warp_enabled || cycles_per_real_second <= 0.0) {
        host->yield();
    } else {
        double x = (double)(clk - last_sync_clk) * second / cycles_per_real_second + sync_remainder;
        double whole = std::floor(x);
        sync_target_tick = (tick_t)(uint64_t)((double)sync_target_tick + whole);
        sync_remainder = x - whole;

        tick_t delay = sync_target_tick - now;
        if (delay < second) {
            if (may_sleep) {
                host->yield_and_sleep(delay);
            }
        } else {
            host->yield();
            tick_t behind = now - sync_target_tick;
            if (behind > second) {
                log_warning(LOG_DEFAULT, "Sync is %.3f ms behind", behind / 1000.0);
                sync_valid = false;
            }
        }
    }
    joystick_host_poll();
    last_sync_tick = now;
    last_sync_clk = clk;
}

bool vsync_should_skip_frame(struct video_canvas_s *canvas)
{
    if (archdep_is_exiting()) {
        return true;
    }
    if (!vsync_warp_enabled) {
        return false;
    }
    tick_t *next = next_draw_tick(canvas);
    tick_t now = host->now();
    tick_t interval = warp_draw_interval;
    if (now >= *next) {
        *next += interval;
        if (*next >= now) {
            return false;
        }
    } else if (now >= *next - interval) {
        return true;
    }
    bool draw = now >= *next;
    *next = now + interval;
    return !draw;
}

bool vsync_frame_may_go_undrawn(uint64_t frame)
{
    return vsync_warp_enabled && frame % VSYNC_WARP_DRAW_EVERY != 0 && picture_watch != nullptr &&
           !picture_watch();
}

void vsync_set_picture_watch(bool (*watched)(void))
{
    picture_watch = watched;
}

void vsync_set_warp_mode(int val)
{
    vsync_warp_enabled = val != 0;
    sound_set_warp_mode(vsync_warp_enabled ? 1 : 0);
    vsync_suspend_speed_eval();
}

int vsync_get_warp_mode(void)
{
    return vsync_warp_enabled ? 1 : 0;
}

void vsync_suspend_speed_eval(void)
{
    network_suspend();
    sync_valid = false;
}

void vsync_set_machine_parameter(double refresh, long cycles)
{
    vsync_refresh_rate = refresh;
    vsync_cycles_per_second = cycles;
    vsync_suspend_speed_eval();
    vsync_update_speed_parameters();
}

double vsync_get_refresh_frequency(void)
{
    return vsync_refresh_rate;
}

void vsync_reset_frame_state(void)
{
    warp_draw_interval = tick_per_second() / 10;
    for (skip_slot_t &slot : skip_slots) {
        slot = skip_slot_t{nullptr, 0};
    }
}
