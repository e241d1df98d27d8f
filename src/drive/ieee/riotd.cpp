// RIOT glue of the IEEE-488 controller drives. Port values are pin levels:
// a set bit is a high pin; the bus lines are active low.
#include "drive/ieee/riotd.h"

#include "chips/io/riotcore.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/ieee/ieeebus.h"
#include "drive/ieee/ieeedrive.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"

namespace {

// Connects the two RIOTs of a controller drive to the IEEE-488 bus, the LEDs and the drive CPU's
// interrupt line. The setup functions install the port hooks, after which the init functions
// attach the alarms and register the interrupt source. Port writes then become bus line levels,
// and port reads merge output latches with the live bus. Each unit's entry in owners holds the ATN
// state it last saw, which the handshake logic compares with the acknowledge bit; riot2_set_atn
// updates that state and recomputes the lines on a bus change.
struct riot2_owner_t {
    int atn;         // the last ATN state handed to the unit
    // Filled in by riot2_init, which has to run before RIOT2 raises an interrupt.
    int irq_source;
};
riot2_owner_t owners[NUM_DISK_UNITS];

drive_unit_context_t *unit_of(riot_context_t *riot)
{
    return static_cast<drive_unit_context_t *>(riot->context);
}

const parallel_bus_drive_ops_t &ops(drive_unit_context_t *unit)
{
    return *unit->ieee_bus_ops;
}

// RIOT1: the data lines.
void present_data(drive_unit_context_t *unit, uint8_t v)
{
    // Under ATN the controller puts command bytes on the data lines, so the drive lets go of them.
    // The latched value is presented again by riot2_set_atn once ATN ends.
    ops(unit).set_data(parallel_bus.atn != 0 ? 0xff : v);
}

void r1_store_prb(riot_context_t *riot, uint8_t v)
{
    present_data(unit_of(riot), v);
}

void r1_undump_prb(riot_context_t *riot, uint8_t v)
{
    ops(unit_of(riot)).set_data(v);
}

uint8_t r1_read_pra(riot_context_t *riot)
{
    uint8_t ddr = riot->riot_regs[1];
    // Output bits come from the latch and input bits from the bus: latch 0xa5, direction 0xf0 and
    // bus 0x3c give 0xac.
    return (uint8_t)((riot->riot_regs[0] & ddr) | (parallel_bus.data & ~ddr));
}

uint8_t r1_read_prb(riot_context_t *riot)
{
    // Input bits read high here whatever the bus carries: latch 0x12 with direction 0x0f gives
    // 0xf2.
    return (uint8_t)(riot->riot_regs[2] | ~riot->riot_regs[3]);
}

void r1_reset(riot_context_t *riot)
{
    ops(unit_of(riot)).set_data(0xff);
}

void nothing_u8(riot_context_t *, uint8_t) {}
void nothing_irq(riot_context_t *, int, uint64_t) {}
void nothing_restore(riot_context_t *, int) {}

// RIOT2: bit 0 of port A acknowledges ATN; while it differs from the ATN the
// unit saw, the drive holds NRFD (and NDAC while ATN is on).
void handshake_from_port_a(drive_unit_context_t *unit, uint8_t v)
{
    // Reduced to 0 or 1 because it is compared with bit 0 of the port.
    int atn = owners[unit->unit_index & 3].atn ? 1 : 0;
    // Bit 2 holds NRFD when low, while bit 1 holds NDAC when high. With ATN on, port value 0x04
    // holds both lines as not yet acknowledged, and 0x05 releases both. If ATN then goes off, 0x05
    // holds NRFD alone until bit 0 is cleared.
    ops(unit).set_nrfd(!(v & 0x04) || atn != (v & 1));
    ops(unit).set_ndac((v & 0x02) || (!(v & 1) && atn));
}

void r2_store_pra(riot_context_t *riot, uint8_t v)
{
    drive_unit_context_t *unit = unit_of(riot);
    handshake_from_port_a(unit, v);
    // EOI is set before DAV, so a listener reacting to DAV finds EOI already in place.
    ops(unit).set_eoi(!(v & 0x08));
    ops(unit).set_dav(!(v & 0x10));
}

void leds(drive_unit_context_t *unit, uint8_t v)
{
    // Drive 0 has two LED bits, 4 and 5, and drive 1 has bit 3: 0x30 gives 3 and 0.
    unit->drives[0]->led_status = (v >> 4) & 3;
    unit->drives[1]->led_status = (v >> 3) & 1;
}

void r2_store_prb(riot_context_t *riot, uint8_t v)
{
    leds(unit_of(riot), v);
}

void r2_undump_prb(riot_context_t *riot, uint8_t v)
{
    drive_unit_context_t *unit = unit_of(riot);
    leds(unit, v);
    uint64_t now = *unit->clock;
    for (int i = 0; i < 2; ++i) {
        drive_t *d = unit->drives[i];
        // Counts the time since the last change as lit when the drive's bit is set, bit 4 for
        // drive 0 and bit 3 for drive 1, then restarts the measurement at the current clock.
        if (v & (i == 0 ? 0x10 : 0x08)) {
            d->led_active_ticks += now - d->led_last_change_clk;
        }
        d->led_last_change_clk = now;
    }
}

uint8_t r2_read_pra(riot_context_t *riot)
{
    // Bits 0 to 4 read high as inputs. ATN reads high when asserted, DAV and EOI read low: ATN and
    // DAV asserted without EOI give 0xbf.
    uint8_t in = 0x1f;
    in |= parallel_bus.atn ? 0x80 : 0;
    in |= parallel_bus.dav ? 0 : 0x40;
    in |= parallel_bus.eoi ? 0 : 0x20;
    uint8_t ddr = riot->riot_regs[1];
    return (uint8_t)((riot->riot_regs[0] & ddr) | (in & ~ddr));
}

uint8_t r2_read_prb(riot_context_t *riot)
{
    drive_unit_context_t *unit = unit_of(riot);
    // The low three bits carry the unit index, from which the drive can tell its address. Index 1
    // with NDAC and NRFD both released reads 0xf9.
    uint8_t in = (uint8_t)((unit->unit_index & 7) | 0x38);
    in |= parallel_bus.ndac ? 0 : 0x40;
    in |= parallel_bus.nrfd ? 0 : 0x80;
    uint8_t ddr = riot->riot_regs[3];
    return (uint8_t)((riot->riot_regs[2] & ddr) | (in & ~ddr));
}

void r2_reset(riot_context_t *riot)
{
    drive_unit_context_t *unit = unit_of(riot);
    // Cleared before the handshake is recomputed below, which would otherwise still answer an
    // earlier ATN.
    owners[unit->unit_index & 3].atn = 0;
    ops(unit).set_dav(0);
    ops(unit).set_eoi(0);
    handshake_from_port_a(unit, riot->old_pa);
    unit->drives[0]->led_status = 3;
    unit->drives[1]->led_status = 1;
}

void r2_set_irq(riot_context_t *riot, int level, uint64_t clk)
{
    drive_unit_context_t *unit = unit_of(riot);
    interrupt_set_irq(unit->cpu->int_status, owners[unit->unit_index & 3].irq_source, level, clk);
}

void r2_restore_irq(riot_context_t *riot, int level)
{
    drive_unit_context_t *unit = unit_of(riot);
    interrupt_restore_irq(unit->cpu->int_status, owners[unit->unit_index & 3].irq_source, level);
}

riot_context_t *new_riot(drive_unit_context_t *unit, const char *fmt)
{
    // The zeroed block gets do-nothing hooks for port A writes and interrupts. RIOT1 keeps these,
    // so neither has an outside effect there; the port B and read hooks are left for the caller to
    // set. The unit's clock and CPU must already exist, as their addresses are taken here.
    riot_context_t *riot = static_cast<riot_context_t *>(lib_calloc(1, sizeof(riot_context_t)));
    riot->name = lib_msprintf(fmt, unit->unit_index);
    riot->context = unit;
    riot->clk_ptr = unit->clock;
    riot->rmw_flag = &unit->cpu->rmw_flag;
    riot->undump_pra = nothing_u8;
    riot->store_pra = nothing_u8;
    riot->set_irq = nothing_irq;
    riot->restore_irq = nothing_restore;
    return riot;
}

riot_context_t *riot_of(drive_unit_context_t *unit, uint16_t addr)
{
    // For example, 0x0200 goes to RIOT1 and 0x0280 to RIOT2.
    return (addr & 0x80) ? unit->riot2 : unit->riot1;
}

}  // namespace

