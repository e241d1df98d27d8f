// DMA steals of the main CPU and the correction of interrupt clocks that fall
// into stolen cycles.
#include "framework/core/interrupt.h"

#include "c64/cpu/maincpu.h"

static uint64_t opcode_delay(const interrupt_status_t *status)
{
    return (status->opcode_info != nullptr && (*status->opcode_info & OPCODE_INFO_DELAY)) ? 2 : 1;
}

// The clock an interrupt request at t (before stolen_until_clk) counts from,
// as the CPU sees it after the stall.
uint64_t interrupt_fixup_int_clk(const interrupt_status_t *status, uint64_t t)
{
    uint64_t d = opcode_delay(status);
    uint64_t left = 0;
    uint64_t last_left = 0;
    uint64_t last_start = INTERRUPT_CLOCK_NONE;
    uint32_t count = status->steal_count;
    if (count > INTERRUPT_STEAL_MAX) {
        count = INTERRUPT_STEAL_MAX;
    }

    for (uint32_t k = count; k-- > 0;) {
        left = status->steal_cycles_left[k];
        if (status->steal_start_clk[k] - 1 <= t) {
            break;
        }
        last_left = left;
        last_start = status->steal_start_clk[k];
    }

    // The request fell between two stolen cycles.
    if (left - last_left > last_start - t - 1) {
        left = last_left + last_start - t - 1;
    }

    uint64_t result = status->stolen_until_clk;
    if (count > 0 && status->steal_start_clk[0] > t) {
        // The request came before the end of the previous instruction.
        result -= status->steal_start_clk[0] - t;
    }
    if (left >= d) {
        result -= d + 1;
    }
    return result;
}

static uint64_t shift_by_steal(uint64_t clk, uint64_t start, uint64_t s, uint64_t num, bool edge)
{
    uint64_t result = num + (s < clk ? s : clk);
    if (edge && clk >= start) {
        result -= 1;
    }
    return result;
}

void maincpu_steal_cycles(uint64_t start, uint64_t num, uint64_t sub)
{
    interrupt_status_t *status = maincpu_int_status;
    if (num == 0) {
        return;
    }
    uint64_t s = start + sub;

    if (status->stolen_until_clk == start) {
        status->stolen_cycles += num;
    } else {
        status->stolen_cycles = num;
    }

    uint32_t k = status->steal_count;
    if (k < INTERRUPT_STEAL_MAX) {
        status->steal_cycles_left[k] = maincpu_clock - s;
        status->steal_start_clk[k] = s;
        status->steal_count = k + 1;
    } else {
        // No room left in this instruction: the steal joins the last entry,
        // which keeps the start of the first steal it stands for.
        k = INTERRUPT_STEAL_MAX - 1;
    }

    uint64_t d = opcode_delay(status);
    bool edge = (k == 0) && (s == maincpu_clock - d);

    status->irq_start_clk = shift_by_steal(status->irq_start_clk, start, s, num, edge);
    status->nmi_edge_clk = shift_by_steal(status->nmi_edge_clk, start, s, num, edge);

    maincpu_clock += num;
    status->stolen_until_clk = s + num;
}
