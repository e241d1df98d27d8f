// The rotation engines: the simple bit counter and the accurate read-circuit
// model over GCR bits or P64 pulses.
#include "drive/gcr/rotation.h"

#include <algorithm>
#include <cmath>

#include "drive/core/drive.h"
#include "drive/gcr/p64.h"

namespace {

// One record per unit, kept here between calls and reached with an index masked to 0-3. Both
// engines work on the same record, but cell_accum has a different meaning in each.
drive_rotation_t rotation[4];

constexpr double kTwoPi = 6.283185307179586;
constexpr uint32_t kRevolution = P64_PULSE_SAMPLES_PER_ROTATION;
constexpr uint32_t kFullPulse = 0xFFFFFFFFu;
// Counters that only matter up to a small bound stop here instead of overflowing.
constexpr int32_t kFilterCap = 0x40000000;

// Rows are the 1 MHz and 2 MHz drive clock, columns the speed zones. The second row is half the
// first because the engine multiplies a rate by drive cycles, and a 2 MHz drive counts twice as
// many in the same time.
const uint32_t bit_rates[2][4] = {{250000, 266667, 285714, 307692},
                                  {125000, 133333, 142857, 153846}};

uint64_t unit_clock(const drive_t *d)
{
    return *d->unit->clock;
}

drive_rotation_t &rot_of(const drive_t *d)
{
    return rotation[d->unit->unit_index & 3];
}

void raise_byte_ready(drive_t *d)
{
    d->byte_ready_edge = 1;
    d->byte_ready_level = 1;
}

bool byte_ready_enabled(const drive_t *d)
{
    return (d->byte_ready_active & 0x02) != 0;
}

bool surface_bit(const drive_t *d, uint32_t off)
{
    // Bits run MSB first: offset 10 is byte 1, shifted right by 5.
    return (d->track_data[off >> 3] >> (7 - (off & 7))) & 1;
}

void put_surface_bit(drive_t *d, uint32_t off, bool bit)
{
    const auto mask = uint8_t(0x80u >> (off & 7));
    uint8_t &b = d->track_data[off >> 3];
    b = bit ? uint8_t(b | mask) : uint8_t(b & ~mask);
}

// The head moves one bit on the GCR track; the offset before the move.
uint32_t move_head(drive_t *d)
{
    uint32_t off = uint32_t(d->head_offset);
    const uint64_t bits = uint64_t(d->track_size) * 8;
    // The offset may lie past the end when the track is shorter than the one it was set on, so it
    // restarts at 0 instead of indexing beyond the data.
    if (off >= bits) {
        off = 0;
    }
    d->head_offset = off + 1 >= bits ? 0 : int(off + 1);
    return off;
}

// The speed wobble turns at wobble_frequency / 10^9 revolutions per drive
// cycle. Its phase is taken from the unit clock itself rather than summed
// call by call: the sum would depend on when the disk was last turned, which
// a snapshot does not record, so a restored drive would drift off the
// unbroken run; from the clock it comes back exactly.
void wobble(drive_t *d)
{
    const uint64_t f = uint64_t(std::max(d->wobble_frequency, 0));
    // Reducing the clock first keeps the product inside 64 bits. It drops only whole turns, since
    // 10^9 cycles are exactly f turns. With f = 1, clock 2,500,000,000 leaves 500,000,000, which
    // is half a turn.
    const uint64_t turn = (unit_clock(d) % 1000000000ull) * f % 1000000000ull;
    d->wobble_phase = float(double(turn) * kTwoPi / 1000000000.0);
    // The swing peaks at 32/3 ticks per unit of amplitude: amplitude 3 at a quarter turn gives
    // 32.5, cut to 32 ticks added to a revolution.
    d->wobble_offset =
        int(float(d->wobble_amplitude) * 32.0f * sinf(d->wobble_phase) / 3.0f + 0.5f);
}

// Simple engine: whole bits from elapsed time.

// Whether a 10-bit window of all ones (SYNC) ends at any of the low 8 bits
// of m: bit i of the result is set when bits i..i+9 are all ones.
uint32_t sync_ends(uint32_t m)
{
    // Each step doubles the run that a set bit vouches for: 2, 4, then 8 ones from bit i upward.
    // The last line joins two runs of 8 that lie 2 apart, which makes 10.
    uint32_t r2 = m & (m >> 1);
    uint32_t r4 = r2 & (r2 >> 2);
    uint32_t r8 = r4 & (r4 >> 4);
    return r8 & (r8 >> 2) & 0xff;
}

void simple_read(drive_t *d, drive_rotation_t &r, uint64_t bits)
{
    const bool surface = d->gcr_image_loaded && d->track_data != nullptr;
    uint32_t off = uint32_t(d->head_offset);
    if (off / 8 >= d->track_size) {
        off = 0;
    }
    // Here off is the bit read last, because the loop steps before it takes a bit. The byte is
    // kept shifted so that this bit sits in bit 7. Without a surface the head still moves, over
    // zeros.
    uint32_t byte = surface ? uint32_t(d->track_data[off / 8] << (off % 8)) & 0xFF : 0;
    uint32_t window = r.read_shift & 0x3FF;  // the last 10 bits, bit 0 newest
    int count = r.bit_count;
    uint8_t w = r.write_shift;
    uint64_t i = 0;
    while (i < bits) {
        // A whole track byte without SYNC: its byte-ready comes after
        // 8 - count bits, and count is the same after the byte as before.
        if ((off & 7) == 7 && bits - i >= 8 && count >= 0 && count < 8) {
            uint32_t next = off + 1;
            if (next / 8 >= d->track_size) {
                next = 0;
            }
            const uint32_t full = surface ? d->track_data[next / 8] : 0;
            const uint32_t m = (window << 8) | full;
            if (sync_ends(m) == 0) {
                // With count 3 the byte completes after 5 of the 8 new bits, when the window is m
                // >> 3. The 3 bits that follow only shift write_shift left, hence value << 3
                // below.
                const auto value = uint8_t(m >> count);
                d->read_value = value;
                w = uint8_t(value << count);
                if (byte_ready_enabled(d)) {
                    raise_byte_ready(d);
                }
                window = m & 0x3FF;
                // Restores what the bit-by-bit path expects: off on the last bit of the byte, and
                // that bit in bit 7.
                byte = (full << 7) & 0xFF;
                off = next + 7;
                i += 8;
                continue;
            }
        }
        ++off;
        if (off % 8 == 0) {
            if (off / 8 >= d->track_size) {
                off = 0;
            }
            byte = surface ? d->track_data[off / 8] : 0;
        } else {
            byte = (byte << 1) & 0xFF;
        }
        window = ((window << 1) | (byte >> 7)) & 0x3FF;
        w = uint8_t(w << 1);
        // SYNC holds the count at 0, so the first 0 bit after it becomes bit 1 of the next byte.
        // That is what frames the bytes.
        if (window == 0x3FF) {
            count = 0;
        } else if (++count == 8) {
            w = d->read_value = uint8_t(window);
            if (byte_ready_enabled(d)) {
                raise_byte_ready(d);
            }
            count = 0;
        }
        ++i;
    }
    if (bits > 0) {
        r.write_shift = w;
    }
    r.read_shift = window;
    r.bit_count = count;
    d->head_offset = int(off);
    // A 0, whether assembled from an empty surface or left by drive_rotation_read_byte while a
    // disk settled, is replaced by 0x11, even if no bit passed in this call.
    if (d->read_value == 0) {
        d->read_value = 0x11;
    }
}

void simple_write(drive_t *d, drive_rotation_t &r, uint64_t bits)
{
    for (uint64_t i = 0; i < bits; ++i) {
        if (d->gcr_image_loaded) {
            const uint32_t off = move_head(d);
            if (d->track_data != nullptr) {
                d->track_dirty = 1;
                put_surface_bit(d, off, (r.write_shift & 0x80) != 0);
            }
        }
        // The top bit has already gone to the surface, so the register may now move on. After the
        // eighth bit it takes the next byte from write_value instead of shifting.
        if (++r.bit_count == 8) {
            r.write_shift = d->write_value;
            r.bit_count = 0;
            if (byte_ready_enabled(d)) {
                raise_byte_ready(d);
            }
        } else {
            r.write_shift = uint8_t(r.write_shift << 1);
        }
        const uint32_t old = r.read_shift;
        // While writing, a 1 enters only after three 0 bits: from 0 the register goes 1, 10, 100,
        // 1000, 10001. It therefore cannot hold 0x3FF, and no old SYNC is left when reading
        // resumes.
        r.read_shift = ((old & 0x1FF) << 1) + ((old & 7) == 0 ? 1 : 0);
    }
    // Written bits are only read back faithfully by the accurate engine.
    d->complicated_image_loaded = 1;
}

void simple_engine(drive_t *d, drive_rotation_t &r)
{
    d->req_ref_cycles = 0;
    // A clock set back (a snapshot's, read before the drive's own state)
    // lets no time pass.
    uint64_t cycles = unit_clock(d) > r.last_clock ? unit_clock(d) - r.last_clock : 0;
    r.last_clock = unit_clock(d);
    uint64_t bits = 0;
    if (d->rpm > 0) {
        // The ref value is the amount cell_accum must gain for one bit. An rpm of 30000 (300 turns
        // a minute) without wobble gives 1,000,000, so zone 0 at 250000 per cycle passes a bit
        // every 4 cycles. A wobble_offset of 32 ticks raises it to 1,000,010, the same proportion
        // as 32 in 3,200,000.
        const int64_t ref = ((int64_t(d->wobble_offset) * 1000000 / 3200000) * 30000
                             + 30000000000LL)
                            / d->rpm;
        const uint32_t rate = bit_rates[r.double_speed ? 1 : 0][r.speed_zone & 3];
        while (cycles > 0 && ref > 0) {
            const uint64_t chunk = std::min<uint64_t>(cycles, 1000);
            // A chunk of 1000 cycles adds at most 307692 * 1000 = 307,692,000, which fits in 32
            // bits.
            r.cell_accum += uint32_t(rate * chunk);
            if (int64_t(r.cell_accum) >= ref) {
                bits += uint64_t(r.cell_accum) / uint64_t(ref);
                // The remainder is kept for the next call, so the bit count does not depend on how
                // often the disk is turned.
                r.cell_accum = uint32_t(uint64_t(r.cell_accum) % uint64_t(ref));
            }
            cycles -= chunk;
        }
    }
    if (d->read_write_mode != 0) {
        simple_read(d, r, bits);
    } else {
        simple_write(d, r, bits);
    }
}

// Accurate engine.

struct Ticker {
    drive_t *d;
    drive_rotation_t &r;
    // Ticks still to run. Each pass of the loops takes a step of s ticks, chosen so that the
    // events it could meet fall on its end.
    int32_t n;
    bool writable = false;  // a P64 stream to write on

