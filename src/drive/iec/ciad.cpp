// The drive CIAs: contexts, callbacks and register windows.
#include "drive/iec/ciad.h"

#include <cstdio>

#include "c64/bus/c64bus.h"
#include "chips/io/cia.h"
#include "drive/core/drive.h"
#include "drive/iec/iec.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace {

// What a unit's CIAs share with the unit's processor.
struct Glue {
    drive_unit_context_t *unit = nullptr;
    // Null until init runs; set_int and restore_int drop interrupt changes while it is.
    interrupt_status_t *irq = nullptr;
    // Null until init runs; the bus_value helper then hands out spare_bus_value instead, so
    // accesses before init have somewhere to write.
    uint8_t *bus_value = nullptr;
    int last_pb_1581 = -1;  // port B byte last put on the lines; -1 none yet
};

// One entry per unit, shared by that unit's 1571 and 1581 contexts, so whichever is initialised
// last leaves its pointers here.
Glue glue[4];
uint8_t spare_bus_value = 0;
// Held by value and shared by the four units; each hook is told the unit through its dnr argument.
ciad1581_hooks_t hooks{};

// Masking with 3 keeps the result a valid index into glue.
unsigned int dnr_of(const cia_context_t *cia)
{
    return static_cast<const drive_unit_context_t *>(cia->context)->unit_index & 3;
}

Glue &glue_of(const cia_context_t *cia)
{
    return glue[dnr_of(cia)];
}

drive_t *mechanism0(const cia_context_t *cia)
{
    return static_cast<const drive_unit_context_t *>(cia->context)->drives[0];
}

uint64_t unit_clock(const cia_context_t *cia)
{
    return *static_cast<const drive_unit_context_t *>(cia->context)->clock;
}

bool standard_cable(const cia_context_t *cia)
{
    return static_cast<const drive_unit_context_t *>(cia->context)->parallel_cable
           == PARALLEL_CABLE_STANDARD;
}

void nothing_port(cia_context_t *, uint64_t, uint8_t) {}
void nothing(cia_context_t *) {}
void nothing_pulse(cia_context_t *, uint64_t) {}
// Output bits read back the latch and input bits read 1: with PRA 0x05 and DDRA 0x0F the result is
// 0x05 | 0xF0 = 0xF5.
uint8_t inputs_high(cia_context_t *cia)
{
    return uint8_t(cia->regs[CIA_PRA] | ~cia->regs[CIA_DDRA]);
}

void set_int(cia_context_t *cia, int level, uint64_t clk)
{
    if (glue_of(cia).irq != nullptr) {
        interrupt_set_irq(glue_of(cia).irq, cia->int_num, level, clk);
    }
}

// Unlike set_int this passes no clock, because it puts a saved interrupt level back rather than
// raising a new one.
void restore_int(cia_context_t *cia, int level)
{
    if (glue_of(cia).irq != nullptr) {
        interrupt_restore_irq(glue_of(cia).irq, cia->int_num, level);
    }
}

void store_sdr(cia_context_t *cia, uint8_t byte)
{
    burstmod_drive_write(byte, dnr_of(cia));
}

// 1571.

void store_pb_1571(cia_context_t *cia, uint64_t, uint8_t byte)
{
    if (standard_cable(cia)) {
        parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, byte, 0, dnr_of(cia));
    }
}

uint8_t read_pa_1571(cia_context_t *cia)
{
    return inputs_high(cia);  // input bits read 1
}

uint8_t read_pb_1571(cia_context_t *cia)
{
    // Without the standard cable the input lines read as all ones.
    const uint8_t v = standard_cable(cia) ? parallel_cable_drive_read(PARALLEL_CABLE_STANDARD, 1)
                                          : 0xFF;
    // Only input bits come from the cable. With DDRB 0x0F, PRB 0x05 and a cable byte of 0xA3 the
    // result is 0xA0 | 0x05 = 0xA5.
    return uint8_t((v & ~cia->regs[CIA_DDRB]) | (cia->regs[CIA_PRB] & cia->regs[CIA_DDRB]));
}

