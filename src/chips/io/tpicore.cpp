// TPI core: ports, the mode 1 interrupt controller, CA/CB handshakes, dump.
#include "chips/io/tpicore.h"

#include "framework/core/lib.h"
#include "monitor/monitor.h"

namespace {

// Models the chip as eight register bytes plus a few state bytes, and sends port values, CA, CB
// and the interrupt line out through the context's slots. A write goes from tpicore_store to
// store, which updates the register and then its port, control line or interrupt state. An input
// edge enters through tpicore_set_int, is latched in PC and passed to activate, which puts it in
// AIR or leaves it waiting in irq_stack. Reading AIR acknowledges it, and with priority on,
// writing AIR ends the service.
constexpr uint8_t CR_MODE = 0x01;
constexpr uint8_t CR_PRIORITY = 0x02;
constexpr uint8_t CR_I3_RISING = 0x04;
constexpr uint8_t CR_I4_RISING = 0x08;

uint8_t *regs(tpi_context_t *tpi)
{
    return tpi->tpi_regs;
}

bool mode1(const tpi_context_t *tpi)
{
    return (tpi->tpi_regs[TPI_CR] & CR_MODE) != 0;
}

bool priority(const tpi_context_t *tpi)
{
    return (tpi->tpi_regs[TPI_CR] & CR_PRIORITY) != 0;
}

unsigned int ca_mode(const tpi_context_t *tpi)
{
    return (tpi->tpi_regs[TPI_CR] >> 4) & 3;
}

unsigned int cb_mode(const tpi_context_t *tpi)
{
    return (tpi->tpi_regs[TPI_CR] >> 6) & 3;
}

void set_ca(tpi_context_t *tpi, int level)
{
    tpi->ca_state = level ? 1 : 0;
    tpi->set_ca(tpi, level);
}

void set_cb(tpi_context_t *tpi, int level)
{
    tpi->cb_state = level ? 1 : 0;
    tpi->set_cb(tpi, level);
}

void report_int(tpi_context_t *tpi)
{
    tpi->set_int(tpi->int_num, tpi->tpi_regs[TPI_AIR] ? tpi->irq_type : 0);
}

uint8_t highest_bit(uint8_t bits)
{
    for (uint8_t b = 16; b != 0; b >>= 1) {
        if (bits & b) {
            return b;
        }
    }
    return 0;
}

// A latched, enabled interrupt: active now, or stacked.
void activate(tpi_context_t *tpi, uint8_t b)
{
    uint8_t *r = regs(tpi);
    if (!(r[TPI_DDRC] & b)) {
        return;
    }
    // With priority, b wins only if no higher latch is set: 0x08 arriving over 0x04 gives 0x04 <
    // 0x08 and takes AIR, while 0x02 arriving over 0x04 waits. Without priority it must find AIR
    // empty.
    bool becomes_active = priority(tpi) ? (uint8_t)(r[TPI_PC] & ~b) < b : r[TPI_AIR] == 0;
    if (becomes_active) {
        r[TPI_AIR] = b;
        tpi->set_int(tpi->int_num, tpi->irq_type);
    }
    // The bit is stacked even when it has just become active; read_air takes it out again when it
    // acknowledges AIR.
    tpi->irq_stack |= b;
}

void output_pa(tpi_context_t *tpi)
{
    // Input pins are driven as 1: PA 0x05 with DDRA 0x0f gives 0xf5. old_pa changes after the
    // call, so the slot can still see the previous output there.
    uint8_t v = tpi->tpi_regs[TPI_PA] | (uint8_t)~tpi->tpi_regs[TPI_DDRA];
    tpi->store_pa(tpi, v);
    tpi->old_pa = v;
}

void output_pb(tpi_context_t *tpi)
{
    uint8_t v = tpi->tpi_regs[TPI_PB] | (uint8_t)~tpi->tpi_regs[TPI_DDRB];
    tpi->store_pb(tpi, v);
    tpi->old_pb = v;
}

void output_pc(tpi_context_t *tpi)
{
    uint8_t v = tpi->tpi_regs[TPI_PC] | (uint8_t)~tpi->tpi_regs[TPI_DDRC];
    tpi->store_pc(tpi, v);
    tpi->old_pc = v;
}

void store_cr(tpi_context_t *tpi, uint8_t byte)
{
    tpi->tpi_regs[TPI_CR] = byte;
    switch (ca_mode(tpi)) {
        case 1: set_ca(tpi, 1); break;
        case 2:
        // In modes 2 and 3 the low mode bit is itself the level, so 0x20 sets CA low and 0x30 sets
        // it high. Mode 0 leaves the line to the handshake.
        case 3: set_ca(tpi, byte & 0x10); break;
        default: break;
    }
    switch (cb_mode(tpi)) {
        case 1: set_cb(tpi, 1); break;
        case 2:
        case 3: set_cb(tpi, byte & 0x40); break;
        default: break;
    }
}

void store(tpi_context_t *tpi, unsigned int reg, uint8_t byte)
{
    uint8_t *r = regs(tpi);
    switch (reg) {
        case TPI_PA:
        case TPI_DDRA:
            r[reg] = byte;
            output_pa(tpi);
            break;
        case TPI_PB:
        case TPI_DDRB:
            r[reg] = byte;
            output_pb(tpi);
            // Mode 0 holds CB low until the active edge of I4 raises it in tpicore_set_int; mode 1
            // makes a pulse by raising it at once.
            if (cb_mode(tpi) <= 1) {
                set_cb(tpi, 0);
                if (cb_mode(tpi) == 1) {
                    set_cb(tpi, 1);
                }
            }
            break;
        case TPI_PC:
            if (mode1(tpi)) {
                r[TPI_PC] &= byte;  // latch bits written as 0 are cleared
            } else {
                r[TPI_PC] = byte;
                output_pc(tpi);
            }
            break;
        case TPI_DDRC:
            r[TPI_DDRC] = byte;
            if (mode1(tpi)) {
                // Newly enabled latches are taken from I4 down, so without priority the highest
                // one gets an empty AIR and the rest are stacked.
                for (uint8_t b = 16; b != 0; b >>= 1) {
                    if (r[TPI_PC] & b) {
                        activate(tpi, b);
                    }
                }
            } else {
                output_pc(tpi);
            }
            break;
        case TPI_CR:
            store_cr(tpi, byte);
            break;
        default:  // AIR: the byte is ignored
            // With priority this write ends the current service and brings back the highest
            // stacked interrupt. An empty stack leaves AIR as it is.
            if (priority(tpi) && tpi->irq_stack) {
                r[TPI_AIR] = highest_bit(tpi->irq_stack);
            }
            report_int(tpi);
            break;
    }
}

uint8_t mode1_pc(const tpi_context_t *tpi)
{
    // Bits 6 and 7 read as 1 and bit 5 tells whether AIR is nonzero: latches 0x0a give 0xca, or
    // 0xea while an interrupt is active.
    return (uint8_t)(0xc0 | (tpi->tpi_regs[TPI_AIR] ? 0x20 : 0) | (tpi->tpi_regs[TPI_PC] & 0x1f));
}

// Acknowledges by clearing the returned bits from the latch and the stack. With priority the line
// then stays released until AIR is written or a new interrupt becomes active. Without it the
// stacked bits move to AIR together: AIR 0x01 with stack 0x07 returns 0x01 and leaves AIR at 0x06.
uint8_t read_air(tpi_context_t *tpi)
{
    uint8_t *r = regs(tpi);
    uint8_t result = r[TPI_AIR];
    r[TPI_PC] &= (uint8_t)~result;
    tpi->irq_stack &= (uint8_t)~result;
    r[TPI_AIR] = 0;
    if (priority(tpi)) {
        tpi->set_int(tpi->int_num, 0);
    } else {
        r[TPI_AIR] = tpi->irq_stack;
        tpi->irq_stack = 0;
        report_int(tpi);
    }
    return result;
}

const char *const mode_names[4] = {"irq", "pulse", "low", "high"};

}  // namespace

