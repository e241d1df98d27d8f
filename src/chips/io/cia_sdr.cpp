// CIA core: the serial shift register in output and input mode.
#include "chips/io/cia_internal.h"

namespace {

// Sends a byte out on SP and CNT, or collects one from them, depending on CRA bit 6. Output work
// is queued as bits in sdr_pipe; the alarm handler moves that pipe on one cycle per call and acts
// on its load, shift and interrupt stages as they come due. Input edges skip the pipe and are
// handled directly in ciacore_set_cnt. Both directions count CNT edges in sr_bits, which is why a
// mode change has to clear it.
constexpr uint32_t SDR_SHIFT_CLEAR = 0x000001u | 0x000010u | 0x000100u | 0x001000u | 0x010000u | 0x100000u;

void set_cnt_out(cia_context_t *cia, uint64_t clk, uint8_t level)
{
    cia->cnt_out = level;
    if (cia->set_cnt) {
        cia->set_cnt(cia, clk, level);
    }
}

// One timer A shift clock reaching the shifter.
void shift_edge(cia_context_t *cia, uint64_t clk)
{
    if (cia->sr_bits == 0) {
        cia->shift_reg = (uint16_t)(cia->shift_reg << 1);
        set_cnt_out(cia, clk, 1);
        return;
    }
    // A fresh byte starts at 16, so odd values after the decrement are falling edges: 15 puts bit
    // 7 on SP, 13 bit 6, and 1 bit 0.
    cia->sr_bits--;
    if (cia->sr_bits & 1) {
        // Falling CNT edge: the next bit goes out on SP.
        if (cia->set_sp) {
            cia->set_sp(cia, clk, (uint8_t)((cia->shift_reg >> 8) & 1));
        }
        set_cnt_out(cia, clk, 0);
        if (cia->sr_bits == 1) {
            // Eight left shifts, the one at load included, have brought the whole byte into the
            // upper half by now.
            cia->store_sdr(cia, (uint8_t)(cia->shift_reg >> 8));
            cia->sdr_pipe |= CIA_SDR_IRQ1;
            if (cia->sdr_pending) {
                cia->shift_reg |= cia->regs[CIA_SDR];
                cia->sdr_pending = 0;
                // One more than a fresh load: the extra edge raises CNT for the last bit still on
                // the line, and its shift lines up the new byte.
                cia->sr_bits = 17;
            }
        }
    } else {
        cia->shift_reg = (uint16_t)(cia->shift_reg << 1);
        set_cnt_out(cia, clk, 1);
    }
}

// A byte arriving in mid-transfer waits in regs[CIA_SDR] itself, so another store before
// shift_edge picks it up replaces it.
void load_stage(cia_context_t *cia)
{
    if (cia->sr_bits == 0) {
        cia->sr_bits = 16;
        cia->shift_reg = (uint16_t)(cia->regs[CIA_SDR] << 1);
    } else if (cia->sr_bits == 1) {
        cia->shift_reg |= cia->regs[CIA_SDR];
        cia->sr_bits = 17;
    } else {
        cia->sdr_pending = 1;
    }
}

// A mixed CNT history also counts as busy, so the handler keeps running until the older levels
// have moved out.
bool pipe_busy(uint32_t pipe)
{
    uint32_t history = pipe & CIA_SDR_CNT_HISTORY;
    return (pipe & 0x00fffu) || (pipe & 0xf0000u) || (history != 0 && history != CIA_SDR_CNT_HISTORY);
}

}  // namespace

void ciacore_sdr_store(cia_context_t *cia, uint8_t byte, uint64_t clk)
{
    if (cia->regs[CIA_CRA] & 0x40) {
        cia->sdr_pipe |= CIA_SDR_LOAD1;
        alarm_set(cia->sdr_alarm, clk);
    }
    cia->regs[CIA_SDR] = byte;
}

