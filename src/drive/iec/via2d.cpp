// VIA2 of the GCR drives, the disk controller: port A the GCR byte from and
// to the head; port B the stepper phases (bits 0-1), motor (2), LED (3),
// write protect (4 in), speed zone (5-6) and SYNC (7 in); CA2 enables
// byte-ready onto the CPU's SO pin, CB2 selects read or write.
#include <cstdio>

#include "chips/io/via.h"
#include "drive/core/drivevia.h"
#include "drive/cpu/drivecpu.h"
#include "drive/core/drivesound.h"
#include "drive/gcr/rotation.h"
#include "drive/iec/via1d1541.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "monitor/monitor.h"

namespace {

drive_t *mech_of(via_context_t *via)
{
    return drivevia_unit(via)->drives[0];
}

void led_account(drive_t *d, unsigned int new_status)
{
    uint64_t now = *d->unit->clock;
    if (d->led_status & 1) {
        d->led_active_ticks += now - d->led_last_change_clk;
    }
    d->led_last_change_clk = now;
    d->led_status = new_status;
}

void undump_prb(via_context_t *via, uint8_t byte)
{
    drive_t *d = mech_of(via);
    d->led_status = (byte & 8) ? 1 : 0;
    drive_rotation_set_speed_zone((byte >> 5) & 3, d->unit->unit_index);
    d->byte_ready_active = (d->byte_ready_active & ~4u) | (byte & 4);
}

// A restored PCR sets the modes; the disk's own state comes from the drive
// module, so the disk does not turn here.
void undump_pcr(via_context_t *via, uint8_t byte)
{
    drive_t *d = mech_of(via);
    d->read_write_mode = byte & 0x20;
    d->byte_ready_active = (d->byte_ready_active & ~2u) | (byte & 2);
}

void store_pra(via_context_t *via, uint8_t byte, uint8_t old, uint16_t reg)
{
    (void)old;
    (void)reg;
    drive_t *d = mech_of(via);
    drive_rotation_advance(d);
    d->write_value = byte;
    d->byte_ready_edge = 0;
}

void store_prb(via_context_t *via, uint8_t byte, uint8_t old, uint16_t reg)
{
    (void)reg;
    drive_t *d = mech_of(via);
    drive_rotation_advance(d);
    led_account(d, (byte & 8) ? 1 : 0);
    int phase = (d->current_half_track & 3) ^ 2;
    int e = (byte - phase) & 3;
    int step = e == 3 ? -1 : e;
    if ((byte & 4) && (step == 1 || step == -1)) {
        drive_step_head(step, d);
    }
    if ((byte ^ old) & 0x60) {
        drive_rotation_set_speed_zone((byte >> 5) & 3, d->unit->unit_index);
    }
    if ((byte ^ old) & 4) {
        drive_sound_event((byte & 4) ? 4 : 5, d->unit->unit_index);
        d->byte_ready_active = (d->byte_ready_active & ~4u) | (byte & 4);
        drive_sound_event((byte & 4) ? DRIVE_SOUND_MOTOR_ON : DRIVE_SOUND_MOTOR_OFF,
                          d->unit->unit_index);
        if (byte & 4) {
            drive_rotation_begin_mode(d);
            phase = (d->current_half_track & 3) ^ 2;
            if ((byte & 3) != phase) {
                drive_step_head((byte - phase) & 3, d);
            }
        } else if (d->byte_ready_level) {
            drive_cpu_byte_ready_overflow(d->unit);
            d->byte_ready_level = 0;
        }
    }
    d->byte_ready_edge = 0;
}

void store_pcr(via_context_t *via, uint8_t, uint16_t)
{
    drive_rotation_advance(mech_of(via));
}

uint8_t read_pra(via_context_t *via, uint16_t reg)
{
    (void)reg;
    drive_t *d = mech_of(via);
    d->req_ref_cycles = 14;
    drive_rotation_read_byte(d);
    uint8_t ddra = via->regs[VIA_DDRA];
    d->byte_ready_edge = 0;
    return (uint8_t)((via->regs[VIA_PRA] & ddra) | (d->read_value & ~ddra));
}

uint8_t read_prb(via_context_t *via)
{
    drive_t *d = mech_of(via);
    d->req_ref_cycles = 14;
    drive_rotation_advance(d);
    // The SYNC and write-protect sense leave byte-ready alone: the SO edge
    // of a byte that completed before this read still sets V. The format
    // routine counts the bytes between two SYNCs with LDA $1C00 / BVC and
    // would otherwise lose two bytes in three.
    return (uint8_t)(drive_rotation_sync_bit(d) | drive_write_protect_line(d) | 0x6f);
}

void set_ca2(via_context_t *via, int level)
{
    drive_t *d = mech_of(via);
    unsigned int bit = level ? 2u : 0u;
    if ((d->byte_ready_active & 2) == bit) {
        return;
    }
    drive_rotation_advance(d);
    d->byte_ready_active = (d->byte_ready_active & ~2u) | bit;
    if (d->byte_ready_level) {
        drive_cpu_byte_ready_overflow(d->unit);
        d->byte_ready_level = 0;
    }
}

void set_cb2(via_context_t *via, int level, int offset)
{
    (void)offset;
    drive_t *d = mech_of(via);
    unsigned int mode = level ? 0x20u : 0u;
    if ((d->read_write_mode & 0x20) == mode) {
        return;
    }
    drive_rotation_advance(d);
    d->read_write_mode = mode;
}

void reset_hook(via_context_t *via)
{
    mech_of(via)->led_status = 1;
}

// The ports this drive wires.
const drivevia_ports_t ports = {
    .undump_prb = undump_prb,
    .undump_pcr = undump_pcr,
    .store_pra = store_pra,
    .store_prb = store_prb,
    .store_pcr = store_pcr,
    .read_pra = read_pra,
    .read_prb = read_prb,
    .set_ca2 = set_ca2,
    .set_cb2 = set_cb2,
    .reset_hook = reset_hook};

}  // namespace

