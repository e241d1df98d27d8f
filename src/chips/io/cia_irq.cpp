// CIA core: interrupt pipeline, timer catch-up, ICR and the timer and idle alarms.
#include "chips/io/cia_internal.h"

namespace {

// Turns timer underflows and other events into ICR flags and a delayed interrupt line. Each access
// or alarm first catches the timers up to its clock, which raises flags, and then steps the
// pipeline word one clock at a time. pipe_clk is the next clock to be stepped, so work for a clock
// has to be entered before that step. Timer A is brought up before timer B wherever B counts A's
// underflows. The mask here drops bits that have left their group after the shift, so a request
// lives for its few stages and then vanishes.
constexpr uint32_t PIPE_SHIFT_CLEAR = 0x0001u | 0x0008u | 0x0040u | 0x0400u | 0x4000u;

// The pending clock is preferred because ciacore_dispatch_before may run an alarm that lies ahead
// of the owner's clock. The offset is 0 then, and now minus offset would be too early.
uint64_t alarm_clock(const alarm_t *alarm, const cia_context_t *cia, uint64_t offset)
{
    uint64_t clk;
    if (ciacore_alarm_pending_clk(alarm, &clk)) {
        return clk;
    }
    return ciacore_now(cia) - offset;
}

// Timer A's underflows up to clk: flag and toggle.
void ta_count(cia_context_t *cia, uint64_t clk)
{
    // Several underflows in one catch-up raise the flag once, but only an odd count flips the
    // toggle: 3 flip it, 2 leave it.
    unsigned int n = ciatimer_update(cia->ta, clk);
    if (n > 0) {
        ciacore_raise(cia, CIA_IM_TA, clk);
        cia->ta_toggle ^= n & 1u;
    }
}

// Timer B's underflows up to clk, with the 6526's flag right after an ICR read.
void tb_count(cia_context_t *cia, uint64_t clk)
{
    unsigned int n = ciatimer_update(cia->tb, clk);
    if (n == 0) {
        return;
    }
    // Done by hand instead of through ciacore_raise because bit 8 must be set or cleared together
    // with the flag. The pipeline still runs first, so older work is finished with the older
    // flags.
    ciacore_irq_pipeline_run(cia, clk);
    cia->irq_new_flags |= CIA_IM_TB;
    cia->irq_clear_mask &= ~CIA_IM_TB;
    // With an ICR read at clock 1000, a 6526 underflow at 1001 also sets bit 8, and the next ICR
    // read then hides and drops the timer B flag. A read clock of 0 means no read yet.
    if (cia->model == CIA_MODEL_6526 && cia->icr_read_clk != 0 && cia->icr_read_clk + 1 == clk) {
        cia->irq_flags |= CIA_IM_TBB | CIA_IM_TB;
    } else {
        cia->irq_flags = (cia->irq_flags & ~CIA_IM_TBB) | CIA_IM_TB;
    }
    cia->tb_toggle ^= n & 1u;
}

void tb_rearm(cia_context_t *cia)
{
    // Started, continuous and counting the system clock, with its interrupt enabled. Other
    // underflows are picked up by a later catch-up or armed from timer A.
    if ((cia->regs[CIA_CRB] & 0x69) == 0x01 && (cia->regs[CIA_ICR] & CIA_IM_TB)) {
        ciatimer_set_alarm(cia->tb);
    }
}

void tb_alarm_done(cia_context_t *cia)
{
    alarm_unset(cia->tb_alarm);
    // The loop in ciacore_update_tb runs while this clock is due, so it must be cleared before any
    // new alarm is set.
    cia->tb->alarm_clk = CIA_TIMER_CLOCK_NONE;
    tb_rearm(cia);
}

void finish_alarm(cia_context_t *cia, uint64_t clk)
{
    // A pipe_clk beyond clk means this clock was already stepped; stepping again would run the
    // pipeline ahead.
    if (cia->pipe_clk <= clk) {
        ciacore_finish_access(cia, clk);
    }
}

}  // namespace

void ciacore_dispatch_before(cia_context_t *cia, uint64_t clk)
{
    alarm_context_t *ac = cia->ta_alarm->context;
    // Strictly below clk, so an alarm due at clk itself stays pending. Each callback must unset or
    // move its alarm, or the loop would not end.
    while (ac->pending_count > 0 && ac->earliest_clk < clk) {
        alarm_t *alarm = ac->pending[ac->earliest_index].alarm;
        uint64_t now = ciacore_now(cia);
        uint64_t offset = now > ac->earliest_clk ? now - ac->earliest_clk : 0;
        alarm->callback(offset, alarm->data);
    }
}