void tpicore_setup_context(tpi_context_t *tpi)
{
    tpi->line_levels = 0;
    tpi->irq_stack = 0;
    tpi->last_read = 0;
}

void tpicore_reset(tpi_context_t *tpi)
{
    for (uint8_t &r : tpi->tpi_regs) {
        r = 0;
    }
    tpi->irq_stack = 0;
    // All inputs start high, so the first assertion after reset counts as an edge.
    tpi->line_levels = 0xff;
    tpi->set_int(tpi->int_num, 0);
    tpi->old_pa = tpi->old_pb = tpi->old_pc = 0xff;
    tpi->set_ca(tpi, 0);
    tpi->set_cb(tpi, 0);
    tpi->ca_state = tpi->cb_state = 0;
    tpi->reset_hook(tpi);
}

void tpicore_shutdown(tpi_context_t *tpi)
{
    lib_free(tpi->name);
    lib_free(tpi->second_name);
    lib_free(tpi);
}

void tpicore_store(tpi_context_t *tpi, uint16_t addr, uint8_t byte)
{
    unsigned int reg = addr & 7;
    if (*tpi->rmw_flag) {
        // The dummy write of a read-modify-write instruction, one cycle early.
        (*tpi->clk_ptr)--;
        *tpi->rmw_flag = 0;
        // last_read is the value the instruction fetched from the chip; it goes back first, so a
        // write to PC or AIR can act twice.
        store(tpi, reg, tpi->last_read);
        (*tpi->clk_ptr)++;
    }
    store(tpi, reg, byte);
}

