// The 2031's bus VIA. Port values are pin levels (1 high); bus lines are
// active low.
#include "drive/ieee/via2031.h"

#include "chips/io/via.h"
#include "drive/core/drivevia.h"
#include "drive/core/drive.h"
#include "drive/cpu/drivecpu.h"
#include "drive/ieee/ieeebus.h"
#include "framework/core/lib.h"

namespace {

// Drives the IEEE-488 lines from the ports of the 2031's VIA and feeds the bus state back into
// port reads. Bit 4 of port B sets the unit's talk flag, which decides whether the drive puts out
// data, EOI and DAV or answers with NRFD and NDAC. Port stores, restores and ATN changes all
// derive the handshake lines from the same two functions. The flag starts at 1 here, in setup and
// on reset.
int talk_enable[NUM_DISK_UNITS] = {1, 1, 1, 1};

const parallel_bus_drive_ops_t &ops(drive_unit_context_t *unit)
{
    return *unit->ieee_bus_ops;
}

int &talk(drive_unit_context_t *unit)
{
    return talk_enable[unit->unit_index & 3];
}

int atn_level(void)
{
    return parallel_bus.atn != 0 ? 1 : 0;
}

// Bit 0 of port B acknowledges ATN: while it differs from ATN the drive
// holds NRFD and NDAC.
bool nrfd_from(drive_unit_context_t *unit, uint8_t v)
{
    // While talking, bit 1 is ignored because NRFD then belongs to the listeners, but an
    // unacknowledged ATN still holds the line. With ATN on, port value 0x06 holds both NRFD and
    // NDAC, and 0x07 releases them when listening.
    return (!(v & 0x02) && !talk(unit)) || ((v & 1) != atn_level());
}

bool ndac_from(drive_unit_context_t *unit, uint8_t v)
{
    return (!(v & 0x04) && !talk(unit)) || ((v & 1) != atn_level());
}

void store_pra(via_context_t *via, uint8_t v, uint8_t, uint16_t)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    // When not talking, 0xff releases the data lines; the byte waits in the port until
    // port_b_lines turns talk on.
    ops(unit).set_data(talk(unit) ? v : 0xff);
}

void undump_pra(via_context_t *via, uint8_t v)
{
    store_pra(via, v, 0, 0);
}

void port_b_lines(via_context_t *via, uint8_t v, bool ndac_first)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    // Has to come first, since the line levels below depend on the new talk flag.
    talk(unit) = (v >> 4) & 1;
    const parallel_bus_drive_ops_t &o = ops(unit);
    // Data and EOI go out before DAV, which tells listeners that both are valid. Port value 0x58
    // talks with EOI and DAV released, 0x18 asserts DAV, and 0x10 asserts both.
    o.set_data(talk(unit) ? via->old_pa : 0xff);
    o.set_eoi(talk(unit) && !(v & 0x08));
    o.set_dav(talk(unit) && !(v & 0x40));
    // Both branches compute the same two levels; only the order in which the bus sees them
    // differs.
    if (ndac_first) {
        o.set_ndac(ndac_from(unit, v));
        o.set_nrfd(nrfd_from(unit, v));
    } else {
        o.set_nrfd(nrfd_from(unit, v));
        o.set_ndac(ndac_from(unit, v));
    }
}

void store_prb(via_context_t *via, uint8_t v, uint8_t old, uint16_t)
{
    // An unchanged value needs no work, because ATN changes are handled by via2031_set_atn. A
    // restore has no such shortcut and sets the lines in any case.
    if (v != old) {
        port_b_lines(via, v, false);
    }
}

void undump_prb(via_context_t *via, uint8_t v)
{
    port_b_lines(via, v, true);
}

uint8_t read_pra(via_context_t *via, uint16_t)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    uint8_t ddr = via->regs[VIA_DDRA];
    // While talking, input bits read high and do not echo the bus.
    uint8_t in = talk(unit) ? 0xff : parallel_bus.data;
    return (uint8_t)((via->regs[VIA_PRA] & ddr) | (in & ~ddr));
}