    void byte_ready_step(int32_t s)
    {
        if (r.byte_ready_delay != 0) {
            // Runs before the read or write step, so a delay set by that step loses nothing to the
            // ticks that led up to it.
            r.byte_ready_delay -= s;
            if (r.byte_ready_delay <= 0) {
                r.byte_ready_delay = 0;
                raise_byte_ready(d);
            }
        }
    }

    void byte_ready_timing(int32_t s)
    {
        // The place in the drive cycle of the step's last tick. The delay brings it to a multiple
        // of 16: place 6 waits 10 ticks, place 7 has missed that cycle and waits 25.
        const int32_t at = int32_t((uint32_t(r.tick_index) + uint32_t(s) - 1) & 15);
        r.byte_ready_delay = at >= 7 ? 32 - at : 16 - at;
    }

    void cell_reload(bool real)
    {
        r.divider = r.divider_reload;
        r.cell_counter = 0;
        // A xorshift state of 0 would stay 0 for good, so the seed must not be 0.
        uint32_t x = r.random_state;
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        r.random_state = x;
        // The next spurious reversal comes 289-319 ticks after a real one, but 33-399 ticks after
        // another spurious one.
        r.random_reversal = real ? 289 + (x >> 16) % 31 : 33 + (x >> 16) % 367;
    }

