// Shared between the VIA core's source files; not for the chip's owners.
#pragma once

#include <cstdint>

#include "chips/io/via.h"
#include "framework/core/alarm.h"

#define VIA_SHIFT_IDLE 16

static inline uint64_t viacore_now(const via_context_t *via)
{
    return *via->clk_ptr;
}

// Shift register mode, ACR bits 2-4.
static inline unsigned int viacore_sr_mode(const via_context_t *via)
{
    return (via->regs[VIA_ACR] >> 2) & 7u;
}

// Modes 1, 4 and 5 are clocked by timer 2.
static inline bool viacore_sr_under_t2(uint8_t acr)
{
    return (acr & 0x0c) == 0x04 || (acr & 0x1c) == 0x10;
}

// Clock of a pending alarm; false when the alarm is not pending.
static inline bool viacore_alarm_clk(const alarm_t *alarm, uint64_t *clk)
{
    if (alarm->table_index < 0) {
        return false;
    }
    *clk = alarm->context->pending[alarm->table_index].clk;
    return true;
}

// Hands the interrupt line its level: any enabled flag set.
static inline void viacore_update_irq(via_context_t *via, uint64_t clk)
{
    via->set_int(via, via->int_num, (via->ifr & via->ier & 0x7f) != 0, clk);
}

// Runs every alarm of the chip's alarm context whose clock is below clk.
void viacore_dispatch_before(via_context_t *via, uint64_t clk);

// Port B output value: ORB OR NOT DDRB, bit 7 from timer 1 when ACR bit 7.
uint8_t viacore_pb_output(const via_context_t *via);
// Line directions from ACR and PCR; drives CB1 high when the chip owns it.
void viacore_update_line_directions(via_context_t *via);
void viacore_set_cb2_from_pcr(via_context_t *via, uint8_t pcr, int offset);

// Timers.
uint16_t viacore_t1_value(const via_context_t *via, uint64_t clk);
uint16_t viacore_t2_value(const via_context_t *via, uint64_t clk);
void viacore_t1_store_latch(via_context_t *via, unsigned int reg, uint8_t byte, uint64_t clk);
void viacore_t1_start(via_context_t *via, uint8_t byte, uint64_t clk);
void viacore_t2_store_high(via_context_t *via, uint8_t byte, uint64_t clk);
void viacore_t2_start(via_context_t *via, uint64_t clk);
void viacore_acr_store(via_context_t *via, uint8_t byte, uint64_t clk);

// Shift register.
void viacore_shift_step(via_context_t *via, uint64_t offset);
void viacore_sr_start(via_context_t *via, uint64_t clk);
void viacore_signal_cb1(via_context_t *via, int level);

// Alarm handlers.
void viacore_t1_zero_alarm(uint64_t offset, void *data);
void viacore_t2_zero_alarm(uint64_t offset, void *data);
void viacore_t2_underflow_alarm(uint64_t offset, void *data);
void viacore_t2_shift_alarm(uint64_t offset, void *data);
void viacore_phi2_sr_alarm(uint64_t offset, void *data);