void ciacore_irq_pipeline_step(cia_context_t *cia)
{
    // Clearing comes before the new flags are looked at, so an event of this clock can set bit 7
    // again.
    if (cia->irq_pipe & CIA_PIPE_CLEAR) {
        cia->irq_flags &= ~cia->irq_clear_mask;
        if (cia->model == CIA_MODEL_6526) {
            cia->irq_flags &= ~CIA_IM_SET;
        }
        cia->irq_clear_mask = 0;
    }
    // The 6526A acts in this same step, except in the one right after an ICR read. The 6526 enters
    // a request that acts a step later: an event stepped at 100 raises the line at 101.
    if (cia->irq_new_flags & cia->regs[CIA_ICR] & 0x1f) {
        if (cia->model == CIA_MODEL_6526A && cia->icr_read_clk + 1 != cia->pipe_clk) {
            cia->irq_pipe |= CIA_PIPE_IR | CIA_PIPE_IRQ;
        } else {
            cia->irq_pipe |= CIA_PIPE_IR_REQ | CIA_PIPE_IRQ_REQ;
        }
    }
    if (cia->irq_pipe & CIA_PIPE_IR) {
        cia->irq_flags |= CIA_IM_SET;
    }
    if (cia->irq_pipe & CIA_PIPE_IRQ) {
        cia->set_int(cia, 1, cia->pipe_clk);
        cia->irq_line = 1;
    }
    cia->irq_new_flags = 0;
    // Each request moves one stage: 0x0110 becomes 0x0220, acts in the next step and is then
    // masked away.
    cia->irq_pipe = (cia->irq_pipe << 1) & ~PIPE_SHIFT_CLEAR;
    cia->pipe_clk++;
}

void ciacore_irq_pipeline_run(cia_context_t *cia, uint64_t clk)
{
    // Steps only while something is in flight, then jumps over the quiet clocks. Clock clk itself
    // is left unstepped, so events at clk can still be entered.
    while (cia->pipe_clk < clk && (cia->irq_pipe || cia->irq_new_flags || cia->irq_clear_mask)) {
        ciacore_irq_pipeline_step(cia);
    }
    if (cia->pipe_clk < clk) {
        cia->pipe_clk = clk;
    }
}

void ciacore_raise(cia_context_t *cia, uint32_t bits, uint64_t clk)
{
    ciacore_irq_pipeline_run(cia, clk);
    cia->irq_flags |= bits;
    cia->irq_new_flags |= bits;
    // A flag raised after an ICR read must survive that read's delayed clear. On a 6526A read at
    // 100 the clear comes in step 102, and an underflow at 101 takes its bit out of the mask.
    cia->irq_clear_mask &= ~bits;
}

void ciacore_check_irq_line(cia_context_t *cia, uint64_t clk, int mode)
{
    if (clk == cia->ta->alarm_clk || clk == cia->tb->alarm_clk) {
        return;  // that alarm will do it
    }
    // Mode bit 0 steps clock clk; mode bit 1 looks ahead to the next one.
    if ((mode & 1) && cia->pipe_clk <= clk) {
        ciacore_irq_pipeline_step(cia);
    }
    if (mode & 2) {
        // The interrupt stage would act in step clk + 1, so the owner is told now with that clock.
        // A request is one stage further back, and the idle alarm makes sure the pipeline gets run
        // for it.
        if (cia->irq_pipe & CIA_PIPE_IRQ) {
            cia->set_int(cia, 1, clk + 1);
            cia->irq_line = 1;
        } else if (cia->irq_pipe & CIA_PIPE_IRQ_REQ) {
            alarm_set(cia->idle_alarm, clk + 1);
        }
    }
}

void ciacore_finish_access(cia_context_t *cia, uint64_t clk)
{
    ciacore_irq_pipeline_run(cia, clk);
    ciacore_check_irq_line(cia, clk, 3);
}

void ciacore_sync_for_icr(cia_context_t *cia, uint64_t clk)
{
    ciacore_update_ta(cia, clk);
    ciacore_update_tb(cia, clk);
    ciacore_irq_pipeline_run(cia, clk);
    if (clk != cia->ta->alarm_clk && clk != cia->tb->alarm_clk && cia->pipe_clk <= clk) {
        ciacore_irq_pipeline_step(cia);
    }
}

void ciacore_update_ta(cia_context_t *cia, uint64_t clk)
{
    // Due underflows are handled at their own clocks, since each may feed the serial port or timer
    // B. The last call collects underflows that had no alarm.
    while (cia->ta->alarm_clk <= clk) {
        ciacore_ta_underflow(cia, cia->ta->alarm_clk);
    }
    ta_count(cia, clk);
}

