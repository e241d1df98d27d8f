// VIA core: timer 1, timer 2, the shift register and the auxiliary control
// register that selects their modes.
//
// Timer 1 runs L, L-1, ..., 0, 0xFFFF and reloads: a period of L + 2 cycles.
// A counter high write at w shows L at w + 1, 0 at w + L + 1 (the alarm),
// 0xFFFF with the interrupt at w + L + 2 and L again at w + L + 3.
// Timer 2 in timed mode keeps its high byte in t2_word, stepped by the zero
// alarm (low byte 0) and the underflow alarm one cycle later (low byte 0xFF).
#include "chips/io/via_internal.h"

namespace {

via_context_t *via_of(void *data)
{
    return static_cast<via_context_t *>(data);
}

uint64_t alarm_clk(const via_context_t *via, uint64_t offset)
{
    return viacore_now(via) - offset;
}

uint32_t latch_of(const via_context_t *via)
{
    return (uint32_t)via->regs[VIA_T1LL] | ((uint32_t)via->regs[VIA_T1LH] << 8);
}

}  // namespace

uint16_t viacore_t1_value(const via_context_t *via, uint64_t clk)
{
    if (clk < via->t1reload) {
        return (uint16_t)((via->t1reload - clk - 2) & 0xffff);
    }
    uint64_t period = (uint64_t)via->t1_latch + 2;
    return (uint16_t)(via->t1_latch - (uint32_t)((clk - via->t1reload) % period));
}

uint16_t viacore_t2_value(const via_context_t *via, uint64_t clk)
{
    if (via->regs[VIA_ACR] & 0x20) {
        return via->t2_word;
    }
    if (via->t2xx00) {
        return (uint16_t)((via->t2_word & 0xff00) | ((via->t2zero - clk) & 0xff));
    }
    return (uint16_t)((via->t2zero - clk) & 0xffff);
}

// Latch writes leave the running count alone: the new latch is taken at the
// next reload after w.
void viacore_t1_store_latch(via_context_t *via, unsigned int reg, uint8_t byte, uint64_t clk)
{
    if (clk >= via->t1reload) {
        uint64_t period = (uint64_t)via->t1_latch + 2;
        via->t1reload += ((clk - via->t1reload) / period + 1) * period;
    }
    via->regs[reg == VIA_T1LH ? VIA_T1LH : VIA_T1LL] = byte;
    via->t1_latch = latch_of(via);
    if (reg == VIA_T1LH) {
        via->ifr &= ~VIA_IM_T1;
        viacore_update_irq(via, clk);
    }
}

void viacore_t1_start(via_context_t *via, uint8_t byte, uint64_t clk)
{
    via->regs[VIA_T1LH] = byte;
    via->t1_latch = latch_of(via);
    via->t1zero = clk + via->t1_latch + 1;
    via->t1reload = clk + via->t1_latch + 3;
    alarm_set(via->t1_zero_alarm, via->t1zero);
    via->t1_pb7 = 0;
    via->ifr &= ~VIA_IM_T1;
    viacore_update_irq(via, clk);
}

void viacore_t1_zero_alarm(uint64_t offset, void *data)
{
    via_context_t *via = via_of(data);
    uint64_t z = alarm_clk(via, offset);
    if (via->regs[VIA_ACR] & 0x40) {
        // t1reload stays at this period's reload (z + 2): the counter shows
        // 0xFFFF at z + 1 and runs on by whole periods from there.
        via->t1zero += (uint64_t)via->t1_latch + 2;
        alarm_set(via->t1_zero_alarm, via->t1zero);
    } else {
        alarm_unset(via->t1_zero_alarm);
        via->t1zero = 0;
    }
    via->t1_pb7 ^= 0x80;
    via->ifr |= VIA_IM_T1;
    viacore_update_irq(via, z + 1);
}

void viacore_t2_start(via_context_t *via, uint64_t clk)
{
    via->t2zero = clk + (via->t2_word & 0xff);
    via->t2xx00 = 1;
    alarm_unset(via->t2_underflow_alarm);
    alarm_set(via->t2_zero_alarm, via->t2zero);
}

void viacore_t2_store_high(via_context_t *via, uint8_t byte, uint64_t clk)
{
    via->regs[VIA_T2CH] = byte;
    via->t2_word = (uint16_t)(via->regs[VIA_T2CL] | (byte << 8));
    if (!(via->regs[VIA_ACR] & 0x20)) {
        viacore_t2_start(via, clk + 1);
    }
    via->ifr &= ~VIA_IM_T2;
    viacore_update_irq(via, clk);
    via->t2_irq_armed = 1;
}