void riot1_setup_context(drive_unit_context_t *unit)
{
    riot_context_t *riot = new_riot(unit, "RIOT1D%u");
    riot->store_prb = r1_store_prb;
    riot->undump_prb = r1_undump_prb;
    riot->read_pra = r1_read_pra;
    riot->read_prb = r1_read_prb;
    riot->reset_hook = r1_reset;
    riotcore_setup_context(riot);
    unit->riot1 = riot;
}

void riot2_setup_context(drive_unit_context_t *unit)
{
    riot_context_t *riot = new_riot(unit, "RIOT2D%u");
    riot->store_pra = r2_store_pra;
    // Restoring port A can share the store hook, since the line levels follow from the value and
    // the ATN state alone.
    riot->undump_pra = r2_store_pra;
    riot->store_prb = r2_store_prb;
    riot->undump_prb = r2_undump_prb;
    riot->read_pra = r2_read_pra;
    riot->read_prb = r2_read_prb;
    riot->reset_hook = r2_reset;
    riot->set_irq = r2_set_irq;
    riot->restore_irq = r2_restore_irq;
    riotcore_setup_context(riot);
    unit->riot2 = riot;
    owners[unit->unit_index & 3].atn = 0;
}

void riot1_init(drive_unit_context_t *unit)
{
    riotcore_init(unit->riot1, unit->cpu->alarm_context);
}

