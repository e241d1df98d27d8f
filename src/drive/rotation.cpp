// Disk rotation of the GCR drives: the elapsed drive cycles become whole bits
// at the speed zone's rate and the spindle speed; reading assembles bytes and
// sees SYNC (ten 1 bits), writing puts the shifted byte on the track.
#include "drive/rotation.h"

namespace {

// Turns elapsed drive cycles into bits passing under the head, with one state record per unit. An
// advance converts the cycles since last_clock into whole bits and hands them to the read or write
// path, which moves head_offset and groups bits into bytes. Both paths share the shift registers
// and bit_count, so a mode change carries on in mid-byte. Nothing moves between calls, so callers
// must advance before using read_value or the SYNC bit.
struct drive_rotation_t {
    uint32_t cell_accum;
    uint64_t last_clock;
    uint32_t read_shift;
    uint8_t write_shift;
    int bit_count;
    int double_speed;
    unsigned int speed_zone;
};

drive_rotation_t rotation[NUM_DISK_UNITS];

const unsigned int bit_rates[2][4] = {{250000, 266667, 285714, 307692},
                                      {125000, 133333, 142857, 153846}};

uint64_t unit_clock(const drive_t *drive)
{
    return *drive->unit->clock;
}

void raise_byte_ready(drive_t *drive)
{
    // Bit 1 only gates the signal; bits and bytes keep moving without it.
    if (drive->byte_ready_active & 2) {
        drive->byte_ready_edge = 1;
        drive->byte_ready_level = 1;
    }
}

// Whole bits passed under the head since the last advance; none while the
// spindle stands (0 rpm).
unsigned int elapsed_bits(drive_t *drive, drive_rotation_t &r)
{
    uint64_t now = unit_clock(drive);
    uint64_t cycles = now > r.last_clock ? now - r.last_clock : 0;
    // Updated before the rpm test, so time spent standing still is dropped and not caught up
    // later.
    r.last_clock = now;
    if (drive->rpm <= 0) {
        return 0;
    }
    // With rpm at 30000, ref is 1000000: zone 0 at single speed adds 250000 per cycle, giving one
    // bit every 4 cycles.
    uint64_t ref = 30000000000ULL / (uint64_t)drive->rpm;
    uint64_t rate = bit_rates[r.double_speed & 1][r.speed_zone & 3];
    uint64_t bits = 0;
    // Bounds the work after a long gap while keeping the remainder over 200000: 1250000 cycles
    // become 850000.
    if (cycles > 800000) {
        cycles = 800000 + cycles % 200000;
    }
    while (cycles > 0) {
        uint64_t chunk = cycles < 1000 ? cycles : 1000;
        uint64_t acc = r.cell_accum + rate * chunk;
        bits += acc / ref;
        // The fraction of a bit carries over, so splitting the time into chunks or calls loses
        // nothing.
        r.cell_accum = (uint32_t)(acc % ref);
        cycles -= chunk;
    }
    return (unsigned int)bits;
}

void read_bits(drive_t *drive, drive_rotation_t &r, unsigned int bits)
{
    unsigned int size_bits = drive->track_size * 8;
    const uint8_t *data = drive->track_data;
    int off = drive->head_offset;
    for (unsigned int i = 0; i < bits; ++i) {
        unsigned int bit = 0;
        if (data != nullptr && size_bits > 0) {
            off = (int)(((unsigned int)off + 1) % size_bits);
            bit = (data[off >> 3] >> (7 - (off & 7))) & 1;
        }
        r.read_shift = ((r.read_shift << 1) | bit) & 0x3ff;
        r.write_shift = (uint8_t)(r.write_shift << 1);
        // SYNC holds the count at 0, so the first 0 bit after it becomes bit 7 of the next byte.
        if (r.read_shift == 0x3ff) {
            r.bit_count = 0;
        } else if (++r.bit_count == 8) {
            drive->read_value = (uint8_t)r.read_shift;
            // Loaded here and shifted with each bit, so a switch to writing continues with the
            // rest of this byte.
            r.write_shift = drive->read_value;
            raise_byte_ready(drive);
            r.bit_count = 0;
        }
    }
    drive->head_offset = off;
    // Zero is never left as the read value, even when no bit has passed.
    if (drive->read_value == 0) {
        drive->read_value = 0x11;
    }
}

void write_bits(drive_t *drive, drive_rotation_t &r, unsigned int bits)
{
    unsigned int size_bits = drive->track_size * 8;
    for (unsigned int i = 0; i < bits; ++i) {
        if (drive->track_data != nullptr && size_bits > 0) {
            unsigned int off = ((unsigned int)drive->head_offset + 1) % size_bits;
            drive->head_offset = (int)off;
            uint8_t mask = (uint8_t)(0x80 >> (off & 7));
            if (r.write_shift & 0x80) {
                drive->track_data[off >> 3] |= mask;
            } else {
                drive->track_data[off >> 3] &= (uint8_t)~mask;
            }
            drive->track_dirty = 1;
        }
        if (++r.bit_count == 8) {
            r.write_shift = drive->write_value;
            r.bit_count = 0;
            raise_byte_ready(drive);
        } else {
            r.write_shift = (uint8_t)(r.write_shift << 1);
        }
        // While writing, the read register is fed a 1 after three 0 bits, a repeating 0001, so an
        // earlier SYNC does not survive.
        r.read_shift = ((r.read_shift & 0x1ff) << 1) | ((r.read_shift & 7) == 0 ? 1u : 0u);
    }
}

}  // namespace

