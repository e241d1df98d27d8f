// VIA core: life cycle, register writes and reads, ports, handshakes and the
// control line inputs.
#include "chips/io/via_internal.h"

#include <initializer_list>

#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace {

// Carries out register accesses on a 6522 and passes the results to the owner's slots. A write
// goes from viacore_store to store_register and a read from viacore_read to read_register; except
// for the port A registers and DDRB, overdue alarms run first through viacore_dispatch_before, so
// that timer and shift state is current. Events set bits in ifr, accesses clear them, and
// viacore_update_irq then brings the line up to date. viacore_signal brings in control line edges.
// viacore_setup_context, viacore_init and viacore_reset must run in that order, since init needs
// the cleared log and reset needs the alarms.
alarm_t *new_alarm(via_context_t *via, alarm_context_t *ac, const char *fmt, alarm_callback_t callback)
{
    char *name = lib_msprintf(fmt, via->name);
    alarm_t *alarm = alarm_new(ac, name, callback, via);
    lib_free(name);
    return alarm;
}

void unset_alarms(via_context_t *via)
{
    alarm_unset(via->t1_zero_alarm);
    alarm_unset(via->t2_zero_alarm);
    alarm_unset(via->t2_underflow_alarm);
    alarm_unset(via->t2_shift_alarm);
    alarm_unset(via->phi2_sr_alarm);
}

void set_ca2(via_context_t *via, uint8_t level)
{
    via->ca2_out = level;
    via->set_ca2(via, level);
}

void output_pa(via_context_t *via, uint16_t reg)
{
    uint8_t value = via->regs[VIA_PRA] | (uint8_t)~via->regs[VIA_DDRA];
    via->store_pra(via, value, via->old_pa, reg);
    via->old_pa = value;
}

void output_pb(via_context_t *via, uint16_t reg)
{
    uint8_t value = viacore_pb_output(via);
    via->store_prb(via, value, via->old_pb, reg);
    via->old_pb = value;
}

// An ORA read or write: clears the CA flags and pulses CA2 in its handshake
// output modes (low until the next active CA1 edge, or for the access only).
void handshake_a(via_context_t *via, uint64_t clk)
{
    uint8_t pcr = via->regs[VIA_PCR];
    via->ifr &= ~VIA_IM_CA1;
    // The CA2 flag survives in the independent input modes, PCR 0x02 and 0x06 under mask 0x0e,
    // where it has to be cleared through IFR.
    if ((pcr & 0x0a) != 0x02) {
        via->ifr &= ~VIA_IM_CA2;
    }
    if ((pcr & 0x0c) == 0x08) {
        set_ca2(via, 0);
        if ((pcr & 0x0e) == 0x0a) {
            set_ca2(via, 1);
        }
    }
    // Only the two CA flags can have changed, so the line needs no update unless one of them is
    // enabled.
    if (via->ier & (VIA_IM_CA1 | VIA_IM_CA2)) {
        viacore_update_irq(via, clk);
    }
}

// The CB flags cleared by ORB accesses.
void clear_cb_flags(via_context_t *via)
{
    via->ifr &= ~VIA_IM_CB1;
    if ((via->regs[VIA_PCR] & 0xa0) != 0x20) {
        via->ifr &= ~VIA_IM_CB2;
    }
}

void handshake_b_write(via_context_t *via, uint64_t clk)
{
    uint8_t pcr = via->regs[VIA_PCR];
    clear_cb_flags(via);
    // Only writes reach this CB2 handshake; reads of port B just clear the flags. PCR 0x80 leaves
    // CB2 low, while 0xa0 ends the pulse at once, with offset 0 for the rising edge.
    if ((pcr & 0xc0) == 0x80) {
        via->cb2_out = 0;
        via->set_cb2(via, 0, via->write_offset);
        if ((pcr & 0xe0) == 0xa0) {
            via->cb2_out = 1;
            via->set_cb2(via, 1, 0);
        }
    }
    if (via->ier & (VIA_IM_CB1 | VIA_IM_CB2)) {
        viacore_update_irq(via, clk);
    }
}

