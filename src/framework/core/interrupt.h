// Interrupt lines of one CPU.
//
// Every chip wired to a CPU registers a named source once and then raises or
// releases its IRQ or NMI line with the clock of the change. The record counts
// the sources holding each line, remembers when the line went active (moved
// back when the CPU was stalled by DMA at that moment) and carries the other
// requests served between two instructions: reset, traps, monitor entry, DMA.
#pragma once

#include <cstdint>

// Bits of interrupt_status_t::pending_flags (part of the snapshot format).
#define INTERRUPT_FLAG_NMI          0x01u
#define INTERRUPT_FLAG_IRQ          0x02u
#define INTERRUPT_FLAG_RESET        0x04u
#define INTERRUPT_FLAG_TRAP         0x08u
#define INTERRUPT_FLAG_MONITOR      0x10u
#define INTERRUPT_FLAG_DMA          0x20u
#define INTERRUPT_FLAG_IRQ_PENDING  0x40u

// Bits of a source's entry in source_lines.
#define INTERRUPT_LINE_NMI 0x01u
#define INTERRUPT_LINE_IRQ 0x02u

// Timing bits of the CPU's last-opcode information word (bits 0-7: opcode).
#ifndef OPCODE_INFO_DELAY
#define OPCODE_INFO_DELAY     0x100u   // interrupts need one more cycle
#endif
#ifndef OPCODE_INFO_I_SET
#define OPCODE_INFO_I_SET     0x200u   // this opcode has just disabled IRQs
#endif
#ifndef OPCODE_INFO_I_CLEARED
#define OPCODE_INFO_I_CLEARED 0x400u   // this opcode has just enabled IRQs
#endif

// Room for DMA steals within one instruction.
#define INTERRUPT_STEAL_MAX 10007

#define INTERRUPT_CLOCK_NONE (~(uint64_t)0)

struct interrupt_status_s;
struct snapshot_module_s;

typedef void (*interrupt_trap_func_t)(uint16_t pc, void *data);
typedef void (*interrupt_nmi_ack_func_t)(uint64_t clk);
typedef void (*interrupt_reset_ack_func_t)(struct interrupt_status_s *status);

typedef struct interrupt_status_s {
    uint32_t source_count;
    uint32_t *source_lines;        // per source: INTERRUPT_LINE_* bits held
    char **source_names;

    int irq_count;
    uint64_t irq_start_clk;
    int nmi_count;
    uint64_t nmi_edge_clk;

    uint32_t steal_count;          // steals in the current instruction
    uint64_t steal_cycles_left[INTERRUPT_STEAL_MAX];
    uint64_t steal_start_clk[INTERRUPT_STEAL_MAX];

    interrupt_trap_func_t *queued_fns;
    void **queued_data;
    int trap_capacity;
    int trap_first;
    int trap_pending;

    uint32_t *opcode_info;         // the CPU's last-opcode information word

    uint64_t stolen_cycles;
    uint64_t stolen_until_clk;
    uint64_t irq_hold_clk;         // INTERRUPT_CLOCK_NONE when not in use

    uint32_t pending_flags;        // INTERRUPT_FLAG_*

    interrupt_nmi_ack_func_t nmi_ack;
    interrupt_reset_ack_func_t reset_ack;
} interrupt_status_t;

interrupt_status_t *interrupt_status_new(void);
void interrupt_status_init(interrupt_status_t *status, uint32_t *opcode_info);
void interrupt_status_reset(interrupt_status_t *status);
void interrupt_status_destroy(interrupt_status_t *status);
void interrupt_status_time_warp(interrupt_status_t *status, uint64_t delta, int direction);

int interrupt_source_new(interrupt_status_t *status, const char *name);

void interrupt_restore_irq(interrupt_status_t *status, int source, int value);
void interrupt_restore_nmi(interrupt_status_t *status, int source, int value);
int interrupt_get_irq(const interrupt_status_t *status, int source);
int interrupt_get_nmi(const interrupt_status_t *status, int source);

void interrupt_set_nmi_ack_callback(interrupt_status_t *status, interrupt_nmi_ack_func_t func);
void interrupt_set_reset_ack_callback(interrupt_status_t *status, interrupt_reset_ack_func_t func);

