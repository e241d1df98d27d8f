// Alarm contexts: creation, the pending table and its earliest entry.
#include "framework/core/alarm.h"

#include "framework/core/lib.h"
#include "framework/core/log.h"

// Keeps a context's alarms in a linked list and the scheduled ones also in an unordered table,
// with a copy of the smallest clock so that finding the next alarm takes no search. alarm_new
// links an alarm in, alarm_set enters it in the table, and alarm_unset takes it out by moving the
// last entry into the gap. The table and each pending alarm's table_index must always agree. A
// cache of the runner-up lets the earliest alarm move later, often without a rescan.
void alarm_context_init(alarm_context_t *context, const char *name)
{
    context->name = lib_strdup(name);
    context->all_alarms = nullptr;
    // The pending array is left unset; entries at or above pending_count are not read.
    context->pending_count = 0;
    context->earliest_clk = ALARM_CLOCK_NEVER;
    context->earliest_index = -1;
    context->cache_valid = 0;
    context->second_index = -1;
    context->second_clk = ALARM_CLOCK_NEVER;
    context->rest_clk = ALARM_CLOCK_NEVER;
}

alarm_context_t *alarm_context_new(const char *name)
{
    auto *context = static_cast<alarm_context_t *>(lib_malloc(sizeof(alarm_context_t)));
    alarm_context_init(context, name);
    return context;
}

void alarm_context_destroy(alarm_context_t *context)
{
    if (context == nullptr) {
        return;
    }
    // alarm_destroy unlinks the head, so all_alarms advances on each pass until it is null.
    // Pointers to these alarms held elsewhere are dead afterwards.
    while (context->all_alarms != nullptr) {
        alarm_destroy(context->all_alarms);
    }
    lib_free(context->name);
    // The context itself is freed, so it must come from alarm_context_new and not be a caller's
    // own object set up with alarm_context_init.
    lib_free(context);
}

void alarm_context_time_warp(alarm_context_t *context, uint64_t delta, int direction)
{
    if (direction == 0) {
        return;
    }
    // second_clk and rest_clk are not shifted below, so the cache must be dropped; the next rescan
    // rebuilds it.
    context->cache_valid = 0;
    for (uint32_t i = 0; i < context->pending_count; i++) {
        if (direction > 0) {
            context->pending[i].clk += delta;
        } else {
            context->pending[i].clk -= delta;
        }
    }
    if (context->pending_count == 0) {
        return;    // nothing pending: the earliest clock stays "never"
    }
    // All entries moved by the same delta, so earliest_index still holds and only the copy of its
    // clock needs the shift.
    if (direction > 0) {
        context->earliest_clk += delta;
    } else {
        context->earliest_clk -= delta;
    }
}

// Finds the pending entry with the smallest clock; among equal clocks the one
// with the highest index.
void alarm_context_update_next_pending(alarm_context_t *context)
{
    uint64_t min_clk = ALARM_CLOCK_NEVER;
    int min_index = context->earliest_index;

    for (uint32_t i = 0; i < context->pending_count; i++) {
        // With <= even an entry set to ALARM_CLOCK_NEVER is picked, so a non-empty table yields a
        // real index.
        if (context->pending[i].clk <= min_clk) {
            min_clk = context->pending[i].clk;
            min_index = (int)i;
        }
    }
    context->earliest_clk = min_clk;
    context->earliest_index = min_index;

    // the entry below all others but the earliest, and the smallest clock
    // of the rest; a tie between the two leaves the cache off
    uint64_t second_clk = ALARM_CLOCK_NEVER;
    uint64_t rest_clk = ALARM_CLOCK_NEVER;
    int second_index = -1;
    for (uint32_t i = 0; i < context->pending_count; i++) {
        if ((int)i == min_index) {
            continue;
        }
        uint64_t clk = context->pending[i].clk;
        // With clocks 100, 250, 180 and 300 the earliest is index 0. 250 becomes second, 180 then
        // pushes it down to rest_clk, and 300 changes nothing: second_index is 2, second_clk 180
        // and rest_clk 250.
        if (clk <= second_clk) {
            rest_clk = second_clk;
            second_clk = clk;
            second_index = (int)i;
        } else if (clk < rest_clk) {
            rest_clk = clk;
        }
    }
    context->second_index = second_index;
    context->second_clk = second_clk;
    context->rest_clk = rest_clk;
    context->cache_valid = second_index < 0 || second_clk < rest_clk;
}

