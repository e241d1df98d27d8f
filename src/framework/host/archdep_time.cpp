// Host layer: the microsecond tick of the monotonic clock and sleeping.

#include "framework/host/archdep.h"

#include <time.h>

#include <cerrno>

tick_t tick_per_second(void)
{
    return 1000000;
}

tick_t tick_now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t us = static_cast<uint64_t>(now.tv_sec) * 1000000u +
                  static_cast<uint64_t>(now.tv_nsec) / 1000u;
    return static_cast<tick_t>(us);  // wraps every 2^32 microseconds
}

// The clock reading exactly one below the previous reading counts as no
// time having passed.
tick_t tick_now_after(tick_t previous_tick)
{
    tick_t now = tick_now();
    return now == previous_tick - 1 ? previous_tick : now;
}

tick_t tick_now_delta(tick_t previous_tick)
{
    tick_t now = tick_now();
    return now == previous_tick - 1 ? 0 : now - previous_tick;
}

void tick_sleep(tick_t sleep_ticks)
{
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(sleep_ticks / 1000000u);
    ts.tv_nsec = static_cast<long>(sleep_ticks % 1000000u) * 1000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
