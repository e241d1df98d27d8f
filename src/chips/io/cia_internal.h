// Shared between the CIA core's source files; not for the chip's owners.
#pragma once

#include <cstdint>

#include "chips/io/cia.h"
#include "chips/io/ciatimer.h"
#include "framework/core/alarm.h"

// ICR bits.
#define CIA_IM_TA   0x01u
#define CIA_IM_TB   0x02u
#define CIA_IM_TOD  0x04u
#define CIA_IM_SDR  0x08u
#define CIA_IM_FLG  0x10u
#define CIA_IM_SET  0x80u
#define CIA_IM_TBB  0x100u   // 6526: timer B flag set right after an ICR read

// Interrupt pipeline word.
#define CIA_PIPE_CLEAR_REQ   0x0001u
#define CIA_PIPE_CLEAR       0x0002u
#define CIA_PIPE_AFTER_CLEAR 0x0004u
#define CIA_PIPE_IR_REQ      0x0010u
#define CIA_PIPE_IR          0x0020u
#define CIA_PIPE_IRQ_REQ     0x0100u
#define CIA_PIPE_IRQ         0x0200u
#define CIA_PIPE_READ_REQ    0x1000u
#define CIA_PIPE_READ        0x2000u

// Serial pipeline word.
#define CIA_SDR_SHIFT1       0x00002u
#define CIA_SDR_SHIFT        0x00004u
#define CIA_SDR_SHIFT2_1     0x00020u
#define CIA_SDR_SHIFT2_2     0x00040u
#define CIA_SDR_IRQ1         0x00200u
#define CIA_SDR_IRQ          0x00800u
#define CIA_SDR_CNT_HISTORY  0x0f000u
#define CIA_SDR_CNT_NEWEST   0x01000u
#define CIA_SDR_LOAD1        0x40000u
#define CIA_SDR_LOAD         0x80000u
#define CIA_SDR_PIPE_RESET   0x0f000u

#define CIA_IDLE_PERIOD 5000

static inline uint64_t ciacore_now(const cia_context_t *cia)
{
    return *cia->clk_ptr;
}

// Clock of a pending alarm; false when the alarm is not pending.
static inline bool ciacore_alarm_pending_clk(const alarm_t *alarm, uint64_t *clk)
{
    if (alarm->table_index < 0) {
        return false;
    }
    *clk = alarm->context->pending[alarm->table_index].clk;
    return true;
}

// Runs every alarm of the chip's alarm context whose clock is below clk.
void ciacore_dispatch_before(cia_context_t *cia, uint64_t clk);

// Interrupt pipeline.
void ciacore_irq_pipeline_step(cia_context_t *cia);
void ciacore_irq_pipeline_run(cia_context_t *cia, uint64_t clk);
void ciacore_raise(cia_context_t *cia, uint32_t bits, uint64_t clk);
void ciacore_check_irq_line(cia_context_t *cia, uint64_t clk, int mode);
// Runs the pipeline to clk and checks the line (mode 3).
void ciacore_finish_access(cia_context_t *cia, uint64_t clk);
// Brings both timers and the pipeline to clk and steps once unless clk is a
// timer alarm clock (ICR accesses and snapshot writing).
void ciacore_sync_for_icr(cia_context_t *cia, uint64_t clk);

// Timers.
void ciacore_update_ta(cia_context_t *cia, uint64_t clk);
void ciacore_update_tb(cia_context_t *cia, uint64_t clk);
void ciacore_ta_underflow(cia_context_t *cia, uint64_t clk);
bool ciacore_update_pb_output(cia_context_t *cia, uint64_t clk);
uint8_t ciacore_pb_timer_bits(cia_context_t *cia, uint8_t value, uint64_t clk);

// ICR.
uint8_t ciacore_icr_read(cia_context_t *cia, uint64_t clk);
void ciacore_icr_store(cia_context_t *cia, uint64_t clk, uint8_t byte);

// TOD.
void ciacore_tod_store(cia_context_t *cia, unsigned int reg, uint8_t byte, uint64_t clk);
uint8_t ciacore_tod_read(cia_context_t *cia, unsigned int reg);
void ciacore_tod_reset(cia_context_t *cia, uint64_t clk);

// Serial port.
void ciacore_sdr_store(cia_context_t *cia, uint8_t byte, uint64_t clk);
void ciacore_sdr_mode_change(cia_context_t *cia, uint8_t cra, uint64_t clk);

// Alarm handlers.
void ciacore_ta_alarm_handler(uint64_t offset, void *data);
void ciacore_tb_alarm_handler(uint64_t offset, void *data);
void ciacore_idle_alarm_handler(uint64_t offset, void *data);
void ciacore_tod_alarm_handler(uint64_t offset, void *data);
void ciacore_sdr_alarm_handler(uint64_t offset, void *data);
