// Interrupt status records: sources, requests, the trap queue and DMA steals.
#include "framework/core/interrupt.h"

#include <cstring>

#include "framework/core/lib.h"
#include "framework/core/log.h"

#include "c64/cpu/maincpu.h"

// Holds interrupt state in a status record: line bits for each source, a word of pending request
// flags, and a queue of functions to run later. Trigger calls raise a bit in pending_flags, which
// stays up until the matching ack or off call, a status reset or, for traps, an emptied queue
// lowers it. Sources are numbered in order of registration, and the line functions take that
// number. Traps enter through queue_trap and leave through interrupt_run_traps, in the order they
// were queued.
static log_t traps_log = LOG_ERR;

static log_t interrupt_traps_log(void)
{
    // Opened at the first message, so no log appears unless the trap queue has to grow. If
    // log_open gives LOG_ERR, the next call tries again.
    if (traps_log == LOG_ERR) {
        traps_log = log_open("Traps");
    }
    return traps_log;
}

interrupt_status_t *interrupt_status_new(void)
{
    auto *status = static_cast<interrupt_status_t *>(lib_calloc(1, sizeof(interrupt_status_t)));
    // The zeroed record already has null arrays and zero counts, but 0 is a possible clock, so
    // this field needs its own marker.
    status->irq_hold_clk = INTERRUPT_CLOCK_NONE;
    return status;
}

static void interrupt_free_sources(interrupt_status_t *status)
{
    for (uint32_t i = 0; i < status->source_count; i++) {
        lib_free(status->source_names[i]);
    }
    lib_free(status->source_names);
    lib_free(status->source_lines);
    status->source_names = nullptr;
    status->source_lines = nullptr;
    status->source_count = 0;
}

void interrupt_status_init(interrupt_status_t *status, uint32_t *opcode_info)
{
    // Drops all sources, so numbers handed out earlier no longer hold and the sources have to be
    // registered again.
    interrupt_free_sources(status);
    status->opcode_info = opcode_info;
}

void interrupt_status_reset(interrupt_status_t *status)
{
    // The sources keep their numbers and names; only their lines drop.
    for (uint32_t i = 0; i < status->source_count; i++) {
        status->source_lines[i] = 0;
    }
    status->irq_count = 0;
    status->nmi_count = 0;
    status->irq_start_clk = 0;
    status->nmi_edge_clk = 0;
    status->steal_count = 0;
    std::memset(status->steal_cycles_left, 0, sizeof(status->steal_cycles_left));
    std::memset(status->steal_start_clk, 0, sizeof(status->steal_start_clk));
    // Empties the trap queue but keeps its arrays and capacity. interrupt_run_traps sees the zero
    // trap_pending and stops if a running trap caused this reset.
    status->trap_first = 0;
    status->trap_pending = 0;
    status->stolen_cycles = 0;
    status->stolen_until_clk = 0;
    status->irq_hold_clk = INTERRUPT_CLOCK_NONE;
    status->pending_flags = 0;
}

void interrupt_status_destroy(interrupt_status_t *status)
{
    if (status == nullptr) {
        return;
    }
    interrupt_free_sources(status);
    lib_free(status->queued_fns);
    lib_free(status->queued_data);
    lib_free(status);
}

static uint64_t warp_clock(uint64_t clk, uint64_t delta, int direction)
{
    if (direction > 0) {
        return clk + delta;
    }
    // Going back stops at 0 instead of wrapping round: clock 50 with delta 80 gives 0.
    return clk < delta ? 0 : clk - delta;
}

void interrupt_status_time_warp(interrupt_status_t *status, uint64_t delta, int direction)
{
    if (direction == 0) {
        return;
    }
    status->irq_start_clk = warp_clock(status->irq_start_clk, delta, direction);
    status->nmi_edge_clk = warp_clock(status->nmi_edge_clk, delta, direction);
    status->stolen_until_clk = warp_clock(status->stolen_until_clk, delta, direction);
    // The marker is not a clock, and shifting it would make it look like one.
    if (status->irq_hold_clk != INTERRUPT_CLOCK_NONE) {
        status->irq_hold_clk = warp_clock(status->irq_hold_clk, delta, direction);
    }
}

int interrupt_source_new(interrupt_status_t *status, const char *name)
{
    uint32_t n = status->source_count;
    // Both arrays grow together so that one index serves both, and the old count becomes the new
    // source's number.
    status->source_lines = static_cast<uint32_t *>(
        lib_realloc(status->source_lines, sizeof(uint32_t) * (n + 1)));
    status->source_names = static_cast<char **>(
        lib_realloc(status->source_names, sizeof(char *) * (n + 1)));
    status->source_lines[n] = 0;
    status->source_names[n] = lib_strdup(name);
    status->source_count = n + 1;
    return (int)n;
}

static bool valid_source(const interrupt_status_t *status, int source)
{
    return source >= 0 && (uint32_t)source < status->source_count;
}

static void restore_line(interrupt_status_t *status, int source, int value, uint32_t bit)
{
    if (!valid_source(status, source)) {
        return;
    }
    // Only the line bit changes; irq_count, nmi_count and pending_flags are not recomputed here.
    if (value) {
        status->source_lines[source] |= bit;
    } else {
        status->source_lines[source] &= ~bit;
    }
}

void interrupt_restore_irq(interrupt_status_t *status, int source, int value)
{
    restore_line(status, source, value, INTERRUPT_LINE_IRQ);
}