    // One bit cell; true when a bit passed into read_shift.
    bool bit_cell()
    {
        // The divider starts at the speed zone, so zone 0 overflows every 16 ticks and zone 3
        // every 13. A bit takes four overflows: 64 or 52 ticks, which is 250000 or 307692 bits per
        // second at 16 MHz.
        r.divider = r.divider_reload;
        const int32_t k = r.cell_counter + 1;
        r.cell_counter = k & 15;
        if ((k & 3) != 2) {
            return false;
        }
        // Bits pass at counts 2, 6, 10 and 14, and only count 2 gives a 1. A reversal restarts the
        // count and so yields a 1; without one the counter wraps and every fourth bit is a 1.
        r.read_shift = ((r.read_shift & 0x1FF) << 1) + (r.cell_counter == 2 ? 1 : 0);
        return true;
    }

    // The read side of a passed bit: the byte assembles, SYNC restarts it.
    void read_bit(int32_t s)
    {
        r.write_shift = uint8_t(r.write_shift << 1);
        if (r.read_shift == 0x3FF) {
            r.bit_count = 0;
        } else if (++r.bit_count == 8) {
            r.bit_count = 0;
            // The finished byte also goes into write_shift, so a switch to writing starts from the
            // byte last read.
            d->read_value = r.write_shift = uint8_t(r.read_shift);
            if (byte_ready_enabled(d)) {
                byte_ready_timing(s);
            }
        }
    }

