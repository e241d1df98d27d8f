// VIA1 of the 1541 family: port B on the serial bus (DATA, CLK and the ATN
// acknowledge out; DATA, CLK, ATN and the device-number jumpers in), CA1 the
// ATN input; on the 1570/1571 port A also selects clock, side and the
// fast-serial direction.
#include "drive/iec/via1d1541.h"

#include "c64/bus/c64bus.h"
#include "chips/io/via.h"
#include "drive/core/drivevia.h"
#include "drive/cpu/drivecpu.h"
#include "drive/iec/iec.h"
#include "drive/gcr/rotation.h"
#include "framework/core/lib.h"

namespace {

bool is_1571(const drive_unit_context_t *unit)
{
    return unit->type == DRIVE_TYPE_1570 || unit->type == DRIVE_TYPE_1571
           || unit->type == DRIVE_TYPE_1573;
}

void side_select(drive_unit_context_t *unit, unsigned int side)
{
    drive_t *d = unit->drives[0];
    drive_rotation_advance(d);
    drive_track_flush(d);
    drive_select_half_track(d->current_half_track, side, d);
}

void clock_select(drive_unit_context_t *unit, int flag)
{
    drive_rotation_advance(unit->drives[0]);
    drive_rotation_init(flag != 0, unit->unit_index);
    unit->clock_multiplier = flag ? 2 : 1;
    drive_sync_factor_update(unit);
}

void port_a_controls(drive_unit_context_t *unit, uint8_t byte, uint8_t changed)
{
    if (changed & 0x20) {
        clock_select(unit, byte & 0x20);
    }
    if (changed & 0x04) {
        side_select(unit, (byte & 0x04) ? 1 : 0);
    }
    if (changed & 0x02) {
        burstmod_drive_set_fast((byte & 0x02) ? 1 : 0, unit->unit_index);
    }
}

// The 1540-1542's port A carries the standard, Formel 64 and 21sec Backup
// cables (the Dolphin DOS 3 cable has its own port).
bool port_a_cable(const drive_unit_context_t *unit)
{
    return unit->parallel_cable == PARALLEL_CABLE_STANDARD || unit->parallel_cable == PARALLEL_CABLE_FORMEL64
           || unit->parallel_cable == PARALLEL_CABLE_KIND4;
}

// An access through register 1 strobes the handshake while CA2 pulses.
int cable_handshake(via_context_t *via, uint16_t reg)
{
    return reg == VIA_PRA && (via->regs[VIA_PCR] & 0x0e) == 0x0a ? 1 : 0;
}

// A restored port A sets the clock without turning or resetting the disk:
// the rotation and the head come back from the drive's own module.
void undump_pra(via_context_t *via, uint8_t byte)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    if (is_1571(unit)) {
        unit->clock_multiplier = (byte & 0x20) ? 2 : 1;
        drive_sync_factor_update(unit);
        drive_rotation_get(unit->unit_index)->double_speed = (byte & 0x20) ? 1 : 0;
    } else if (port_a_cable(unit)) {
        parallel_cable_drive_write((int)unit->parallel_cable, byte, 0, unit->unit_index);
    }
}

void store_prb(via_context_t *via, uint8_t byte, uint8_t old, uint16_t reg)
{
    (void)reg;
    if (byte != old) {
        iec_drive_output_set(drivevia_unit(via)->unit_index, (uint8_t)~byte);
    }
}

void undump_prb(via_context_t *via, uint8_t byte)
{
    iec_drive_output_set(drivevia_unit(via)->unit_index, (uint8_t)~byte);
}

void store_pra(via_context_t *via, uint8_t byte, uint8_t old, uint16_t reg)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    if (is_1571(unit)) {
        port_a_controls(unit, byte, (uint8_t)(byte ^ old));
    } else if (port_a_cable(unit)) {
        parallel_cable_drive_write((int)unit->parallel_cable, byte, cable_handshake(via, reg),
                                   unit->unit_index);
    }
}

uint8_t read_pra(via_context_t *via, uint16_t reg)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    uint8_t ora = via->regs[VIA_PRA], ddra = via->regs[VIA_DDRA];
    if (is_1571(unit)) {
        drive_t *d = unit->drives[0];
        drive_rotation_advance(d);
        uint8_t in = (uint8_t)((d->byte_ready_edge ? 0 : 0x80) | (d->current_half_track != 2 ? 1 : 0));
        return (uint8_t)((ora & ddra) | (in & ~ddra));
    }
    if (port_a_cable(unit)) {
        return parallel_cable_drive_read((int)unit->parallel_cable, cable_handshake(via, reg));
    }
    return (uint8_t)(ora | ~ddra);
}

uint8_t read_prb(via_context_t *via)
{
    drive_unit_context_t *unit = drivevia_unit(via);
    uint8_t orb = via->regs[VIA_PRB];
    uint8_t in = (uint8_t)((unit->unit_index << 5)
                           | ((iec_bus.device_view | (orb & 0x1a)) ^ 0x85));
    uint8_t ddrb = via->regs[VIA_DDRB];
    return (uint8_t)((orb & ddrb) | (in & ~ddrb));
}

// The ports this drive wires.
const drivevia_ports_t ports = {
    .undump_pra = undump_pra,
    .undump_prb = undump_prb,
    .store_pra = store_pra,
    .store_prb = store_prb,
    .read_pra = read_pra,
    .read_prb = read_prb};

}  // namespace

void via1d1541_setup_context(drive_unit_context_t *unit)
{
    via_context_t *via = drivevia_new(unit, lib_msprintf("1541Drive%uVia1", unit->unit_index),
                                      lib_msprintf("1541VIA1D%u", unit->unit_index), ports);
    unit->via1 = via;
    via->module_name_alt1 = lib_msprintf("VIA1D%u", unit->unit_index);
    via->module_name_alt2 = lib_strdup("VIA1D1541");
}

void via1d1541_init(drive_unit_context_t *unit)
{
    viacore_init(unit->via1, unit->cpu->alarm_context, unit->cpu->int_status);
}

bool via1d1541_fitted(unsigned int type)
{
    switch (type) {
        case DRIVE_TYPE_1540:
        case DRIVE_TYPE_1541:
        case DRIVE_TYPE_1542:
        case DRIVE_TYPE_1570:
        case DRIVE_TYPE_1571:
        case DRIVE_TYPE_1573:
            return true;
        default:
            return false;
    }
}

// Every unit has the chip's context. Where the type has no such VIA it is
// cleared as at a reset, so that a parallel-cable strobe reaching its CB1
// raises no interrupt on the drive CPU, and its timers then stand still.
void via1d1541_reset(drive_unit_context_t *unit)
{
    viacore_reset(unit->via1);
    if (!via1d1541_fitted(unit->type)) {
        viacore_disable(unit->via1);
    }
}

int via1d1541_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return via1d1541_fitted(unit->type) ? viacore_snapshot_write(unit->via1, s) : 0;
}

// Older programs wrote the module for every type: where the type has no such
// VIA it is passed over, so that its port B does not set the unit's serial
// bus lines and its timers do not run again.
int via1d1541_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return via1d1541_fitted(unit->type) ? viacore_snapshot_read(unit->via1, s)
                                        : drivevia_snapshot_pass_over(unit->via1, s);
}

int via1d1541_dump(drive_unit_context_t *unit)
{
    return viacore_dump(unit->via1);
}