// CRA bit 6 changes to the value in cra.
void ciacore_sdr_mode_change(cia_context_t *cia, uint8_t cra, uint64_t clk)
{
    if (cra & 0x40) {
        if (cia->cnt_out == 0 && cia->sr_bits != 0) {
            cia->shift_reg = (uint16_t)(cia->shift_reg << 1);
        }
        if (cia->sp_irq_on_output) {
            cia->sdr_pipe |= CIA_SDR_IRQ1;
            alarm_set(cia->sdr_alarm, clk);
            cia->sp_irq_on_output = 0;
        }
    } else {
        uint32_t history = cia->model == CIA_MODEL_6526A ? 0x6000u : 0x7000u;
        if ((cia->sdr_pipe & history) == history) {
            cia->sp_irq_on_output = (cia->sr_bits != 2 && (cia->sdr_pipe & 7) == 4) ? 1 : 0;
        } else {
            cia->sp_irq_on_output = 1;
        }
    }
    // Either direction of the change abandons a partly moved byte and returns CNT to high.
    cia->sr_bits = 0;
    cia->sdr_pending = 0;
    cia->sdr_pipe &= ~0xffu;
    if (cia->cnt_out == 0) {
        set_cnt_out(cia, clk, 1);
    }
}

void ciacore_sdr_alarm_handler(uint64_t offset, void *data)
{
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    uint64_t clk;
    if (!ciacore_alarm_pending_clk(cia->sdr_alarm, &clk)) {
        clk = ciacore_now(cia) - offset;
    }

    if (cia->ta->alarm_clk == clk) {
        ciacore_ta_underflow(cia, clk);
    }
    // Loading comes before shifting, so a byte that meets a shift clock in the same cycle starts
    // at once: sr_bits goes 0, 16, 15.
    if (cia->sdr_pipe & CIA_SDR_LOAD) {
        load_stage(cia);
    }
    if (cia->sdr_pipe & CIA_SDR_SHIFT) {
        shift_edge(cia, clk);
    }
    if (cia->sdr_pipe & CIA_SDR_IRQ) {
        ciacore_raise(cia, CIA_IM_SDR, clk);
    }

    // The pipe consists of 4-bit lanes. Shifting 0x00008 gives 0x00010, which belongs to the next
    // lane, so the mask removes it.
    cia->sdr_pipe = ((cia->sdr_pipe << 1) & ~SDR_SHIFT_CLEAR) & 0xfffffu;
    if (cia->cnt_out) {
        cia->sdr_pipe |= CIA_SDR_CNT_NEWEST;
    }
    if (pipe_busy(cia->sdr_pipe)) {
        alarm_set(cia->sdr_alarm, clk + 1);
    } else {
        alarm_unset(cia->sdr_alarm);
    }
    if (cia->pipe_clk <= clk) {
        ciacore_finish_access(cia, clk);
    }
}

void ciacore_set_sdr(cia_context_t *cia, uint8_t data)
{
    if (cia->regs[CIA_CRA] & 0x40) {
        return;
    }
    cia->regs[CIA_SDR] = data;
    ciacore_set_int_bits(cia, CIA_IM_SDR);
    alarm_unset(cia->sdr_alarm);
}

void ciacore_set_cnt(cia_context_t *cia, uint8_t level)
{
    level = level ? 1 : 0;
    if (level == cia->cnt_in) {
        return;
    }
    // From 0, the first falling edge sets 15 and the next rising edge gives 14; the eighth rising
    // edge reaches 0 with the first received bit in bit 7.
    if (!(cia->regs[CIA_CRA] & 0x40)) {
        if (level) {
            cia->sr_bits--;
            cia->shift_reg = (uint16_t)(cia->shift_reg * 2 + cia->sp_in);
            if (cia->sr_bits == 0) {
                cia->regs[CIA_SDR] = (uint8_t)(cia->shift_reg & 0xff);
                ciacore_set_int_bits(cia, CIA_IM_SDR);
                alarm_unset(cia->sdr_alarm);
            }
        } else {
            cia->sr_bits = cia->sr_bits == 0 ? 15 : cia->sr_bits - 1;
        }
    }
    cia->cnt_in = level;
}

// The level is just stored. ciacore_set_cnt samples it on a rising edge, so SP has to be set
// before CNT rises.
void ciacore_set_sp(cia_context_t *cia, uint8_t level)
{
    cia->sp_in = level ? 1 : 0;
}