void viacore_t2_zero_alarm(uint64_t offset, void *data)
{
    via_context_t *via = via_of(data);
    uint64_t u = alarm_clk(via, offset);
    bool passed_zero = (via->t2_word & 0xff00) == 0;
    via->t2_word = (uint16_t)(via->t2_word - 0x100);
    if (passed_zero && via->t2_irq_armed) {
        via->ifr |= VIA_IM_T2;
        viacore_update_irq(via, u);
        via->t2_irq_armed = 0;
    }
    alarm_unset(via->t2_zero_alarm);
    alarm_set(via->t2_underflow_alarm, u + 1);
}

void viacore_t2_underflow_alarm(uint64_t offset, void *data)
{
    via_context_t *via = via_of(data);
    uint64_t v = alarm_clk(via, offset);
    uint64_t period;
    if (viacore_sr_under_t2(via->regs[VIA_ACR])) {
        via->t2_word = (uint16_t)((via->t2_word & 0xff00) | via->regs[VIA_T2CL]);
        alarm_set(via->t2_shift_alarm, v + 1);
        period = (uint64_t)via->regs[VIA_T2CL] + 2;
    } else {
        via->t2_word |= 0xff;
        if ((via->t2_word & 0xff00) == 0xff00) {
            // Past its underflow the counter runs down freely from 0xFFFF.
            alarm_unset(via->t2_zero_alarm);
            alarm_unset(via->t2_underflow_alarm);
            via->t2xx00 = 0;
            return;
        }
        period = 256;
    }
    via->t2zero += period;
    via->t2xx00 = 1;
    alarm_set(via->t2_zero_alarm, via->t2zero);
    alarm_unset(via->t2_underflow_alarm);
}

void viacore_t2_shift_alarm(uint64_t offset, void *data)
{
    via_context_t *via = via_of(data);
    alarm_unset(via->t2_shift_alarm);
    viacore_shift_step(via, offset);
}

// Runs one step per cycle while a byte is shifting; idle, it waits for the
// next shift start to set it again (a step does nothing while idle).
void viacore_phi2_sr_alarm(uint64_t offset, void *data)
{
    via_context_t *via = via_of(data);
    uint64_t clk = alarm_clk(via, offset);
    viacore_shift_step(via, offset);
    if (via->shift_count < VIA_SHIFT_IDLE) {
        alarm_set(via->phi2_sr_alarm, clk + 1);
    } else {
        alarm_unset(via->phi2_sr_alarm);
    }
}

void viacore_shift_step(via_context_t *via, uint64_t offset)
{
    if (via->shift_count >= VIA_SHIFT_IDLE) {
        return;
    }
    unsigned int mode = viacore_sr_mode(via);
    bool drives_cb1 = !via->cb1_is_input && via->set_cb1;
    if ((via->shift_count & 1) == 0) {
        if (drives_cb1) {
            via->set_cb1(via, 0);
        }
        if (mode & 4) {
            uint8_t bit = via->regs[VIA_SR] >> 7;
            via->regs[VIA_SR] = (uint8_t)((via->regs[VIA_SR] << 1) | bit);
            via->cb2_out = bit;
            via->set_cb2(via, bit, (int)offset);
        }
    } else {
        if (drives_cb1) {
            via->set_cb1(via, 1);
        }
        if (!(mode & 4)) {
            via->regs[VIA_SR] = (uint8_t)((via->regs[VIA_SR] << 1) | via->cb2_in);
        }
    }
    via->shift_count++;
    if (via->shift_count == VIA_SHIFT_IDLE) {
        if (mode == 4) {
            via->shift_count = 0;
        } else {
            via->ifr |= VIA_IM_SR;
            viacore_update_irq(via, viacore_now(via) - offset);
            if (via->sr_byte_done) {
                via->sr_byte_done(via);
            }
        }
    }
}

void viacore_sr_start(via_context_t *via, uint64_t clk)
{
    switch (viacore_sr_mode(via)) {
        case 0:
            break;
        case 2:
        case 6:
            if (via->shift_count == VIA_SHIFT_IDLE) {
                via->shift_count = 0;
                alarm_set(via->phi2_sr_alarm, clk + 1);
            }
            break;
        case 4:
            via->shift_count &= 0x0f;
            break;
        default:
            if (via->shift_count == VIA_SHIFT_IDLE) {
                via->shift_count = 0;
            }
            break;
    }
    if (via->ifr & VIA_IM_SR) {
        via->ifr &= ~VIA_IM_SR;
        viacore_update_irq(via, clk);
    }
}

