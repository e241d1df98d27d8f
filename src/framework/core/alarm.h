// Alarms: named, timed callbacks on one CPU's cycle clock.
//
// Every CPU owns one alarm context. Chips schedule an alarm at the clock at
// which something next happens; the CPU loop calls alarm_context_dispatch()
// before each instruction, which is a single compare against earliest_clk
// when nothing is due. Only pending alarms are kept in the context's fixed
// table (at most ALARM_CONTEXT_MAX_PENDING_ALARMS), in no particular order.
#pragma once

#include <cstdint>

// Called with the number of cycles the alarm is late (0 when on time) and the
// owner's data. The callback must unset its alarm or set it to a later clock.
typedef void (*alarm_callback_t)(uint64_t offset, void *data);

#define ALARM_CONTEXT_MAX_PENDING_ALARMS 256

struct alarm_context_s;

typedef struct alarm_s {
    char *name;
    struct alarm_context_s *context;
    alarm_callback_t callback;
    int table_index;              // index in context->pending, -1 when idle
    void *data;
    struct alarm_s *next;
    struct alarm_s *prev;
} alarm_t;

typedef struct pending_alarm_s {
    alarm_t *alarm;
    uint64_t clk;
} pending_alarm_t;

typedef struct alarm_context_s {
    char *name;
    alarm_t *all_alarms;          // every alarm of the context, newest first
    pending_alarm_t pending[ALARM_CONTEXT_MAX_PENDING_ALARMS];
    uint32_t pending_count;
    uint64_t earliest_clk;        // all ones when nothing is pending
    int earliest_index;           // -1 when nothing is pending
    // So that the earliest alarm can move itself later (as the video chip's
    // alarms do on every line) without a rescan of the table: while
    // cache_valid is set, second_index is the entry below all others but the
    // earliest (-1 when there is no other), at second_clk, and rest_clk is a
    // bound above second_clk that no other entry is below.
    int cache_valid;
    int second_index;
    uint64_t second_clk;
    uint64_t rest_clk;
} alarm_context_t;

#define ALARM_CLOCK_NEVER (~(uint64_t)0)

alarm_context_t *alarm_context_new(const char *name);
void alarm_context_init(alarm_context_t *context, const char *name);
void alarm_context_destroy(alarm_context_t *context);
void alarm_context_time_warp(alarm_context_t *context, uint64_t delta, int direction);

alarm_t *alarm_new(alarm_context_t *context, const char *name,
                   alarm_callback_t callback, void *data);
void alarm_destroy(alarm_t *alarm);
void alarm_unset(alarm_t *alarm);

// Out-of-line parts of the inline functions below.
void alarm_context_update_next_pending(alarm_context_t *context);
void alarm_context_earliest_moved(alarm_context_t *context);
void alarm_log_too_many(void);

// Schedules the alarm at clk, or moves it there when it is already pending.
static inline void alarm_set(alarm_t *alarm, uint64_t clk)
{
    alarm_context_t *context = alarm->context;
    int idx = alarm->table_index;

    if (idx < 0) {
        uint32_t n = context->pending_count;
        if (n >= ALARM_CONTEXT_MAX_PENDING_ALARMS) {
            alarm_log_too_many();
            return;
        }
        context->pending[n].alarm = alarm;
        context->pending[n].clk = clk;
        alarm->table_index = (int)n;
        context->pending_count = n + 1;
        if (clk < context->earliest_clk) {
            context->earliest_clk = clk;
            context->earliest_index = (int)n;
            context->cache_valid = 0;
        } else if (clk > context->second_clk) {
            if (clk < context->rest_clk) {
                context->rest_clk = clk;
            }
        } else {
            context->cache_valid = 0;
        }
    } else {
        context->pending[idx].clk = clk;
        if (clk < context->earliest_clk) {
            // below every other pending clock: the new earliest, no rescan
            context->earliest_clk = clk;
            context->earliest_index = idx;
            context->cache_valid = 0;
        } else if (idx == context->earliest_index) {
            alarm_context_earliest_moved(context);
        } else if (idx == context->second_index) {
            if (clk < context->rest_clk) {
                context->second_clk = clk;
            } else {
                context->cache_valid = 0;
            }
        } else if (clk > context->second_clk) {
            if (clk < context->rest_clk) {
                context->rest_clk = clk;
            }
        } else {
            context->cache_valid = 0;
        }
    }
}

// Runs every alarm that is due at cpu_clk, earliest first.
static inline void alarm_context_dispatch(alarm_context_t *context, uint64_t cpu_clk)
{
    while (cpu_clk >= context->earliest_clk && context->pending_count > 0) {
        uint64_t offset = cpu_clk - context->earliest_clk;
        alarm_t *alarm = context->pending[context->earliest_index].alarm;
        alarm->callback(offset, alarm->data);
    }
}

// Clock of the next pending alarm (all ones when none).
static inline uint64_t alarm_context_next_pending_clk(const alarm_context_t *context)
{
    return context->earliest_clk;
}

// The clock the alarm is set to, ALARM_CLOCK_NEVER when it is not pending.
static inline uint64_t alarm_pending_clk(const alarm_t *alarm)
{
    return alarm->table_index >= 0 ? alarm->context->pending[alarm->table_index].clk : ALARM_CLOCK_NEVER;
}

static inline int alarm_is_pending(const alarm_t *alarm)
{
    return alarm->table_index >= 0;
}