    void write_bit_done(int32_t s)
    {
        // Call this only after the top bit has been used, because the shift drops it.
        r.write_shift = uint8_t(r.write_shift << 1);
        if (++r.bit_count == 8) {
            r.bit_count = 0;
            r.write_shift = d->write_value;
            if (byte_ready_enabled(d)) {
                byte_ready_timing(s);
            }
        }
    }

    void end_step(int32_t s)
    {
        // The mask keeps the index from going negative, and since 2^31 is a multiple of 16 the
        // place in the cycle survives the wrap.
        r.tick_index = int32_t((uint32_t(r.tick_index) + uint32_t(s)) & 0x7FFFFFFFu);
        n -= s;
    }

    // Bounds common to every variant.
    int32_t common_bound(bool reading) const
    {
        // Takes the distance to the nearest event: divider overflow, filter opening, spurious
        // reversal or byte-ready. A new timed event needs a bound here, or long steps will run
        // past it.
        int32_t s = n;
        if (r.divider < 16) {
            s = std::min(s, 16 - r.divider);
        }
        if (reading && r.filter_count < 40) {
            s = std::min(s, 40 - r.filter_count);
        }
        // A count of 0 sets no bound, because filter_step then wraps it to a huge number instead
        // of firing.
        if (reading && r.random_reversal != 0) {
            s = int32_t(std::min<uint64_t>(uint64_t(s), r.random_reversal));
        }
        if (r.byte_ready_delay > 0) {
            s = std::min(s, r.byte_ready_delay);
        }
        return std::max(s, 1);
    }

    // Spurious and real flux reversals past the filter; true after a reload.
    bool filter_step(int32_t s, bool gcr)
    {
        if (gcr || r.filter_count < 40) {
            r.filter_count = std::min(r.filter_count + s, kFilterCap);
        }
        // Two reversals less than 40 ticks apart bring flux_level back to flux_level_seen, so
        // neither gets through. While nothing gets through, the spurious countdown runs.
        if (r.filter_count < 40 || r.flux_level == r.flux_level_seen) {
            r.random_reversal -= uint32_t(s);
            if (r.random_reversal == 0) {
                cell_reload(false);
                return true;
            }
            return false;
        }
        r.flux_level_seen = r.flux_level;
        cell_reload(true);
        return true;
    }