uint8_t read_prb(via_context_t *via)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    // ATN reads high when asserted, the other lines read low. A listener sees EOI and DAV, a
    // talker NRFD and NDAC, and the lines of the other role stay high. Listening with ATN and DAV
    // asserted gives 0xbf.
    uint8_t in = 0x7f;
    if (parallel_bus.atn) {
        in |= 0x80;
    }
    if (!talk(unit)) {
        if (parallel_bus.eoi) {
            in &= (uint8_t)~0x08;
        }
        if (parallel_bus.dav) {
            in &= (uint8_t)~0x40;
        }
    } else {
        if (parallel_bus.nrfd) {
            in &= (uint8_t)~0x02;
        }
        if (parallel_bus.ndac) {
            in &= (uint8_t)~0x04;
        }
    }
    uint8_t ddr = via->regs[VIA_DDRB];
    uint8_t v = (uint8_t)((via->regs[VIA_PRB] & ddr) | (in & ~ddr));
    // Applied after the direction merge, so the switches replace bits 0 to 2 even where they are
    // outputs: 0xbf on unit index 1 becomes 0xb9.
    if (!via->ca2_out) {
        v = (uint8_t)((v & 0xf8) | (unit->unit_index & 7));  // the device address switches
    }
    return v;
}

void reset_hook(via_context_t *via)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    const parallel_bus_drive_ops_t &o = ops(unit);
    // Releases the lines without looking at ATN; the acknowledge rule applies again at the next
    // port B change or ATN call.
    o.set_ndac(0);
    o.set_nrfd(0);
    o.set_dav(0);
    o.set_eoi(0);
    o.set_data(0xff);
    talk(unit) = 1;
}

// The ports this drive wires.
const drivevia_ports_t ports = {
    .undump_pra = undump_pra,
    .undump_prb = undump_prb,
    .store_pra = store_pra,
    .store_prb = store_prb,
    .read_pra = read_pra,
    .read_prb = read_prb,
    .reset_hook = reset_hook};

}  // namespace

void via2031_setup_context(drive_unit_context_t *unit)
{
    via_context_t *via = drivevia_new(unit, lib_msprintf("2031Drive%uVia1", unit->unit_index),
                                      lib_msprintf("2031VIA1D%u", unit->unit_index), ports);
    unit->via1_2031 = via;
    via->module_name_alt1 = lib_msprintf("VIA1D%u", unit->unit_index);
    talk(unit) = 1;
}

void via2031_init(drive_unit_context_t *unit)
{
    viacore_init(unit->via1_2031, unit->cpu->alarm_context, unit->cpu->int_status);
}

void via2031_reset(drive_unit_context_t *unit)
{
    viacore_reset(unit->via1_2031);
}

void via2031_disable(drive_unit_context_t *unit)
{
    viacore_disable(unit->via1_2031);
}

void via2031_shutdown(drive_unit_context_t *unit)
{
    // A unit without this VIA is skipped, and so is a repeated shutdown.
    if (unit->via1_2031 != nullptr) {
        viacore_shutdown(unit->via1_2031);
        unit->via1_2031 = nullptr;
    }
}

void via2031_set_atn(drive_unit_context_t *unit, int state)
{
    if (unit->type != DRIVE_TYPE_2031) {
        return;
    }
    via_context_t *via = unit->via1_2031;
    // CA1 gets the edge for the drive's own program, while NRFD and NDAC are recomputed at once
    // without waiting for it. Their level comes from parallel_bus.atn and not from state, so the
    // bus must be updated before this call.
    viacore_signal(via, VIA_SIG_CA1, state ? 1 : 0);
    ops(unit).set_nrfd(nrfd_from(unit, via->old_pb));
    ops(unit).set_ndac(ndac_from(unit, via->old_pb));
}

uint8_t via2031_read(drive_unit_context_t *unit, uint16_t addr)
{
    return unit->cpu->bus_value = viacore_read(unit->via1_2031, addr);
}

void via2031_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value)
{
    unit->cpu->bus_value = value;
    viacore_store(unit->via1_2031, addr, value);
}

uint8_t via2031_peek(drive_unit_context_t *unit, uint16_t addr)
{
    // Unlike via2031_read, leaves the CPU's bus_value untouched.
    return viacore_peek(unit->via1_2031, addr);
}

int via2031_snapshot_write(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return viacore_snapshot_write(unit->via1_2031, s);
}

int via2031_snapshot_read(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return viacore_snapshot_read(unit->via1_2031, s);
}