void ciacore_update_tb(cia_context_t *cia, uint64_t clk)
{
    // This can recurse, as ciacore_ta_underflow calls back here. It ends because timer A's alarm
    // clock is cleared or moved on before that call.
    if ((cia->regs[CIA_CRB] & 0x41) == 0x41) {
        ciacore_update_ta(cia, clk);
    }
    while (cia->tb->alarm_clk <= clk) {
        tb_count(cia, cia->tb->alarm_clk);
        tb_alarm_done(cia);
    }
    tb_count(cia, clk);
}

void ciacore_ta_underflow(cia_context_t *cia, uint64_t clk)
{
    ta_count(cia, clk);
    alarm_unset(cia->ta_alarm);
    cia->ta->alarm_clk = CIA_TIMER_CLOCK_NONE;

    uint8_t cra = cia->regs[CIA_CRA];
    uint8_t crb = cia->regs[CIA_CRB];
    // A continuous timer A needs an alarm per underflow only if the serial output or timer B
    // depends on it, or if it could still cause an interrupt. With bit 7 already set the alarm is
    // left off, and ciacore_icr_read arms it again.
    if ((cra & 0x29) == 0x01
        && ((cra & 0x40) || (crb & 0x40)
            || ((cia->regs[CIA_ICR] & CIA_IM_TA) && !(cia->irq_flags & CIA_IM_SET)))) {
        ciatimer_set_alarm(cia->ta);
    }
    if ((cra & 0x40) && (cia->sr_bits != 0 || cia->sdr_pending)) {
        // An underflow that finds an earlier shift still in the word goes into the second group of
        // bits, so the two stay apart.
        if (cia->sdr_pipe & (CIA_SDR_SHIFT | CIA_SDR_SHIFT2_2)) {
            cia->sdr_pipe |= CIA_SDR_SHIFT2_1;
        } else {
            cia->sdr_pipe |= CIA_SDR_SHIFT1;
        }
        alarm_set(cia->sdr_alarm, clk);
    }
    if ((crb & 0x41) == 0x41) {
        // Timer B must be current at clk before the step is added to its state.
        ciacore_update_tb(cia, clk);
        if (cia->tb->state & TS_START) {
            cia->tb->state |= TS_STEP;
            ciatimer_set_alarm(cia->tb);
        }
    }
}

// Replaces bits 6 and 7 with the timer outputs when CRA or CRB enables them, whatever the port
// value was. With CRA 0x06 and a toggle of 0, 0xff becomes 0xbf.
uint8_t ciacore_pb_timer_bits(cia_context_t *cia, uint8_t value, uint64_t clk)
{
    uint8_t cra = cia->regs[CIA_CRA];
    uint8_t crb = cia->regs[CIA_CRB];
    if (cra & 0x02) {
        ciacore_update_ta(cia, clk);
        unsigned int bit = (cra & 0x04) ? cia->ta_toggle : ((cia->ta->state & TS_OUT) ? 1u : 0u);
        value = (uint8_t)((value & ~0x40u) | (bit ? 0x40u : 0u));
    }
    if (crb & 0x02) {
        ciacore_update_tb(cia, clk);
        unsigned int bit = (crb & 0x04) ? cia->tb_toggle : ((cia->tb->state & TS_OUT) ? 1u : 0u);
        value = (uint8_t)((value & ~0x80u) | (bit ? 0x80u : 0u));
    }
    return value;
}

bool ciacore_update_pb_output(cia_context_t *cia, uint64_t clk)
{
    // Input lines count as high: PRB 0x05 with DDRB 0x0f gives 0xf5.
    uint8_t value = cia->regs[CIA_PRB] | (uint8_t)~cia->regs[CIA_DDRB];
    bool outputs = (cia->regs[CIA_CRA] & 0x02) || (cia->regs[CIA_CRB] & 0x02);
    if (outputs) {
        value = ciacore_pb_timer_bits(cia, value, clk);
        ciacore_finish_access(cia, clk);
    }
    if (value != cia->old_pb) {
        cia->store_pb(cia, ciacore_now(cia), value);
        cia->old_pb = value;
    }
    return outputs;
}