void via2d_setup_context(drive_unit_context_t *unit)
{
    via_context_t *via = drivevia_new(unit, lib_msprintf("Drive%uVia2", unit->unit_index),
                                      lib_msprintf("VIA2D%u", unit->unit_index), ports);
    unit->via2 = via;
}

void via2d_init(drive_unit_context_t *unit)
{
    viacore_init(unit->via2, unit->cpu->alarm_context, unit->cpu->int_status);
}

bool via2d_fitted(unsigned int type)
{
    return via1d1541_fitted(type) || type == DRIVE_TYPE_2031;
}

// Every unit has the chip's context; where the type has no such VIA its
// timers stand still.
void via2d_reset(drive_unit_context_t *unit)
{
    if (!via2d_fitted(unit->type)) {
        viacore_disable(unit->via2);
        return;
    }
    viacore_reset(unit->via2);
    drive_sound_event(4, unit->unit_index);
}

void via2d_shutdown(drive_unit_context_t *unit)
{
    viacore_shutdown(unit->via2);
    unit->via2 = nullptr;
}

int via2d_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return via2d_fitted(unit->type) ? viacore_snapshot_write(unit->via2, s) : 0;
}

// Older programs wrote the module for every type: where the type has no such
// VIA it is passed over (the chip is not wired, so what it held does not
// matter).
int via2d_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s)
{
    return via2d_fitted(unit->type) ? viacore_snapshot_read(unit->via2, s)
                                    : drivevia_snapshot_pass_over(unit->via2, s);
}

void via2d_head_line(drive_unit_context_t *unit, char *buf, unsigned int size)
{
    via_context_t *via = unit->via2;
    drive_t *d = unit->drives[0];
    unsigned int zone = (via->regs[VIA_PRB] >> 5) & 3;
    snprintf(buf, size, "\nHead is on track: %d.%d (%s at %dbps, speed zone %u)\n",
             d->current_half_track / 2, (d->current_half_track & 1) ? 5 : 0,
             via->regs[VIA_PCR] >= 0xe0 ? "reading" : "writing",
             (int)drive_rotation_bit_rate(0, (int)zone), zone);
}

int via2d_dump(drive_unit_context_t *unit)
{
    viacore_dump(unit->via2);
    char line[128];
    via2d_head_line(unit, line, sizeof line);
    monitor_out("%s", line);
    return 0;
}