    void gcr(bool reading, int64_t revolution)
    {
        // Each tick adds g to cell_accum, and a track bit passes when the sum reaches the
        // revolution. With 6250 bytes g is 50000, so 3,200,000 / 50000 = 64 ticks per bit. The 1
        // for an empty track avoids a division by zero.
        const uint64_t g = d->track_size ? uint64_t(d->track_size) * 8 : 1;
        while (n > 0) {
            int32_t s = 1;
            const int64_t room = revolution - int64_t(r.cell_accum);
            // A step longer than one tick is cut to room / g, so it can reach the next track bit
            // but not run beyond it.
            if (room > 0 && uint64_t(room) >= 2 * g) {
                s = int32_t(std::min<uint64_t>(uint64_t(common_bound(reading)),
                                               uint64_t(room) / g));
            }
            byte_ready_step(s);
            if (reading) {
                gcr_read_step(s, g, revolution);
            } else {
                gcr_write_step(s, g, revolution);
            }
            end_step(s);
        }
    }

    void gcr_read_step(int32_t s, uint64_t g, int64_t revolution)
    {
        // The filter comes first and the head moves last, so a reversal found in this step reaches
        // the filter in the next one.
        filter_step(s, true);
        r.divider += s;
        if (r.divider >= 16 && bit_cell()) {
            // Must be taken before read_bit shifts the register.
            r.write_flux = r.write_shift & 0x80;
            read_bit(s);
        }
        uint64_t accum = uint64_t(r.cell_accum) + g * uint64_t(s);
        if (int64_t(accum) >= revolution) {
            accum -= uint64_t(revolution);
            if (d->gcr_image_loaded) {
                const uint32_t off = move_head(d);
                if (d->track_data != nullptr && surface_bit(d, off)) {
                    r.flux_level ^= 1;
                    // One tick short of the filter's 40, so a track bit gets through on the very
                    // next tick. Pulses from a P64 stream start at 0 and wait the full time.
                    r.filter_count = 39;
                }
            }
        }
        r.cell_accum = uint32_t(accum);
    }

    void gcr_write_step(int32_t s, uint64_t g, int64_t revolution)
    {
        uint64_t accum = uint64_t(r.cell_accum) + g * uint64_t(s);
        if (int64_t(accum) >= revolution) {
            accum -= uint64_t(revolution);
        }
        r.cell_accum = uint32_t(accum);
        r.divider += s;
        // While writing, the head moves once per bit cell, not when cell_accum passes a
        // revolution: the speed zone sets how densely the bits are laid.
        if (r.divider >= 16 && bit_cell()) {
            if (d->gcr_image_loaded) {
                const uint32_t off = move_head(d);
                if (d->track_data != nullptr) {
                    d->track_dirty = 1;
                    put_surface_bit(d, off, (r.write_shift & 0x80) != 0);
                }
            }
            // Puts the head two ticks into a track bit, so reading after a write is timed from the
            // last cell written.
            r.cell_accum = uint32_t(2 * g);
            write_bit_done(s);
        }
    }

    // P64: the stream under the head and its cursor.

    p64_pulse_stream_t *stream() const
    {
        if (d->p64 == nullptr || d->current_half_track < 0
            || d->current_half_track >= P64_HALF_TRACK_SLOTS) {
            return nullptr;
        }
        return &d->p64->pulse_streams[d->side & 1][d->current_half_track];
    }

    static void resync(p64_pulse_stream_t *ps, uint32_t pos)
    {
        // The cursor is the first pulse after pos, or -1 when none is left in this revolution.
        // With pulses at 100, 200 and 300 and pos 200 it is 300, since a pulse at pos itself
        // counts as passed. The walk relies on the list being sorted by position.
        if (ps->first < 0 || ps->pulses[ps->last].position <= pos) {
            ps->current = -1;
            return;
        }
        int32_t c = ps->current >= 0 ? ps->current : ps->first;
        while (ps->pulses[c].previous >= 0 && ps->pulses[ps->pulses[c].previous].position > pos) {
            c = ps->pulses[c].previous;
        }
        while (c >= 0 && ps->pulses[c].position <= pos) {
            c = ps->pulses[c].next;
        }
        ps->current = c;
    }