// CB1 in: clocks the shift register in modes 0, 3 and 7, then the CB1 flag
// and the CB2 handshake on the active edge.
void viacore_signal_cb1(via_context_t *via, int level)
{
    uint64_t clk = viacore_now(via);
    if (level != via->cb1_in && via->cb1_is_input) {
        if (level) {
            via->regs[VIA_SR] = (uint8_t)((via->regs[VIA_SR] << 1) | via->cb2_in);
            if (via->shift_count == 15) {
                via->shift_count = 0;
                if (viacore_sr_mode(via) == 3) {
                    via->ifr |= VIA_IM_SR;
                    viacore_update_irq(via, clk);
                }
            } else if (via->shift_count < VIA_SHIFT_IDLE) {
                via->shift_count++;
            }
        } else {
            via->shift_count = via->shift_count >= VIA_SHIFT_IDLE ? 1 : (uint8_t)(via->shift_count + 1);
        }
    }
    via->cb1_in = (uint8_t)level;
    uint8_t pcr = via->regs[VIA_PCR];
    if (level == ((pcr >> 4) & 1)) {
        if ((pcr & 0xe0) == 0x80 && !via->cb2_out) {
            via->cb2_out = 1;
            via->set_cb2(via, 1, 0);
        }
        via->ifr |= VIA_IM_CB1;
        viacore_update_irq(via, clk);
    }
}

void viacore_acr_store(via_context_t *via, uint8_t byte, uint64_t clk)
{
    uint8_t old = via->regs[VIA_ACR];
    unsigned int old_mode = (old >> 2) & 7u;
    unsigned int mode = (byte >> 2) & 7u;
    bool t2_pending = alarm_is_pending(via->t2_zero_alarm) || alarm_is_pending(via->t2_underflow_alarm);

    if ((byte & 0x80) && !(old & 0x80)) {
        via->t1_pb7 = 0x80;
    }
    uint16_t timed_value = viacore_t2_value(via, clk);
    if ((byte & 0x20) && !(old & 0x20)) {
        // Into pulse counting: the counter holds still from here. The
        // underflow alarm goes too, or it would step the held counter.
        via->t2_word = (uint16_t)(timed_value - 1);
        alarm_unset(via->t2_zero_alarm);
        alarm_unset(via->t2_underflow_alarm);
        via->t2xx00 = 0;
    }
    switch (mode) {
        case 0:
            alarm_unset(via->phi2_sr_alarm);
            if (via->ifr & VIA_IM_SR) {
                via->ifr &= ~VIA_IM_SR;
                viacore_update_irq(via, clk);
            }
            viacore_set_cb2_from_pcr(via, via->regs[VIA_PCR], via->write_offset);
            break;
        case 2:
        case 6:
            if (!alarm_is_pending(via->phi2_sr_alarm)) {
                alarm_set(via->phi2_sr_alarm, clk + 3);
            }
            break;
        default:
            alarm_unset(via->phi2_sr_alarm);
            break;
    }
    if (!t2_pending) {
        bool back_to_timed = (old & 0x20) && !(byte & 0x20);
        bool shift_under_t2 = !(old & 0x20) && !(byte & 0x20) && viacore_sr_under_t2(byte)
                              && !viacore_sr_under_t2(old) && mode != old_mode;
        if (back_to_timed) {
            viacore_t2_start(via, clk + 1);
        } else if (shift_under_t2) {
            via->t2_word = timed_value;
            viacore_t2_start(via, clk);
        }
    }
    via->regs[VIA_ACR] = byte;
    viacore_update_line_directions(via);
    via->store_acr(via, byte);
}

// Pulse counting (ACR bit 5): each PB6 falling edge counts timer 2 down; the
// count reaching 0 raises the flag once per counter high write, and the
// counter runs on through 0xFFFF.
void viacore_pb6_pulse(via_context_t *via)
{
    if (!(via->regs[VIA_ACR] & 0x20)) {
        return;
    }
    via->t2_word = (uint16_t)(via->t2_word - 1);
    if (via->t2_word == 0 && via->t2_irq_armed) {
        via->ifr |= VIA_IM_T2;
        viacore_update_irq(via, viacore_now(via));
        via->t2_irq_armed = 0;
    }
}