void store_pcr(via_context_t *via, uint8_t byte, uint64_t clk)
{
    (void)clk;
    set_ca2(via, (byte & 0x0e) == 0x0c ? 0 : 1);
    // With a shift mode selected in ACR, CB2 is left to the shift register.
    if ((via->regs[VIA_ACR] & 0x1c) == 0) {
        viacore_set_cb2_from_pcr(via, byte, via->write_offset);
    }
    // The slot runs before regs changes, so it can compare byte with the old PCR. The directions
    // come last because they are computed from the new one.
    via->store_pcr(via, byte, VIA_PCR);
    via->regs[VIA_PCR] = byte;
    viacore_update_line_directions(via);
}

void store_register(via_context_t *via, unsigned int reg, uint8_t byte)
{
    // The write takes effect write_offset cycles before now: at clock 1000 with offset 1 it counts
    // as 999. Widening through int64_t keeps a negative offset correct.
    uint64_t clk = viacore_now(via) - (uint64_t)(int64_t)via->write_offset;
    // Events due before the write must run first, or they would act on the new register value.
    if (reg != VIA_PRA && reg != VIA_DDRA && reg != VIA_PRA_NHS && reg != VIA_DDRB) {
        viacore_dispatch_before(via, clk);
    }
    switch (reg) {
        case VIA_PRB:
            handshake_b_write(via, clk);
            via->regs[VIA_PRB] = byte;
            output_pb(via, VIA_PRB);
            break;
        case VIA_PRA:
            handshake_a(via, clk);
            via->regs[VIA_PRA] = byte;
            via->regs[VIA_PRA_NHS] = byte;
            output_pa(via, VIA_PRA);
            break;
        case VIA_PRA_NHS:  // the owner sees which register was written
            via->regs[VIA_PRA] = byte;
            via->regs[VIA_PRA_NHS] = byte;
            output_pa(via, VIA_PRA_NHS);
            break;
        case VIA_DDRB:
            via->regs[VIA_DDRB] = byte;
            output_pb(via, VIA_DDRB);
            break;
        case VIA_DDRA:
            via->regs[VIA_DDRA] = byte;
            output_pa(via, VIA_DDRA);
            break;
        case VIA_T1CL:
        case VIA_T1LL:
        case VIA_T1LH:
            viacore_t1_store_latch(via, reg, byte, clk);
            break;
        case VIA_T1CH:
            viacore_t1_start(via, byte, clk);
            break;
        case VIA_T2CL:
            via->regs[VIA_T2CL] = byte;
            via->store_t2l(via, byte);
            break;
        case VIA_T2CH:
            viacore_t2_store_high(via, byte, clk);
            break;
        case VIA_SR:
            via->regs[VIA_SR] = byte;
            viacore_sr_start(via, clk);
            via->store_sr(via, byte);
            break;
        case VIA_ACR:
            viacore_acr_store(via, byte, clk);
            break;
        case VIA_PCR:
            store_pcr(via, byte, clk);
            break;
        case VIA_IFR:
            via->ifr &= ~(uint32_t)byte;
            viacore_update_irq(via, clk);
            break;
        default:  // VIA_IER
            // Bit 7 chooses between setting and clearing: 0xc0 enables T1, 0x40 disables it, and
            // bits written as 0 stay unchanged.
            if (byte & 0x80) {
                via->ier |= byte & 0x7fu;
            } else {
                via->ier &= ~(uint32_t)byte;
            }
            viacore_update_irq(via, clk);
            break;
    }
}

// Output bits come from PRB and input bits from the slot: PRB 0x35, DDRB 0x0f and pins 0xa2 give
// 0xa5. With ACR bit 7 set, timer 1 supplies PB7 whatever DDRB says, and t1_pb7 must be 0 or 0x80
// because it is ORed in whole.
uint8_t port_b_value(via_context_t *via)
{
    uint8_t ddrb = via->regs[VIA_DDRB];
    uint8_t value = (uint8_t)((via->regs[VIA_PRB] & ddrb) | (via->read_prb(via) & ~ddrb));
    if (via->regs[VIA_ACR] & 0x80) {
        value = (uint8_t)((value & 0x7f) | via->t1_pb7);
    }
    return value;
}