// The earliest entry has moved to a clock not below its old one. With the
// cache, a clock below the second keeps it the earliest, a clock above the
// second makes that one the earliest; equal clocks (and no cache) rescan,
// which settles the order among them.
void alarm_context_earliest_moved(alarm_context_t *context)
{
    int e = context->earliest_index;
    uint64_t clk = context->pending[e].clk;
    if (context->cache_valid) {
        if (clk < context->second_clk) {
            context->earliest_clk = clk;
            return;
        }
        if (clk > context->second_clk) {
            context->earliest_index = context->second_index;
            context->earliest_clk = context->second_clk;
            // With second_clk 180 and rest_clk 250, moving the earliest from 100 to 200 swaps the
            // two: 180 leads and 200 is second. Moving it to 260 also makes 180 lead, but the
            // index of the entry at 250 is not recorded, so the cache is dropped.
            if (clk < context->rest_clk) {
                context->second_index = e;
                context->second_clk = clk;
            } else {
                context->cache_valid = 0;
            }
            return;
        }
    }
    alarm_context_update_next_pending(context);
}

void alarm_log_too_many(void)
{
    log_error(LOG_DEFAULT, "alarm_set(): Too many alarms set!");
}

alarm_t *alarm_new(alarm_context_t *context, const char *name,
                   alarm_callback_t callback, void *data)
{
    auto *alarm = static_cast<alarm_t *>(lib_malloc(sizeof(alarm_t)));
    alarm->name = lib_strdup(name);
    alarm->context = context;
    alarm->callback = callback;
    alarm->table_index = -1;
    alarm->data = data;

    alarm->prev = nullptr;
    alarm->next = context->all_alarms;
    if (context->all_alarms != nullptr) {
        context->all_alarms->prev = alarm;
    }
    context->all_alarms = alarm;
    return alarm;
}

void alarm_destroy(alarm_t *alarm)
{
    if (alarm == nullptr) {
        return;
    }
    // Must come before the frees, since the pending table holds a pointer to the alarm.
    alarm_unset(alarm);

    alarm_context_t *context = alarm->context;
    if (alarm == context->all_alarms) {
        context->all_alarms = alarm->next;
    }
    if (alarm->next != nullptr) {
        alarm->next->prev = alarm->prev;
    }
    if (alarm->prev != nullptr) {
        alarm->prev->next = alarm->next;
    }
    lib_free(alarm->name);
    lib_free(alarm);
}

void alarm_unset(alarm_t *alarm)
{
    int idx = alarm->table_index;
    if (idx < 0) {
        return;
    }

    alarm_context_t *context = alarm->context;
    if (context->pending_count <= 1) {
        context->pending_count = 0;
        context->earliest_clk = ALARM_CLOCK_NEVER;
        context->earliest_index = -1;
        context->cache_valid = 0;
    } else {
        uint32_t last = --context->pending_count;
        // The last entry fills the gap and its alarm learns the new index; nothing needs moving
        // when the removed entry was the last.
        if ((uint32_t)idx != last) {
            context->pending[idx] = context->pending[last];
            context->pending[idx].alarm->table_index = idx;
        }
        // Runs after the gap is filled, because the rescan reads only the first pending_count
        // entries.
        if (idx == context->earliest_index) {
            alarm_context_update_next_pending(context);
        } else {
            // The moved entry may have been the earliest or the second, so those indexes follow it
            // from last to idx. rest_clk can stay: removing an entry puts no other one below that
            // bound.
            if (context->earliest_index == (int)last) {
                context->earliest_index = idx;
            }
            if (idx == context->second_index) {
                context->cache_valid = 0;
            } else if (context->second_index == (int)last) {
                context->second_index = idx;
            }
        }
    }
    alarm->table_index = -1;
}