uint8_t ciacore_icr_read(cia_context_t *cia, uint64_t clk)
{
    ciacore_sync_for_icr(cia, clk);
    cia->icr_read_clk = clk;
    cia->read_icr_hook(cia);
    // The read may allow new interrupts, so underflows that were being batched need alarms again.
    ciatimer_set_alarm(cia->ta);
    ciatimer_set_alarm(cia->tb);

    uint32_t v = cia->irq_flags;
    if (v & CIA_IM_TBB) {
        v &= ~(CIA_IM_TBB | CIA_IM_TB);
        cia->irq_flags = v;
    }
    if (cia->model == CIA_MODEL_6526A) {
        // The interrupt stage is about to act, so bit 7 is reported already. Flag 0x01 reads as
        // 0x81.
        if ((cia->irq_pipe & CIA_PIPE_IRQ) && (v & 0x1f)) {
            v |= CIA_IM_SET;
            cia->irq_flags = v;
        }
        if (v & 0x9f) {
            // Flags stay visible on the 6526A until the clear stage, two steps later, removes
            // exactly the bits read.
            cia->irq_clear_mask |= (v & 0x9f) | CIA_IM_SET;
        }
        cia->irq_pipe &= ~(CIA_PIPE_CLEAR_REQ | CIA_PIPE_IR | CIA_PIPE_IRQ);
    } else {
        cia->irq_pipe &= ~(CIA_PIPE_CLEAR_REQ | CIA_PIPE_IRQ);
        // The 6526 loses its source flags at once and keeps only bit 7, which the clear stage
        // drops: 0x83 leaves 0x80.
        cia->irq_flags = v & CIA_IM_SET;
        cia->irq_new_flags = 0;
    }
    cia->irq_pipe |= CIA_PIPE_READ_REQ | CIA_PIPE_CLEAR_REQ;
    cia->set_int(cia, 0, clk);
    cia->irq_line = 0;
    ciacore_check_irq_line(cia, clk, 2);
    return (uint8_t)(v & 0xff);
}

void ciacore_icr_store(cia_context_t *cia, uint64_t clk, uint8_t byte)
{
    ciacore_sync_for_icr(cia, clk);
    uint8_t mask = cia->regs[CIA_ICR];
    if (byte & 0x80) {
        mask |= byte & 0x7f;
    } else {
        mask &= (uint8_t)~byte;
    }
    cia->regs[CIA_ICR] = mask;

    // Enabling a source whose flag is already set starts an interrupt, unless the line is up.
    if (mask & cia->irq_flags & 0x7f) {
        if (!cia->irq_line) {
            if (cia->model == CIA_MODEL_6526) {
                cia->irq_pipe |= CIA_PIPE_IR_REQ | CIA_PIPE_IRQ_REQ;
            } else if (!(cia->irq_pipe & CIA_PIPE_READ)) {
                cia->irq_pipe |= CIA_PIPE_IR | CIA_PIPE_IRQ;
            }
        }
    } else if (cia->model == CIA_MODEL_6526 && (cia->irq_pipe & CIA_PIPE_AFTER_CLEAR)) {
        cia->irq_pipe &= ~(CIA_PIPE_IR | CIA_PIPE_IRQ);
    }
    if (mask & CIA_IM_TA) {
        ciatimer_set_alarm(cia->ta);
    }
    if (mask & CIA_IM_TB) {
        ciatimer_set_alarm(cia->tb);
    }
    ciacore_check_irq_line(cia, clk, 2);
}

void ciacore_set_int_bits(cia_context_t *cia, uint32_t bits)
{
    uint64_t clk = ciacore_now(cia);
    ciacore_raise(cia, bits, clk);
    uint64_t idle_clk;
    // Only pulls a later idle alarm forward, so that the pipeline runs soon enough for the new
    // flag.
    if (ciacore_alarm_pending_clk(cia->idle_alarm, &idle_clk) && idle_clk > clk + 1) {
        alarm_set(cia->idle_alarm, clk + 1);
    }
}

void ciacore_set_flag(cia_context_t *cia)
{
    ciacore_set_int_bits(cia, CIA_IM_FLG);
}

void ciacore_ta_alarm_handler(uint64_t offset, void *data)
{
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    uint64_t clk = alarm_clock(cia->ta_alarm, cia, offset);
    ciacore_ta_underflow(cia, clk);
    finish_alarm(cia, clk);
}

void ciacore_tb_alarm_handler(uint64_t offset, void *data)
{
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    uint64_t clk = alarm_clock(cia->tb_alarm, cia, offset);
    tb_count(cia, clk);
    tb_alarm_done(cia);
    finish_alarm(cia, clk);
}

void ciacore_idle_alarm_handler(uint64_t offset, void *data)
{
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    uint64_t clk = alarm_clock(cia->idle_alarm, cia, offset);
    ciacore_update_ta(cia, clk);
    ciacore_update_tb(cia, clk);
    // Must precede finish_alarm, which may move this alarm to clk + 1 for a waiting request; the
    // other order would overwrite that.
    alarm_set(cia->idle_alarm, clk + CIA_IDLE_PERIOD);
    finish_alarm(cia, clk);
}
