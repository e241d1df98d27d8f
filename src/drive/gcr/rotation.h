// The rotating disk of a GCR drive under its read/write head. The disk turns
// lazily: whenever the disk-controller VIA is touched, and once per frame,
// drive_rotation_advance turns it from where it was left to the unit clock.
// While reading it assembles GCR bytes, raises byte-ready and sees SYNC;
// while writing it puts bits on the surface.
//
// Two engines: the simple one counts whole bits from elapsed time over the
// track's bit string (sector images); the accurate one models the 1541's read
// circuit at 16 ticks per 1 MHz drive cycle (a divider loaded with the speed
// zone, a bit-cell counter, a 40-tick filter on flux reversals, spurious
// reversals on long stretches without flux) over GCR bits or P64 pulses
// (G64, G71, P64, and every image after its first write).
//
// An rpm of 0 is a stopped spindle: no bits pass, nothing divides by it.
// Only mechanism 0 of a unit rotates: the record exists once per unit.
#pragma once

#include <cstdint>

struct drive_s;

typedef struct drive_rotation_s {
    uint32_t cell_accum;      // simple: bit fraction; GCR: place in the track bit; P64: entropy
    uint64_t last_clock;      // drive clock up to which the disk has turned
    uint32_t read_shift;      // last 10 bits read, bit 0 newest; 0x3FF is SYNC
    uint8_t write_shift;      // byte shifted out to the head, MSB first
    int32_t bit_count;        // bits of the current byte
    int32_t zero_count;       // carried by snapshots only
    int32_t double_speed;     // 1 while the drive CPU runs at 2 MHz
    int32_t speed_zone;       // 0-3 from VIA2 port B bits 5-6
    int32_t divider_reload;   // speed_zone & 3
    int32_t divider;          // 4-bit divider counting up to 16
    int32_t cell_counter;     // 4-bit bit-cell counter
    uint32_t random_reversal; // ticks to the next spurious flux reversal (wraps)
    int32_t filter_count;     // ticks since the last flux change at the head
    int32_t flux_level;       // level after the last flux change
    int32_t flux_level_seen;  // level last passed through the filter
    int32_t write_flux;       // bit 7 of write_shift at the last bit cell while reading
    int32_t byte_ready_delay; // ticks to byte-ready, 0 when none is pending
    int32_t tick_index;       // ticks since the mode started; low 4 bits: place in the cycle
    uint64_t ticks_ahead;     // ticks already run beyond last_clock
    uint32_t pulse_position;  // head on a P64 revolution, 0-3199999
    uint32_t weak_state;      // generator of weak P64 pulses
    uint32_t random_state;    // xorshift of the spurious reversals
} drive_rotation_t;

// Bits per second of a speed zone (0-3) at 1 MHz (double_speed 0) or 2 MHz.
unsigned int drive_rotation_bit_rate(int double_speed, unsigned int zone);

void drive_rotation_init(int freq, unsigned int dnr);
void drive_rotation_reset(struct drive_s *dptr);
void drive_rotation_set_speed_zone(unsigned int zone, unsigned int dnr);
unsigned int drive_rotation_speed_zone(unsigned int dnr);
// The motor was switched on.
void drive_rotation_begin_mode(struct drive_s *dptr);
void drive_rotation_advance(struct drive_s *dptr);
// A read of the data port: the disk does not turn, and reads 0, while a new
// disk settles after an attach.
void drive_rotation_read_byte(struct drive_s *dptr);
// 0 for SYNC under the head, 0x80 otherwise (and always while writing or
// while a new disk settles).
uint8_t drive_rotation_sync_bit(struct drive_s *dptr);
// Rotation records to and from mechanism 0's snapshot copies; the speed
// zones of units 0-3 come out in (and go in from) the array.
void drive_rotation_save_state(int speed_zones[4]);
void drive_rotation_load_state(const int speed_zones[4]);
// The record of a unit (tests and dumps).
drive_rotation_t *drive_rotation_get(unsigned int dnr);

// The mechanism record holds a copy of the rotation record.
#include "drive/core/drive.h"