uint8_t tpicore_read(tpi_context_t *tpi, uint16_t addr)
{
    unsigned int reg = addr & 7;
    uint8_t result;
    switch (reg) {
        case TPI_PA:
            result = tpi->read_pa(tpi);
            // Reading port A drives the CA handshake: mode 0 leaves CA low until the active I3
            // edge, mode 1 pulses it low and high.
            if (ca_mode(tpi) <= 1) {
                set_ca(tpi, 0);
                if (ca_mode(tpi) == 1) {
                    set_ca(tpi, 1);
                }
            }
            break;
        case TPI_PB: result = tpi->read_pb(tpi); break;
        case TPI_PC: result = mode1(tpi) ? mode1_pc(tpi) : tpi->read_pc(tpi); break;
        case TPI_AIR: result = read_air(tpi); break;
        default: result = tpi->tpi_regs[reg]; break;
    }
    tpi->last_read = result;
    return result;
}

// Ports come from the registers, not the pins, and AIR is returned without acknowledging it.
uint8_t tpicore_peek(tpi_context_t *tpi, uint16_t addr)
{
    unsigned int reg = addr & 7;
    if (reg == TPI_PC && mode1(tpi)) {
        return mode1_pc(tpi);
    }
    return tpi->tpi_regs[reg];
}

void tpicore_set_int(tpi_context_t *tpi, int line, int active)
{
    if (line < 0 || line > 4) {
        return;
    }
    uint8_t bit = (uint8_t)(1u << line);
    uint8_t high = active ? 0 : bit;  // asserted = pin low
    // Only a change of level goes on, so repeated calls with the same state latch nothing.
    if ((tpi->line_levels & bit) == high) {
        return;
    }
    bool latch;
    if (line == 3) {
        // I3 and I4 choose their edge in CR: with the rising bit set, release latches instead of
        // assertion. I0 to I2 always latch on assertion.
        latch = (tpi->tpi_regs[TPI_CR] & CR_I3_RISING) ? !active : active;
    } else if (line == 4) {
        latch = (tpi->tpi_regs[TPI_CR] & CR_I4_RISING) ? !active : active;
    } else {
        latch = active;
    }
    if (latch) {
        tpi->tpi_regs[TPI_PC] |= bit;
        activate(tpi, bit);
        if (line == 3 && ca_mode(tpi) == 0) {
            set_ca(tpi, 1);
        }
        if (line == 4 && cb_mode(tpi) == 0) {
            set_cb(tpi, 1);
        }
    }
    tpi->line_levels = (uint8_t)((tpi->line_levels & ~bit) | high);
}

void tpicore_restore_int(tpi_context_t *tpi, int line, int level)
{
    if (line < 0 || line > 4) {
        return;
    }
    uint8_t bit = (uint8_t)(1u << line);
    tpi->line_levels = (uint8_t)(level ? (tpi->line_levels | bit) : (tpi->line_levels & ~bit));
}

int tpicore_dump(tpi_context_t *tpi)
{
    const uint8_t *r = tpi->tpi_regs;
    monitor_out("Mode:               %d\n", r[TPI_CR] & 1);
    monitor_out("Interrupt Priority: %s\n", (r[TPI_CR] & CR_PRIORITY) ? "enabled" : "disabled");
    monitor_out("IRQ 3 Edge Select:  %s\n", (r[TPI_CR] & CR_I3_RISING) ? "enabled" : "disabled");
    monitor_out("IRQ 4 Edge Select:  %s\n", (r[TPI_CR] & CR_I4_RISING) ? "enabled" : "disabled");
    monitor_out("CA Control Mode:    %s\n", mode_names[ca_mode(tpi)]);
    monitor_out("CB Control Mode:    %s\n", mode_names[cb_mode(tpi)]);
    if (mode1(tpi)) {
        monitor_out("Port A:             %02x\n", r[TPI_PA]);
        monitor_out("Port B:             %02x\n", r[TPI_PB]);
        monitor_out("Port Direction A:   %02x\n", r[TPI_DDRA]);
        monitor_out("Port Direction B:   %02x\n", r[TPI_DDRB]);
        monitor_out("Interrupt latch:    %02x\n", r[TPI_PC] & 0x1f);
        monitor_out("Interrupt active:   %s\n", r[TPI_AIR] ? "yes" : "no");
    } else {
        monitor_out("Port Register A:    %02x\n", r[TPI_PA]);
        monitor_out("Port Register B:    %02x\n", r[TPI_PB]);
        monitor_out("Port Register C:    %02x\n", r[TPI_PC]);
        monitor_out("Port Direction A:   %02x\n", r[TPI_DDRA]);
        monitor_out("Port Direction B:   %02x\n", r[TPI_DDRB]);
        monitor_out("Port Direction C:   %02x\n", r[TPI_DDRC]);
    }
    monitor_out("Active Interrupt:   %02x\n", r[TPI_AIR]);
    return 0;
}