uint8_t read_register(via_context_t *via, unsigned int reg, uint64_t clk)
{
    switch (reg) {
        case VIA_PRB:
            clear_cb_flags(via);
            viacore_update_irq(via, clk);
            return port_b_value(via);
        case VIA_PRA:
            handshake_a(via, clk);
            return via->read_pra(via, VIA_PRA);
        case VIA_PRA_NHS:
            return via->read_pra(via, VIA_PRA_NHS);
        case VIA_T1CL:
            // Only the low byte read acknowledges the timer; reading the high byte leaves the flag
            // set.
            via->ifr &= ~VIA_IM_T1;
            viacore_update_irq(via, clk);
            return (uint8_t)(viacore_t1_value(via, clk) & 0xff);
        case VIA_T1CH:
            return (uint8_t)(viacore_t1_value(via, clk) >> 8);
        case VIA_T2CL:
            via->ifr &= ~VIA_IM_T2;
            viacore_update_irq(via, clk);
            return (uint8_t)(viacore_t2_value(via, clk) & 0xff);
        case VIA_T2CH:
            return (uint8_t)(viacore_t2_value(via, clk) >> 8);
        case VIA_SR:
            viacore_sr_start(via, clk);
            return via->regs[VIA_SR];
        case VIA_IFR:
            // Bit 7 is not stored but derived here: it is 1 when a flag is both set and enabled.
            return (uint8_t)(via->ifr | ((via->ifr & via->ier) ? 0x80 : 0));
        case VIA_IER:
            return (uint8_t)(via->ier | 0x80);
        default:
            return via->regs[reg];
    }
}

}  // namespace

void viacore_dispatch_before(via_context_t *via, uint64_t clk)
{
    alarm_context_t *ac = via->alarm_context;
    // The comparison is strict, so an event due exactly at clk stays pending. Each callback has to
    // unset or move its alarm, or the loop would not end. Any overdue alarm in the context runs,
    // not just those of this chip.
    while (ac->pending_count > 0 && ac->earliest_clk < clk) {
        alarm_t *alarm = ac->pending[ac->earliest_index].alarm;
        uint64_t now = viacore_now(via);
        // The offset tells the callback how many cycles late it runs: due at 990 with the clock at
        // 1000 gives 10.
        uint64_t offset = now > ac->earliest_clk ? now - ac->earliest_clk : 0;
        alarm->callback(offset, alarm->data);
    }
}

uint8_t viacore_pb_output(const via_context_t *via)
{
    uint8_t value = via->regs[VIA_PRB] | (uint8_t)~via->regs[VIA_DDRB];
    if (via->regs[VIA_ACR] & 0x80) {
        value = (uint8_t)((value & 0x7f) | via->t1_pb7);
    }
    return value;
}

void viacore_update_line_directions(via_context_t *via)
{
    unsigned int mode = viacore_sr_mode(via);
    // Modes 3 and 7 shift on an external clock and mode 0 does not shift, so CB1 is an input
    // there; modes 1 to 3 shift data in on CB2.
    via->cb1_is_input = (mode == 0 || mode == 3 || mode == 7) ? 1 : 0;
    via->cb2_is_input = (!(via->regs[VIA_PCR] & 0x80) || (mode >= 1 && mode <= 3)) ? 1 : 0;
    // An idle shift clock rests high. set_cb1 is optional, hence the test.
    if (!via->cb1_is_input && via->shift_count == VIA_SHIFT_IDLE && via->set_cb1) {
        via->set_cb1(via, 1);
    }
}

void viacore_set_cb2_from_pcr(via_context_t *via, uint8_t pcr, int offset)
{
    uint8_t level = 1;
    // Only PCR bits 7 to 5 equal to 110 drive CB2 low: 0xc0 gives 0, while 0x80 and 0xe0 give 1.
    if ((pcr & 0x80) && (pcr & 0x60) == 0x40) {
        level = 0;
    }
    via->cb2_out = level;
    via->set_cb2(via, level, offset);
}