void interrupt_trigger_reset(interrupt_status_t *status, uint64_t clk);
void interrupt_ack_reset(interrupt_status_t *status);
void interrupt_trigger_dma(interrupt_status_t *status);
void interrupt_ack_dma(interrupt_status_t *status);
void interrupt_monitor_trap_on(interrupt_status_t *status);
void interrupt_monitor_trap_off(interrupt_status_t *status);

// Queues func to run on the main CPU between two instructions.
void interrupt_maincpu_trigger_trap(interrupt_trap_func_t func, void *data);
// Run by a CPU core when INTERRUPT_FLAG_TRAP is set.
void interrupt_run_traps(interrupt_status_t *status, uint16_t pc);

// A DMA device takes cycles from the main CPU, starting at start_clk + sub.
void maincpu_steal_cycles(uint64_t start_clk, uint64_t num, uint64_t sub);

// Used inside a CPU's own snapshot module, in this order.
int interrupt_snapshot_write_clocks(const interrupt_status_t *status, struct snapshot_module_s *m);
int interrupt_snapshot_write_counts(const interrupt_status_t *status, struct snapshot_module_s *m);
int interrupt_snapshot_read_clocks(interrupt_status_t *status, struct snapshot_module_s *m);
int interrupt_snapshot_read_counts(interrupt_status_t *status, struct snapshot_module_s *m);

// Out-of-line parts of the inline line changes below.
uint64_t interrupt_fixup_int_clk(const interrupt_status_t *status, uint64_t clk);
void interrupt_log_wrong_nirq(void);
void interrupt_log_wrong_nnmi(void);

static inline uint64_t interrupt_line_clk(const interrupt_status_t *status, uint64_t clk)
{
    return clk < status->stolen_until_clk ? interrupt_fixup_int_clk(status, clk) : clk;
}

// Raises (asserted != 0) or releases one source's IRQ line at clk.
static inline void interrupt_set_irq(interrupt_status_t *status, int source, int asserted, uint64_t clk)
{
    if (source < 0 || (uint32_t)source >= status->source_count) {
        return;
    }
    uint32_t *lines = &status->source_lines[source];
    if (asserted) {
        if (*lines & INTERRUPT_LINE_IRQ) {
            return;
        }
        *lines |= INTERRUPT_LINE_IRQ;
        if (status->irq_count == 0) {
            status->pending_flags |= INTERRUPT_FLAG_IRQ | INTERRUPT_FLAG_IRQ_PENDING;
            status->irq_hold_clk = INTERRUPT_CLOCK_NONE;
            status->irq_start_clk = interrupt_line_clk(status, clk);
        }
        status->irq_count++;
    } else {
        if (!(*lines & INTERRUPT_LINE_IRQ)) {
            return;
        }
        if (status->irq_count <= 0) {
            interrupt_log_wrong_nirq();
            return;
        }
        *lines &= ~INTERRUPT_LINE_IRQ;
        if (--status->irq_count == 0) {
            status->pending_flags &= ~INTERRUPT_FLAG_IRQ;
            status->irq_hold_clk = clk + 3;
        }
    }
}

// Raises or releases one source's NMI line at clk; NMI triggers on the edge.
static inline void interrupt_set_nmi(interrupt_status_t *status, int source, int asserted, uint64_t clk)
{
    if (source < 0 || (uint32_t)source >= status->source_count) {
        return;
    }
    uint32_t *lines = &status->source_lines[source];
    if (asserted) {
        if (*lines & INTERRUPT_LINE_NMI) {
            return;
        }
        if (status->nmi_count == 0 && !(status->pending_flags & INTERRUPT_FLAG_NMI)) {
            status->pending_flags |= INTERRUPT_FLAG_NMI;
            status->nmi_edge_clk = interrupt_line_clk(status, clk);
        }
        status->nmi_count++;
        *lines |= INTERRUPT_LINE_NMI;
    } else {
        if (!(*lines & INTERRUPT_LINE_NMI)) {
            return;
        }
        if (status->nmi_count <= 0) {
            interrupt_log_wrong_nnmi();
            return;
        }
        status->nmi_count--;
        *lines &= ~INTERRUPT_LINE_NMI;
    }
}