// The data argument is 0 and the mode is 2 here, whereas a port B store passes its byte with mode
// 0; the mode keeps the pulse apart from data.
void pulse_pc_1571(cia_context_t *cia, uint64_t)
{
    if (standard_cable(cia)) {
        parallel_cable_drive_write(PARALLEL_CABLE_STANDARD, 0, 2, dnr_of(cia));
    }
}

// 1581.

void led_from_pa(cia_context_t *cia, uint8_t byte)
{
    drive_t *d = mechanism0(cia);
    if (d == nullptr) {
        return;
    }
    // The interval since the last store is added before the time and status are overwritten, and
    // only if the LED was lit during it. Lit at clock 1000 and stored again at 1500, it gains 500
    // ticks, and the next interval starts at 1500 even if the LED stays lit.
    const uint64_t now = unit_clock(cia);
    if (d->led_status & 1) {
        d->led_active_ticks += now - d->led_last_change_clk;
    }
    d->led_last_change_clk = now;
    d->led_status = (byte >> 6) & 1;
}

// Restores the LED state alone: side and motor hooks are not called and no lit time is counted, as
// loading a state is not a store by the drive.
void undump_pa_1581(cia_context_t *cia, uint64_t, uint8_t byte)
{
    if (drive_t *d = mechanism0(cia)) {
        d->led_status = (byte >> 6) & 1;
    }
}

// Side and motor are both inverted from their bits. A byte of 0x01 selects side 0, switches the
// motor on (bit 2 clear) and the LED off (bit 6 clear).
void store_pa_1581(cia_context_t *cia, uint64_t, uint8_t byte)
{
    const unsigned int dnr = dnr_of(cia);
    if (hooks.set_side != nullptr) {
        hooks.set_side(dnr, (byte & 0x01) ? 0 : 1);
    }
    if (hooks.set_motor != nullptr) {
        hooks.set_motor(dnr, (byte & 0x04) ? 0 : 1);
    }
    led_from_pa(cia, byte);
}

void store_pb_1581(cia_context_t *cia, uint64_t, uint8_t byte)
{
    Glue &g = glue_of(cia);
    // An unchanged byte cannot move the lines, so the bus update and the fast serial call are
    // skipped. The -1 set by init matches no byte, so the first store after it goes through.
    if (g.last_pb_1581 == byte) {
        return;
    }
    g.last_pb_1581 = byte;
    // DATA out bit 1, CLK out bit 3, ATN acknowledge bit 4; the bus holds
    // DATA low while the computer's ATN and the acknowledge disagree.
    iec_drive_output_set(dnr_of(cia), uint8_t(~byte));
    burstmod_drive_set_fast(byte & 0x20, dnr_of(cia));
}

uint8_t read_pa_1581(cia_context_t *cia)
{
    // Bits 3 and 4 carry the unit number and bit 7 is low after a disk change. Unit index 2 with
    // no change gives 0x10 | 0x80 = 0x90; DDRA then decides which of these bits show. Without a
    // disk_change hook no change is reported.
    const unsigned int dnr = dnr_of(cia);
    const bool changed = hooks.disk_change != nullptr && hooks.disk_change(dnr) != 0;
    const uint8_t inputs = uint8_t((dnr * 8) | (changed ? 0 : 0x80));
    return uint8_t((cia->regs[CIA_PRA] & cia->regs[CIA_DDRA]) | (inputs & ~cia->regs[CIA_DDRA]));
}

uint8_t read_pb_1581(cia_context_t *cia)
{
    const drive_t *d = mechanism0(cia);
    const uint8_t view = iec_bus_device_view();
    const uint8_t w = d != nullptr && !d->read_only ? 0x40 : 0;
    // Bits 1, 3 and 4 come from the latch whatever DDRB says, and the XOR inverts the three line
    // bits of the view. With PRB 0x08, an idle view of 0x85 and a writable disk: 0xCD ^ 0x85 =
    // 0x48. Bit 6 is 0 for a read-only disk or a missing mechanism.
    return uint8_t(((cia->regs[CIA_PRB] & 0x1A) | view | w) ^ 0x85);
}