void interrupt_restore_nmi(interrupt_status_t *status, int source, int value)
{
    restore_line(status, source, value, INTERRUPT_LINE_NMI);
}

int interrupt_get_irq(const interrupt_status_t *status, int source)
{
    // Returns the masked bit itself, so test it for non-zero and not for 1. An unknown source
    // reads as 0.
    return valid_source(status, source) ? (int)(status->source_lines[source] & INTERRUPT_LINE_IRQ) : 0;
}

int interrupt_get_nmi(const interrupt_status_t *status, int source)
{
    return valid_source(status, source) ? (int)(status->source_lines[source] & INTERRUPT_LINE_NMI) : 0;
}

void interrupt_set_nmi_ack_callback(interrupt_status_t *status, interrupt_nmi_ack_func_t func)
{
    status->nmi_ack = func;
}

void interrupt_set_reset_ack_callback(interrupt_status_t *status, interrupt_reset_ack_func_t func)
{
    status->reset_ack = func;
}

void interrupt_trigger_reset(interrupt_status_t *status, uint64_t clk)
{
    if (status == nullptr) {
        return;
    }
    // Only records the request; clk plays no part, and the reset itself is left to whoever polls
    // the flag.
    status->pending_flags |= INTERRUPT_FLAG_RESET;
}

void interrupt_ack_reset(interrupt_status_t *status)
{
    // Lowered before the callback runs, so a reset triggered from inside the callback is not lost.
    status->pending_flags &= ~INTERRUPT_FLAG_RESET;
    if (status->reset_ack != nullptr) {
        status->reset_ack(status);
    }
}

void interrupt_trigger_dma(interrupt_status_t *status)
{
    status->pending_flags |= INTERRUPT_FLAG_DMA;
}

void interrupt_ack_dma(interrupt_status_t *status)
{
    status->pending_flags &= ~INTERRUPT_FLAG_DMA;
}

void interrupt_monitor_trap_on(interrupt_status_t *status)
{
    status->pending_flags |= INTERRUPT_FLAG_MONITOR;
}

void interrupt_monitor_trap_off(interrupt_status_t *status)
{
    status->pending_flags &= ~INTERRUPT_FLAG_MONITOR;
}

void interrupt_log_wrong_nirq(void)
{
    log_error(LOG_DEFAULT, "interrupt_set_irq(): wrong nirq!");
}

void interrupt_log_wrong_nnmi(void)
{
    log_error(LOG_DEFAULT, "interrupt_set_nmi(): wrong nnmi!");
}

// ---------------------------------------------------------------------------
// Trap queue. trap_pending always counts the queued functions from trap_first
// on, also while a pass is running, so a function queued by a running trap is
// stored right behind the last one still waiting.

static void queue_trap(interrupt_status_t *status, interrupt_trap_func_t func, void *data)
{
    int n = status->trap_pending;
    status->trap_pending = n + 1;
    // Slots are counted from the start of the arrays, including those already run in this pass.
    // With trap_first 1 and one trap waiting, the new one goes into slot 2 and three slots are
    // needed.
    int needed = status->trap_first + n + 1;
    if (needed > status->trap_capacity) {
        log_verbose(interrupt_traps_log(), "Increasing trap_func array size to %d with %d to run",
                    needed, n + 1);
        status->queued_fns = static_cast<interrupt_trap_func_t *>(
            lib_realloc(status->queued_fns, sizeof(interrupt_trap_func_t) * (size_t)needed));
        status->queued_data = static_cast<void **>(
            lib_realloc(status->queued_data, sizeof(void *) * (size_t)needed));
        status->trap_capacity = needed;
    }
    status->pending_flags |= INTERRUPT_FLAG_TRAP;
    status->queued_fns[status->trap_first + n] = func;
    status->queued_data[status->trap_first + n] = data;
}

void interrupt_maincpu_trigger_trap(interrupt_trap_func_t func, void *data)
{
    // The function runs later, and data is kept only as a pointer, so what it points to must stay
    // valid until then.
    queue_trap(maincpu_int_status, func, data);
}

void interrupt_run_traps(interrupt_status_t *status, uint16_t pc)
{
    // Limits the pass to the number of traps waiting at its start; otherwise a trap that queues
    // itself again would keep the loop going for ever.
    int m = status->trap_pending;
    // A trap may reset the record (which empties the queue): stop then.
    for (int i = 0; i < m && status->trap_pending > 0; i++) {
        int idx = status->trap_first;
        // Both values are copied out and the queue is advanced before the call, because func may
        // queue another trap, which can reallocate the arrays and picks its slot from trap_first
        // and trap_pending.
        interrupt_trap_func_t func = status->queued_fns[idx];
        void *data = status->queued_data[idx];
        status->trap_first = idx + 1;
        status->trap_pending--;
        func(pc, data);
    }
    // If A and B are waiting and A queues C, the pass runs A and B and ends with trap_first 2 and
    // trap_pending 1. The flag stays up so that C gets its turn in the next call.
    if (status->trap_pending > 0) {
        status->pending_flags |= INTERRUPT_FLAG_TRAP;
    } else {
        status->pending_flags &= ~INTERRUPT_FLAG_TRAP;
        // With nothing waiting, the next trap can start at slot 0 again, which keeps the arrays
        // from growing.
        status->trap_first = 0;
        status->trap_pending = 0;
    }
}