void viacore_setup_context(via_context_t *via)
{
    via->read_clk = 0;
    via->read_offset = 0;
    via->last_read = 0;
    via->t2_irq_armed = 0;
    via->log = LOG_DEFAULT;
    via->module_name_alt1 = nullptr;
    via->module_name_alt2 = nullptr;
    via->write_offset = 1;
    for (uint8_t &reg : via->regs) {
        reg = 0;
    }
    via->regs[VIA_T1CL] = via->regs[VIA_T1LL] = 0xff;
    via->regs[VIA_T1CH] = via->regs[VIA_T1LH] = 0xdf;
    via->regs[VIA_T2CL] = via->regs[VIA_T2CH] = 0xff;
    via->cb1_in = 1;
    via->cb2_in = 1;
    // These two slots are cleared, so an owner that uses them sets them after this call.
    via->sr_byte_done = nullptr;
    via->set_cb1 = nullptr;
}

void viacore_init(via_context_t *via, alarm_context_t *alarm_context, interrupt_status_t *int_status)
{
    if (via->log == LOG_DEFAULT) {
        via->log = log_open(via->module_name);
    }
    via->alarm_context = alarm_context;
    via->t1_zero_alarm = new_alarm(via, alarm_context, "%sT1zero", viacore_t1_zero_alarm);
    via->t2_zero_alarm = new_alarm(via, alarm_context, "%sT2zero", viacore_t2_zero_alarm);
    via->t2_underflow_alarm = new_alarm(via, alarm_context, "%sT2uflow", viacore_t2_underflow_alarm);
    via->t2_shift_alarm = new_alarm(via, alarm_context, "%sT2SR", viacore_t2_shift_alarm);
    via->phi2_sr_alarm = new_alarm(via, alarm_context, "%sSR", viacore_phi2_sr_alarm);
    via->int_num = (uint32_t)interrupt_source_new(int_status, via->name);
}

void viacore_reset(via_context_t *via)
{
    uint64_t clk = viacore_now(via);
    // The timer registers and SR, 4 to 10, keep their bytes; the working IFR and IER are cleared
    // through ifr and ier below.
    for (unsigned int reg : {0u, 1u, 2u, 3u, 11u, 12u, 13u, 14u, 15u}) {
        via->regs[reg] = 0;
    }
    via->t1_latch = 0xffff;
    via->t2_word = 0xffff;
    via->t1reload = clk;
    via->t2zero = clk;
    via->read_clk = 0;
    via->ifr = 0;
    via->ier = 0;
    via->shift_count = VIA_SHIFT_IDLE;
    via->t2_irq_armed = 0;
    via->t1zero = 0;
    via->t2xx00 = 0;
    via->t1_pb7 = 0x80;

    unset_alarms(via);
    viacore_update_irq(via, clk);

    via->old_pa = 0;
    via->old_pb = 0;
    via->ca2_out = 1;
    via->cb1_out = 1;
    via->cb2_out = 1;
    via->set_ca2(via, 1);
    via->set_cb2(via, 1, 0);
    if (via->reset_hook) {
        via->reset_hook(via);
    }
    viacore_update_line_directions(via);
    via->enabled = 1;
}

// The registers and flags are kept; viacore_reset enables the chip again.
void viacore_disable(via_context_t *via)
{
    unset_alarms(via);
    via->enabled = 0;
}

void viacore_shutdown(via_context_t *via)
{
    // Each pointer is released separately, so no two may share a block; context is not freed.
    lib_free(via->prv);
    lib_free(via->name);
    lib_free(via->module_name);
    lib_free(via->module_name_alt1);
    lib_free(via->module_name_alt2);
    lib_free(via);
}

void viacore_store(via_context_t *via, uint16_t addr, uint8_t byte)
{
    unsigned int reg = addr & 0x0f;
    if (*via->rmw_flag) {
        // The dummy write of a read-modify-write instruction, one cycle early.
        (*via->clk_ptr)--;
        *via->rmw_flag = 0;
        // The value just read goes back first, and that can matter: reading IFR as 0xc0 and
        // writing it back clears the T1 flag before byte arrives.
        store_register(via, reg, via->last_read);
        (*via->clk_ptr)++;
    }
    store_register(via, reg, byte);
}