    uint32_t distance(const p64_pulse_stream_t *ps) const
    {
        // With no pulse ahead the end of the revolution is the target, so a step neither jumps a
        // pulse nor crosses the wrap.
        const uint32_t at = ps->current >= 0 ? ps->pulses[ps->current].position : kRevolution;
        return at - r.pulse_position;
    }

    void advance_position(p64_pulse_stream_t *ps, int32_t s)
    {
        r.pulse_position += uint32_t(s);
        if (r.pulse_position >= kRevolution) {
            r.pulse_position -= kRevolution;
            int32_t c = ps->first;
            // Unlike resync, this keeps a pulse exactly at the new position, because at_pulse has
            // yet to see it.
            while (c >= 0 && ps->pulses[c].position < r.pulse_position) {
                c = ps->pulses[c].next;
            }
            ps->current = c;
        }
    }

    bool at_pulse(const p64_pulse_stream_t *ps) const
    {
        return ps->current >= 0 && ps->pulses[ps->current].position == r.pulse_position;
    }

    void p64(bool reading)
    {
        p64_pulse_stream_t *ps = stream();
        // Takes the place of a missing stream, so the circuit still runs and gives spurious bits,
        // while writable keeps writes from landing on it.
        p64_pulse_stream_t empty;
        p64_pulse_stream_init(&empty);
        writable = ps != nullptr;
        if (ps == nullptr) {
            ps = &empty;
        }
        resync(ps, r.pulse_position);
        while (n > 0) {
            int32_t s = 1;
            const uint32_t dist = distance(ps);
            if (dist >= 2) {
                s = int32_t(std::min<uint64_t>(uint64_t(common_bound(reading)), dist));
            }
            byte_ready_step(s);
            if (reading) {
                p64_read_step(ps, s);
            } else {
                p64_write_step(ps, s);
            }
            end_step(s);
        }
    }

    void p64_read_step(p64_pulse_stream_t *ps, int32_t s)
    {
        // A reload leaves the divider at its start value for this step, whereas gcr_read_step adds
        // s after it.
        if (!filter_step(s, false)) {
            r.divider += s;
            if (r.divider >= 16 && bit_cell()) {
                read_bit(s);
            }
        }
        advance_position(ps, s);
        if (at_pulse(ps)) {
            const uint32_t strength = ps->pulses[ps->current].strength;
            bool reversal = strength == kFullPulse;
            if (!reversal) {
                r.weak_state = ((r.cell_accum ^ r.weak_state) << 17) | (r.weak_state >> 15);
                // A weak pulse counts only by chance: the test holds for as many of the 2^32
                // states as its strength says, so 0x40000000 passes for a quarter of them.
                reversal = r.weak_state + 0x80000000u < strength;
            }
            if (reversal) {
                r.flux_level ^= 1;
                r.filter_count = 0;
            }
            ps->current = ps->pulses[ps->current].next;
        }
    }