void riot2_init(drive_unit_context_t *unit)
{
    riotcore_init(unit->riot2, unit->cpu->alarm_context);
    // Uses the name of the RIOT, so riot2_setup_context must have run.
    owners[unit->unit_index & 3].irq_source = interrupt_source_new(unit->cpu->int_status, unit->riot2->name);
}

void riotd_reset(drive_unit_context_t *unit)
{
    riotcore_reset(unit->riot1);
    riotcore_reset(unit->riot2);
}

void riotd_disable(drive_unit_context_t *unit)
{
    riotcore_disable(unit->riot1);
    riotcore_disable(unit->riot2);
}

void riotd_shutdown(drive_unit_context_t *unit)
{
    // The null checks allow for a unit that was never set up, and clearing the pointers makes a
    // second call harmless.
    if (unit->riot1 != nullptr) {
        riotcore_shutdown(unit->riot1);
        unit->riot1 = nullptr;
    }
    if (unit->riot2 != nullptr) {
        riotcore_shutdown(unit->riot2);
        unit->riot2 = nullptr;
    }
}

void riot2_set_atn(drive_unit_context_t *unit, int state)
{
    if (!ieeedrive_is_controller(unit->type)) {
        return;
    }
    riot2_owner_t &o = owners[unit->unit_index & 3];
    // Signals an edge only on a real change; a repeated state just recomputes the lines.
    if (o.atn && !state) {
        riotcore_signal(unit->riot2, 0, 0);
    } else if (!o.atn && state) {
        riotcore_signal(unit->riot2, 0, 1);
    }
    o.atn = state;
    // Reads ATN from parallel_bus and not from state, so the bus must hold the new level before
    // this call. The handshake in turn needs o.atn updated first.
    present_data(unit, unit->riot1->old_pb);
    handshake_from_port_a(unit, unit->riot2->old_pa);
}

uint8_t riotd_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = riotcore_read(riot_of(unit, addr), addr);
}

void riotd_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    riotcore_store(riot_of(unit, addr), addr, value);
}

uint8_t riotd_peek(drive_unit_context_t *unit, uint16_t addr)
{
    // Leaves bus_value alone, unlike riotd_read.
    return riotcore_peek(riot_of(unit, addr), addr);
}

int riotd_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s)
{
    // RIOT1 comes before RIOT2 here and in the read, and the two orders must match. A failure on
    // RIOT1 skips RIOT2.
    return riotcore_snapshot_write(unit->riot1, s) < 0 || riotcore_snapshot_write(unit->riot2, s) < 0 ? -1 : 0;
}

int riotd_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return riotcore_snapshot_read(unit->riot1, s) < 0 || riotcore_snapshot_read(unit->riot2, s) < 0 ? -1 : 0;
}
