// CIA core: the monitor's register dump.
#include "chips/io/cia_internal.h"

#include "monitor/monitor.h"

namespace {

// Prints a chip's registers, timers and pipeline words as text for the monitor. Control registers,
// ports and timers go through ciacore_read, while the interrupt flags, TOD and serial data come
// straight from the context. The flags must stay a direct look, because ciacore_icr_read clears
// them and lowers the interrupt line.
const char *yes_no(unsigned int v)
{
    return v ? "yes" : "no";
}

const char *on_off(unsigned int v)
{
    return v ? "on" : "off";
}

uint16_t read_word(cia_context_t *cia, uint16_t lo)
{
    uint8_t l = ciacore_read(cia, lo);
    uint8_t h = ciacore_read(cia, (uint16_t)(lo + 1));
    return (uint16_t)((h << 8) | l);
}

// t holds tenths, seconds, minutes and hours in that order, one BCD byte each, with pm in bit 7 of
// the hours. The bytes 05 30 59 91 print as 11:59:30.5 (pm).
void dump_tod(const char *what, const uint8_t *t)
{
    monitor_out("%s %02x:%02x:%02x.%x (%s)\n", what, t[3] & 0x7fu, t[2], t[1], t[0],
                (t[3] & 0x80) ? "pm" : "am");
}

}  // namespace

int ciacore_dump(cia_context_t *cia)
{
    // Indexed by CRB bits 5 and 6, so a CRB of 0x41 gives entry 2, timer A.
    static const char *const tb_counts[4] = {
        "System clock", "CNT transitions", "Timer A undeflows", "Timer A undeflows with CNT"
    };
    uint8_t cra = ciacore_read(cia, CIA_CRA);
    uint8_t crb = ciacore_read(cia, CIA_CRB);
    // The register slot holds the interrupt mask that ciacore_icr_store keeps; the flags live in
    // irq_flags.
    uint8_t mask = cia->regs[CIA_ICR];

    // The rclk figure is how far the pipeline lags the clock. It is -1 once the current clock has
    // been stepped.
    monitor_out("ICR: %02x (mask: %02x)  CTRLA: %02x  CTRLB: %02x, delay: %04x rclk-%d to_ack: %02x\n",
                cia->irq_flags & 0xffu, mask, cra, crb, cia->irq_pipe,
                (int)(uint32_t)(ciacore_now(cia) - cia->pipe_clk), cia->irq_clear_mask);
    uint8_t pa = ciacore_read(cia, CIA_PRA);
    uint8_t ddra = ciacore_read(cia, CIA_DDRA);
    monitor_out("\nPort A: %02x  DDR: %02x\n", pa, ddra);
    uint8_t pb = ciacore_read(cia, CIA_PRB);
    uint8_t ddrb = ciacore_read(cia, CIA_DDRB);
    monitor_out("Port B: %02x  DDR: %02x\n", pb, ddrb);

    uint16_t ta = read_word(cia, CIA_TAL);
    monitor_out("\nTimer A IRQ: %s  running: %s  mode: %s\n", on_off(mask & 1), yes_no(cra & 1),
                (cra & 8) ? "one-shot" : "continuous");
    monitor_out("Timer A counts: %s  PB6 output: %s (%s)\n",
                (cra & 0x20) ? "CNT transitions" : "System clock", yes_no(cra & 2),
                (cra & 4) ? "Toggle" : "Pulse");
    monitor_out("Timer A: %04x (latched %04x)\n", ta, cia->ta->latch);

    uint16_t tb = read_word(cia, CIA_TBL);
    monitor_out("\nTimer B IRQ: %s  running: %s  mode: %s\n", on_off(mask & 2), yes_no(crb & 1),
                (crb & 8) ? "one-shot" : "continuous");
    monitor_out("Timer B counts: %s  PB7 output: %s (%s)\n", tb_counts[(crb >> 5) & 3], yes_no(crb & 2),
                (crb & 4) ? "Toggle" : "Pulse");
    monitor_out("Timer B: %04x (latched %04x)\n", tb, cia->tb->latch);

    monitor_out("\nTOD IRQ: %s  latched: %s  running: %s  mode: %sHz\n", on_off(mask & 4),
                yes_no(cia->tod_latched), yes_no(!cia->tod_stopped), (cra & 0x80) ? "50" : "60");
    dump_tod("TOD Time: ", &cia->regs[CIA_TOD_TEN]);
    dump_tod("TOD Alarm:", cia->tod_alarm_time);

    monitor_out("\nShift Register IRQ: %s  mode: %s\n", on_off(mask & 8), (cra & 0x40) ? "output" : "input");
    monitor_out("Shift Register Data Buffer: %02x\n", cia->regs[CIA_SDR]);
    monitor_out("Timer A SDR: delay %05x\n", cia->sdr_pipe);
    monitor_out("\nFLAG1 IRQ: %s\n", on_off(mask & 0x10));
    return 0;
}
