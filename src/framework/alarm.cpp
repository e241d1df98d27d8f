// Alarm contexts: creation, the pending table and its earliest entry.
#include "framework/alarm.h"

#include "framework/lib.h"
#include "framework/log.h"

// Keeps a context's alarms in two structures: a linked list of every alarm it owns, and a packed
// table of the pending ones with the earliest entry cached. An alarm's table_index ties the two
// together and is -1 while it is not pending. Creating an alarm only links it into the list;
// destroying it takes it out of the table first, then out of the list.
void alarm_context_init(alarm_context_t *context, const char *name)
{
    context->name = lib_strdup(name);
    context->all_alarms = nullptr;
    context->pending_count = 0;
    context->earliest_clk = ALARM_CLOCK_NEVER;
    context->earliest_index = -1;
}

alarm_context_t *alarm_context_new(const char *name)
{
    auto *context = static_cast<alarm_context_t *>(lib_malloc(sizeof(alarm_context_t)));
    alarm_context_init(context, name);
    return context;
}

// Each alarm_destroy unlinks the list head, which ends the loop. The context itself is freed too,
// so it must come from alarm_context_new.
void alarm_context_destroy(alarm_context_t *context)
{
    if (context == nullptr) {
        return;
    }
    while (context->all_alarms != nullptr) {
        alarm_destroy(context->all_alarms);
    }
    lib_free(context->name);
    lib_free(context);
}

// Shifting all clocks by the same delta keeps their order, so earliest_index stays valid. Going
// back, delta must not exceed the smallest pending clock, as clocks are unsigned.
void alarm_context_time_warp(alarm_context_t *context, uint64_t delta, int direction)
{
    if (direction == 0) {
        return;
    }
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
    // With an empty table the old index is kept, so alarm_unset resets it itself when the last
    // entry goes.
    int min_index = context->earliest_index;

    for (uint32_t i = 0; i < context->pending_count; i++) {
        if (context->pending[i].clk <= min_clk) {
            min_clk = context->pending[i].clk;
            min_index = (int)i;
        }
    }
    context->earliest_clk = min_clk;
    context->earliest_index = min_index;
}

void alarm_log_too_many(void)
{
    log_error(LOG_DEFAULT, "alarm_set(): Too many alarms set!");
}

// The data pointer stays the caller's: alarm_destroy frees the name and the alarm, not the data.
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
    // Must come before the free, since a pending table entry points to the alarm.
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
    } else {
        // The last entry fills the gap, so removal needs no shifting but does not preserve table
        // order.
        uint32_t last = --context->pending_count;
        if ((uint32_t)idx != last) {
            context->pending[idx] = context->pending[last];
            context->pending[idx].alarm->table_index = idx;
        }
        if (idx == context->earliest_index) {
            // The count is already reduced, so the scan skips the removed entry.
            alarm_context_update_next_pending(context);
        } else if (context->earliest_index == (int)last) {
            // The earliest entry was the one moved: with three entries and earliest_index 2,
            // removing index 0 makes it 0.
            context->earliest_index = idx;
        }
    }
    alarm->table_index = -1;
}