    void p64_write_step(p64_pulse_stream_t *ps, int32_t s)
    {
        bool w = false;
        r.divider += s;
        if (r.divider >= 16 && bit_cell()) {
            // The bit is saved before write_bit_done shifts it out, and is laid down only after
            // the head has moved.
            w = (r.write_shift & 0x80) != 0;
            write_bit_done(s);
        }
        advance_position(ps, s);
        if (!writable) {
            return;
        }
        if (w) {
            int32_t at = ps->current;
            if (!at_pulse(ps) || ps->pulses[at].strength != kFullPulse) {
                at = p64_pulse_stream_set_pulse(ps, r.pulse_position, kFullPulse);
                d->p64_dirty = 1;
            }
            // Moves the cursor past the new pulse, or the next step would measure its distance
            // from a pulse already dealt with.
            ps->current = ps->pulses[at].next;
        } else if (at_pulse(ps)) {
            // Writing a 0 also erases: steps stop at each pulse, so old flux passing under the
            // head is removed.
            p64_pulse_stream_free_pulse(ps, ps->current);
            d->p64_dirty = 1;
        }
    }
};

void accurate_engine(drive_t *d, drive_rotation_t &r)
{
    const uint64_t q = r.double_speed ? 400000 : 200000;
    uint64_t elapsed = unit_clock(d) > r.last_clock ? unit_clock(d) - r.last_clock : 0;
    r.last_clock = unit_clock(d);
    if (elapsed > 2 * q) {
        // Never more than two revolutions' worth per call.
        elapsed = q + (elapsed - q - 1) % q + 1;
    }
    const uint32_t sub = d->req_ref_cycles & 15;
    d->req_ref_cycles = 0;
    const uint64_t ticks = elapsed * (r.double_speed ? 8 : 16) + sub;
    if (ticks == 0) {
        return;
    }
    if (r.ticks_ahead > ticks || ticks - r.ticks_ahead == 0) {
        r.ticks_ahead -= ticks;
        return;
    }
    Ticker t{d, r, int32_t(ticks - r.ticks_ahead)};
    // These ticks lie beyond last_clock, so the next call must take them off. With 10 cycles at 1
    // MHz, sub 5 and 3 ticks ahead, 165 - 3 = 162 run now and 5 are carried.
    r.ticks_ahead = sub;
    const bool reading = d->read_write_mode != 0;
    // A P64 revolution is a fixed 3,200,000 positions at one tick each, so neither the rpm value
    // nor the wobble changes its speed.
    if (d->p64_image_loaded) {
        t.p64(reading);
        return;
    }
    // Ticks per revolution; a slow spindle is kept within the 32-bit position.
    int64_t revolution = 96000000000LL / d->rpm + d->wobble_offset;
    // An rpm of 30000 gives 3,200,000. The upper limit leaves cell_accum headroom in 32 bits, the
    // lower one keeps a large negative wobble from making the revolution 0 or less.
    revolution = std::clamp<int64_t>(revolution, 1, 0xF0000000LL);
    t.gcr(reading, revolution);
}

}  // namespace

unsigned int drive_rotation_bit_rate(int double_speed, unsigned int zone)
{
    return bit_rates[double_speed ? 1 : 0][zone & 3];
}

void drive_rotation_init(int freq, unsigned int dnr)
{
    // Leaves the shift registers, bit count, weak_state, speed zone and last_clock alone; all of
    // these but the zone are set by drive_rotation_reset.
    drive_rotation_t &r = rotation[dnr & 3];
    r.double_speed = freq;
    r.cell_accum = 0;
    r.divider = 0;
    r.cell_counter = 0;
    r.random_reversal = 0;
    r.filter_count = 0;
    r.flux_level = 0;
    r.flux_level_seen = 0;
    r.write_flux = 0;
    r.byte_ready_delay = 0;
    r.tick_index = 0;
    r.ticks_ahead = 0;
    r.pulse_position = 0;
    r.random_state = 0x1234ABCD;
}

void drive_rotation_reset(drive_t *dptr)
{
    drive_rotation_t &r = rot_of(dptr);
    r.read_shift = 0;
    r.write_shift = 0;
    r.bit_count = 0;
    r.cell_accum = 0;
    r.weak_state = 0;
    r.random_state = 0x1234ABCD;
    // Starts from the present clock, so time before the reset turns nothing. Speed zone,
    // divider_reload and double_speed are kept.
    r.last_clock = unit_clock(dptr);
    r.divider = 0;
    r.cell_counter = 0;
    r.random_reversal = 0;
    r.filter_count = 0;
    r.flux_level = 0;
    r.flux_level_seen = 0;
    r.write_flux = 0;
    r.byte_ready_delay = 0;
    r.tick_index = 0;
    r.ticks_ahead = 0;
    r.pulse_position = 0;
    dptr->req_ref_cycles = 0;
}