// The LED is lit from reset until the next port A store sets it from bit 6.
void reset_1581(cia_context_t *cia)
{
    if (drive_t *d = mechanism0(cia)) {
        d->led_status = 1;
    }
}

// Builds what both chips have in common. The context starts zeroed, and each callback set here is
// a neutral default that cia1571_setup_context or cia1581_setup_context replaces where the chip is
// wired to something.
cia_context_t *new_context(drive_unit_context_t *unit, const char *format)
{
    auto *cia = static_cast<cia_context_t *>(lib_calloc(1, sizeof(cia_context_t)));
    char name[32];
    std::snprintf(name, sizeof name, format, unit->unit_index);
    cia->context = unit;
    cia->clk_ptr = unit->clock;
    cia->tod_ticks_per_sec = 50;
    cia->tod_cycles_per_sec = 1000000;
    // Clock cycles per time-of-day tick: 1000000 / 50 = 20000.
    cia->tod_ticks = 20000;
    ciacore_setup_context(cia);
    cia->model = CIA_MODEL_6526;
    cia->irq_type = 2;
    // The name is copied because the buffer is local; unit index 2 yields CIA1581D2, for instance.
    cia->name = lib_strdup(name);
    cia->undump_pa = cia->undump_pb = nothing_port;
    cia->store_pa = cia->store_pb = nothing_port;
    cia->store_sdr = store_sdr;
    cia->read_pa = cia->read_pb = inputs_high;
    cia->read_icr_hook = cia->read_sdr = cia->reset_hook = nothing;
    cia->pulse_pc = nothing_pulse;
    cia->set_int = set_int;
    cia->restore_int = restore_int;
    glue[unit->unit_index & 3].unit = unit;
    return cia;
}

// Needs a context from new_context, since glue_of finds the unit through it. The glue is filled
// before ciacore_init so that a callback made from there already finds the interrupt status.
void init(cia_context_t *cia, alarm_context_t *alarms, interrupt_status_t *irq,
          uint8_t *bus_value, int *rmw_flag)
{
    Glue &g = glue_of(cia);
    g.irq = irq;
    g.bus_value = bus_value;
    g.last_pb_1581 = -1;
    cia->rmw_flag = rmw_flag;
    ciacore_init(cia, alarms, irq);
}

// Returns a reference so that the register windows can assign through it.
uint8_t &bus_value(drive_unit_context_t *unit)
{
    uint8_t *v = glue[unit->unit_index & 3].bus_value;
    return v != nullptr ? *v : spare_bus_value;
}

// Takes the unit's own pointer by reference and clears it, so a second shutdown does nothing.
void destroy(cia_context_t *&cia)
{
    if (cia != nullptr) {
        ciacore_shutdown(cia);
        cia = nullptr;
    }
}

}  // namespace

// Copies the table, so the caller's may go away afterwards; null removes all the hooks.
void ciad1581_set_hooks(const ciad1581_hooks_t *h)
{
    hooks = h != nullptr ? *h : ciad1581_hooks_t{};
}

void cia1571_setup_context(drive_unit_context_t *unit)
{
    cia_context_t *cia = new_context(unit, "CIA1571D%u");
    cia->store_pb = store_pb_1571;
    cia->read_pa = read_pa_1571;
    cia->read_pb = read_pb_1571;
    cia->pulse_pc = pulse_pc_1571;
    unit->cia_1571 = cia;
}

void cia1581_setup_context(drive_unit_context_t *unit)
{
    cia_context_t *cia = new_context(unit, "CIA1581D%u");
    cia->undump_pa = undump_pa_1581;
    cia->store_pa = store_pa_1581;
    cia->store_pb = store_pb_1581;
    cia->read_pa = read_pa_1581;
    cia->read_pb = read_pb_1581;
    cia->reset_hook = reset_1581;
    unit->cia_1581 = cia;
}

void cia1571_init(drive_unit_context_t *unit, alarm_context_t *alarms, interrupt_status_t *irq,
                  uint8_t *bus_value_ptr, int *rmw_flag)
{
    init(unit->cia_1571, alarms, irq, bus_value_ptr, rmw_flag);
}