unsigned int drive_rotation_bit_rate(int double_speed, unsigned int zone)
{
    return bit_rates[double_speed ? 1 : 0][zone & 3];
}

void drive_rotation_init(int double_speed, unsigned int dnr)
{
    drive_rotation_t &r = rotation[dnr & 3];
    r.double_speed = double_speed ? 1 : 0;
    r.cell_accum = 0;
}

void drive_rotation_reset(drive_t *drive)
{
    drive_rotation_t &r = rotation[drive->unit->unit_index & 3];
    r.read_shift = 0;
    r.write_shift = 0;
    r.bit_count = 0;
    r.cell_accum = 0;
    r.last_clock = unit_clock(drive);
    drive->req_ref_cycles = 0;
}

// Cycles not yet advanced will count at the new zone's rate; advance first to bill them at the old
// one.
void drive_rotation_set_speed_zone(unsigned int zone, unsigned int dnr)
{
    rotation[dnr & 3].speed_zone = zone & 3;
}

unsigned int drive_rotation_speed_zone(unsigned int dnr)
{
    return rotation[dnr & 3].speed_zone;
}

// Discards the time since the last advance. While bit 2 of byte_ready_active is clear, advancing
// leaves last_clock alone, and that gap would otherwise be turned into bits.
void drive_rotation_begin_mode(drive_t *drive)
{
    rotation[drive->unit->unit_index & 3].last_clock = unit_clock(drive);
}

void drive_rotation_advance(drive_t *drive)
{
    drive->req_ref_cycles = 0;
    if (!(drive->byte_ready_active & 4)) {
        return;
    }
    drive_rotation_t &r = rotation[drive->unit->unit_index & 3];
    unsigned int bits = elapsed_bits(drive, r);
    if (drive->read_write_mode) {
        read_bits(drive, r, bits);
    } else {
        write_bits(drive, r, bits);
    }
}

void drive_rotation_read_byte(drive_t *drive)
{
    uint64_t now = unit_clock(drive);
    if (drive->attach_clk != 0) {
        // Up to 1799999 cycles after an attach the head reads 0. The call that ends the wait only
        // clears the clock; rotation resumes with a later call.
        if (now - drive->attach_clk > 1799999) {
            drive->attach_clk = 0;
        } else {
            drive->read_value = 0;
        }
        drive->req_ref_cycles = 0;
        return;
    }
    if (drive->attach_detach_clk != 0) {
        if (now - drive->attach_detach_clk > 1199999) {
            drive->attach_detach_clk = 0;
        } else {
            drive->read_value = 0;
        }
        drive->req_ref_cycles = 0;
        return;
    }
    drive_rotation_advance(drive);
}

// Active low: 0 means SYNC, 0x80 none.
uint8_t drive_rotation_sync_bit(drive_t *drive)
{
    if (!drive->read_write_mode || drive->attach_clk != 0) {
        return 0x80;
    }
    return rotation[drive->unit->unit_index & 3].read_shift == 0x3ff ? 0 : 0x80;
}
