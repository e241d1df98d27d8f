// VIA core: the monitor's register dump.
#include "chips/io/via_internal.h"

#include "monitor/monitor.h"

namespace {

// Prints the chip's registers, timers, shift register and alarms to the monitor, returning 0. One
// clock value read at the start serves all the distances, so they agree with each other. The timer
// counts are worked out from the stored clocks by viacore_t1_value and viacore_t2_value, as the
// registers hold only what was written. dump_alarm prints nothing for an alarm that is not
// pending.
void dump_alarm(const char *what, const alarm_t *alarm, uint64_t now)
{
    uint64_t clk;
    if (viacore_alarm_clk(alarm, &clk)) {
        monitor_out("%s: %lu (clock+%ld)\n", what, (unsigned long)clk, (long)(clk - now));
    }
}

}  // namespace

int viacore_dump(via_context_t *via)
{
    uint64_t now = viacore_now(via);
    monitor_out("Port A: %02x DDR: %02x no HS: %02x\n", via->read_pra(via, VIA_PRA), via->regs[VIA_DDRA],
                via->read_pra(via, VIA_PRA_NHS));
    monitor_out("Port B: %02x DDR: %02x\n", viacore_peek(via, VIA_PRB), via->regs[VIA_DDRB]);
    monitor_out("Timer 1: %04x Latch: %04x\n", viacore_t1_value(via, now),
                via->regs[VIA_T1LL] | (via->regs[VIA_T1LH] << 8));
    // Not pending: +0 with index -1 (a distance from clock 0 would wrap).
    uint64_t t2_clk = now;
    viacore_alarm_clk(via->t2_zero_alarm, &t2_clk);
    monitor_out("Timer 2: %04x Latch:   %02x t2_zero_alarm: +%lu (idx %d)\n", viacore_t2_value(via, now),
                via->regs[VIA_T2CL], (unsigned long)(t2_clk - now), via->t2_zero_alarm->table_index);
    monitor_out("Aux. control: %02x\n", via->regs[VIA_ACR]);
    monitor_out("Per. control: %02x\n", via->regs[VIA_PCR]);
    monitor_out("IRQ flags: %02x\n", via->ifr);
    // Bit 7 is no enable of its own: it is set here for display only, and the interrupt test masks
    // it off.
    monitor_out("IRQ enable: %02x\n", via->ier | 0x80);
    // ACR 0x18, for example, prints as enabled and shifting out: 0x18 & 0x1c is not zero, and bit
    // 4 is set.
    monitor_out("\nShift Register: %02x (%s, shifting %s, count=%d)\n", via->regs[VIA_SR],
                (via->regs[VIA_ACR] & 0x1c) ? "enabled" : "disabled",
                (via->regs[VIA_ACR] & 0x10) ? "out" : "in", via->shift_count);
    // t1zero is 0 when no timer 1 alarm is pending, so its distance then comes out as minus the
    // current clock.
    monitor_out("t1zero: %lu (clock+%ld),  t1reload: %lu (clock+%ld)\n", (unsigned long)via->t1zero,
                (long)(via->t1zero - now), (unsigned long)via->t1reload, (long)(via->t1reload - now));
    monitor_out("t1_pb7: %02x\n", via->t1_pb7);
    monitor_out("t2xx00: %d,  t2zero: %lu (clock+%ld)\n", via->t2xx00, (unsigned long)via->t2zero,
                (long)(via->t2zero - now));
    dump_alarm("t2_underflow_alarm", via->t2_underflow_alarm, now);
    dump_alarm("t2_shift_alarm", via->t2_shift_alarm, now);
    dump_alarm("phi2_sr_alarm", via->phi2_sr_alarm, now);
    return 0;
}