void cia1581_init(drive_unit_context_t *unit, alarm_context_t *alarms, interrupt_status_t *irq,
                  uint8_t *bus_value_ptr, int *rmw_flag)
{
    init(unit->cia_1581, alarms, irq, bus_value_ptr, rmw_flag);
}

void cia1571_shutdown(drive_unit_context_t *unit)
{
    destroy(unit->cia_1571);
}

void cia1581_shutdown(drive_unit_context_t *unit)
{
    destroy(unit->cia_1581);
}

void cia1571_store(drive_unit_context_t *unit, uint16_t addr, uint8_t byte)
{
    bus_value(unit) = byte;
    ciacore_store(unit->cia_1571, addr, byte);
}

// A read leaves its value on the CPU's data bus; the peek below leaves the bus value alone.
uint8_t cia1571_read(drive_unit_context_t *unit, uint16_t addr)
{
    return bus_value(unit) = ciacore_read(unit->cia_1571, addr);
}

uint8_t cia1571_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return ciacore_peek(unit->cia_1571, addr);
}

void cia1581_store(drive_unit_context_t *unit, uint16_t addr, uint8_t byte)
{
    bus_value(unit) = byte;
    ciacore_store(unit->cia_1581, addr, byte);
}

uint8_t cia1581_read(drive_unit_context_t *unit, uint16_t addr)
{
    return bus_value(unit) = ciacore_read(unit->cia_1581, addr);
}

uint8_t cia1581_peek(drive_unit_context_t *unit, uint16_t addr)
{
    return ciacore_peek(unit->cia_1581, addr);
}

// Reuses the 1571 context but lets through only three registers. Writes with address bit 4 set are
// dropped without touching the bus value.
void mos5710_store(drive_unit_context_t *unit, uint16_t addr, uint8_t byte)
{
    if (addr & 0x10) {
        return;
    }
    bus_value(unit) = byte;
    switch (addr & 15) {
        case CIA_SDR:
            ciacore_store(unit->cia_1571, CIA_SDR, byte);
            break;
        // A write that enables (bit 7 set) is cut to the serial-port bit: 0x9F becomes 0x88. A
        // write that disables passes unchanged, as clearing the other bits does no harm.
        case CIA_ICR:
            // Only the serial-port interrupt exists.
            ciacore_store(unit->cia_1571, CIA_ICR, (byte & 0x80) ? uint8_t(byte & 0x88) : byte);
            break;
        // Writing 0x48 stores 0x41, and writing 0x08 stores 0x01.
        case CIA_CRA:
            // Only the serial-port direction; timer A always runs.
            ciacore_store(unit->cia_1571, CIA_CRA, uint8_t((byte & 0x40) | 1));
            break;
        default:
            break;
    }
}

// The upper 16 bytes read 0 and put 0 on the bus, whereas absent registers in the lower half read
// 0xFF and leave the bus value as it was.
uint8_t mos5710_read(drive_unit_context_t *unit, uint16_t addr)
{
    if (addr & 0x10) {
        bus_value(unit) = 0;
        return 0;
    }
    const unsigned int reg = addr & 15;
    // Relies on CIA_SDR, CIA_ICR and CIA_CRA being consecutive, so one range test covers the
    // three.
    if (reg < CIA_SDR || reg > CIA_CRA) {
        return 0xFF;
    }
    return bus_value(unit) = ciacore_read(unit->cia_1571, uint16_t(reg));
}

// Must keep the same address decoding as mos5710_read, only without changing the bus value.
uint8_t mos5710_peek(drive_unit_context_t *unit, uint16_t addr)
{
    if (addr & 0x10) {
        return 0;
    }
    const unsigned int reg = addr & 15;
    if (reg < CIA_SDR || reg > CIA_CRA) {
        return 0xFF;
    }
    return ciacore_peek(unit->cia_1571, uint16_t(reg));
}

int cia1571_dump(drive_unit_context_t *unit)
{
    return ciacore_dump(unit->cia_1571);
}

int cia1581_dump(drive_unit_context_t *unit)
{
    return ciacore_dump(unit->cia_1581);
}