void drive_rotation_set_speed_zone(unsigned int zone, unsigned int dnr)
{
    drive_rotation_t &r = rotation[dnr & 3];
    // The engines apply the current zone to all time since last_clock, so turn the disk up to now
    // before changing it.
    r.speed_zone = int32_t(zone);
    r.divider_reload = int32_t(zone & 3);
}

unsigned int drive_rotation_speed_zone(unsigned int dnr)
{
    return unsigned(rotation[dnr & 3].speed_zone) & 3;
}

void drive_rotation_begin_mode(drive_t *dptr)
{
    drive_rotation_t &r = rot_of(dptr);
    // While the motor bit is clear, drive_rotation_advance leaves last_clock behind. Without this
    // line the whole pause would be run as rotation.
    r.last_clock = unit_clock(dptr);
    r.tick_index = 0;
}

void drive_rotation_advance(drive_t *dptr)
{
    drive_rotation_t &r = rot_of(dptr);
    if ((dptr->byte_ready_active & 0x04) == 0) {
        dptr->req_ref_cycles = 0;
        return;
    }
    // Comes before the engines, which both read wobble_offset.
    wobble(dptr);
    if (dptr->rpm <= 0) {
        // A stopped spindle: time passes, no bit does.
        r.last_clock = unit_clock(dptr);
        r.ticks_ahead = 0;
        dptr->req_ref_cycles = 0;
        return;
    }
    if (dptr->complicated_image_loaded == 0) {
        simple_engine(dptr, r);
    } else {
        accurate_engine(dptr, r);
    }
}

void drive_rotation_read_byte(drive_t *dptr)
{
    const uint64_t now = unit_clock(dptr);
    if (dptr->attach_clk != 0) {
        // At 1,799,999 cycles the port still reads 0. The call that finds the time over only
        // clears attach_clk; the disk turns again from the next read.
        if (now - dptr->attach_clk > 1799999) {
            dptr->attach_clk = 0;
        } else {
            dptr->read_value = 0;
        }
    } else if (dptr->attach_detach_clk != 0) {
        if (now - dptr->attach_detach_clk > 1199999) {
            dptr->attach_detach_clk = 0;
        } else {
            dptr->read_value = 0;
        }
    } else {
        drive_rotation_advance(dptr);
    }
    // The settling branches never reach drive_rotation_advance, so the extra ticks are dropped
    // here for them.
    dptr->req_ref_cycles = 0;
}

uint8_t drive_rotation_sync_bit(drive_t *dptr)
{
    if (dptr->read_write_mode == 0 || dptr->attach_clk != 0) {
        return 0x80;
    }
    // Looks at the record as it stands and does not turn the disk, so the caller advances it
    // first.
    return rot_of(dptr).read_shift == 0x3FF ? 0 : 0x80;
}

void drive_rotation_save_state(int speed_zones[4])
{
    for (unsigned int i = 0; i < 4; ++i) {
        speed_zones[i] = rotation[i].speed_zone;
        drive_unit_context_t *unit = drive_unit_context[i];
        if (unit != nullptr && unit->drives[0] != nullptr) {
            unit->drives[0]->snap_rotation = rotation[i];
        }
    }
}

void drive_rotation_load_state(const int speed_zones[4])
{
    for (unsigned int i = 0; i < 4; ++i) {
        rotation[i].speed_zone = speed_zones[i];
        drive_unit_context_t *unit = drive_unit_context[i];
        if (unit != nullptr && unit->drives[0] != nullptr) {
            // Replaces the whole record, including the zone just set, so the array's zone lasts
            // only for units without a mechanism 0. The snap_rotation copies must be filled in
            // before this call.
            rotation[i] = unit->drives[0]->snap_rotation;
        }
    }
}

drive_rotation_t *drive_rotation_get(unsigned int dnr)
{
    // This is the live record, not a copy: writing through it changes the running drive.
    return &rotation[dnr & 3];
}