uint8_t viacore_read(via_context_t *via, uint16_t addr)
{
    unsigned int reg = addr & 0x0f;
    uint64_t clk = viacore_now(via);
    via->read_clk = clk;
    via->read_offset = 0;
    if (reg != VIA_PRA && reg != VIA_DDRA && reg != VIA_PRA_NHS && reg != VIA_DDRB) {
        viacore_dispatch_before(via, clk);
    }
    via->last_read = read_register(via, reg, clk);
    return via->last_read;
}

// Clears no flags, starts no shift or handshake and runs no alarms, but port reads still call the
// owner's read slots.
uint8_t viacore_peek(via_context_t *via, uint16_t addr)
{
    unsigned int reg = addr & 0x0f;
    uint64_t clk = viacore_now(via);
    switch (reg) {
        case VIA_PRB:
            return port_b_value(via);
        case VIA_PRA:
            return via->read_pra(via, VIA_PRA);
        case VIA_PRA_NHS:
            return via->read_pra(via, VIA_PRA_NHS);
        case VIA_T1CL:
            return (uint8_t)(viacore_t1_value(via, clk) & 0xff);
        case VIA_T1CH:
            return (uint8_t)(viacore_t1_value(via, clk) >> 8);
        case VIA_T2CL:
            return (uint8_t)(viacore_t2_value(via, clk) & 0xff);
        case VIA_T2CH:
            return (uint8_t)(viacore_t2_value(via, clk) >> 8);
        case VIA_IFR:
            return (uint8_t)(via->ifr & 0x7f);
        case VIA_IER:
            return (uint8_t)(via->ier | 0x80);
        default:
            return via->regs[reg];
    }
}

void viacore_signal(via_context_t *via, int line, int level)
{
    uint64_t clk = viacore_now(via);
    uint8_t pcr = via->regs[VIA_PCR];
    level = level ? 1 : 0;
    switch (line) {
        case VIA_SIG_CA1:
            // PCR bit 0 selects the active level. No earlier CA1 level is kept, so each call with
            // that level counts as an edge and the owner should call only on changes.
            if (level == (pcr & 0x01)) {
                if ((pcr & 0x0e) == 0x08 && !via->ca2_out) {
                    set_ca2(via, 1);
                }
                via->ifr |= VIA_IM_CA1;
                viacore_update_irq(via, clk);
            }
            break;
        case VIA_SIG_CA2:
            if (!(pcr & 0x08)) {
                if (level == ((pcr >> 2) & 1)) {
                    via->ifr |= VIA_IM_CA2;
                }
                viacore_update_irq(via, clk);
            }
            break;
        case VIA_SIG_CB1:
            viacore_signal_cb1(via, level);
            break;
        case VIA_SIG_CB2:
            viacore_signal_cb2(via, level);
            break;
        default:
            break;
    }
}

void viacore_signal_cb2(via_context_t *via, int level)
{
    level = level ? 1 : 0;
    // Unlike CA1, the last level is remembered, so repeats raise no flag.
    if (!via->cb2_is_input || level == via->cb2_in) {
        return;
    }
    via->cb2_in = (uint8_t)level;
    if (level == ((via->regs[VIA_PCR] >> 6) & 1)) {
        via->ifr |= VIA_IM_CB2;
        viacore_update_irq(via, viacore_now(via));
    }
}

// Takes a whole byte at once in place of eight shifted bits, and only in the shift-in modes 1 to
// 3; otherwise data is dropped.
void viacore_set_sr(via_context_t *via, uint8_t data)
{
    unsigned int mode = viacore_sr_mode(via);
    if (mode < 1 || mode > 3) {
        return;
    }
    via->regs[VIA_SR] = data;
    via->ifr |= VIA_IM_SR;
    viacore_update_irq(via, viacore_now(via));
    via->shift_count = VIA_SHIFT_IDLE;
}
