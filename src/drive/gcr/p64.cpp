// P64 pulse streams: memory streams, pulse lists and the GCR conversions.
#include "drive/gcr/p64.h"

#include <cstring>

#include "framework/core/lib.h"

// Memory stream.

void p64_memory_stream_init(p64_memory_stream_t *s)
{
    s->data = nullptr;
    s->capacity = 0;
    s->size = 0;
    s->position = 0;
}

// Ends in the initialised state, so the stream can be written again or destroyed twice.
void p64_memory_stream_destroy(p64_memory_stream_t *s)
{
    lib_free(s->data);
    p64_memory_stream_init(s);
}

void p64_memory_stream_clear(p64_memory_stream_t *s)
{
    p64_memory_stream_destroy(s);
}

// Moves only to a byte that exists. A position at or past the end is ignored, so the returned
// position tells whether the seek took place.
uint32_t p64_memory_stream_seek(p64_memory_stream_t *s, uint32_t position)
{
    if (position < s->size) {
        s->position = position;
    }
    return s->position;
}

// Writes all of count or nothing. Writing before the end overwrites in place, and the size grows
// only when the position passes it.
uint32_t p64_memory_stream_write(p64_memory_stream_t *s, const void *data, uint32_t count)
{
    if (count == 0) {
        return 0;
    }
    // Summed in 64 bits, so that a position and count near the 32-bit limit cannot wrap past the
    // check below.
    uint64_t end = (uint64_t)s->position + count;
    if (end > 0x7FFFFFFFu) {
        return 0;  // a stream stays below 2 GiB
    }
    if (end >= s->capacity) {
        uint64_t capacity = s->capacity < 16 ? 16 : s->capacity;
        // Doubles until the capacity is strictly above the end: 16 bytes into an empty stream
        // allocate 32. With the end capped below 2 GiB, the result is at most 0x80000000 and still
        // fits 32 bits.
        while (capacity <= end) {
            capacity *= 2;
        }
        s->data = static_cast<uint8_t *>(lib_realloc(s->data, (size_t)capacity));
        s->capacity = (uint32_t)capacity;
    }
    std::memcpy(s->data + s->position, data, count);
    s->position += count;
    if (s->position > s->size) {
        s->size = s->position;
    }
    return count;
}

uint32_t p64_memory_stream_write_u16(p64_memory_stream_t *s, uint16_t value)
{
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    return p64_memory_stream_write(s, b, 2) == 2 ? 1 : 0;
}

// Low half first, and each half low byte first, so the order is little-endian on any host and
// matches p64_memory_stream_read_u32.
uint32_t p64_memory_stream_write_u32(p64_memory_stream_t *s, uint32_t value)
{
    return p64_memory_stream_write_u16(s, (uint16_t)value)
           && p64_memory_stream_write_u16(s, (uint16_t)(value >> 16));
}

// On a short stream it returns 0 and leaves *value alone, but the bytes read so far stay consumed.
uint32_t p64_memory_stream_read_u32(p64_memory_stream_t *s, uint32_t *value)
{
    uint32_t v = 0;
    for (unsigned int i = 0; i < 4; i++) {
        if (s->position >= s->size) {
            return 0;
        }
        v |= (uint32_t)s->data[s->position++] << (8 * i);
    }
    *value = v;
    return 1;
}

// Copies at most what is left in src and returns the number copied. The source position advances
// only by what the destination took.
uint32_t p64_memory_stream_copy(p64_memory_stream_t *dst, p64_memory_stream_t *src,
                                uint32_t count)
{
    if (count == 0 || src->position >= src->size) {
        return 0;
    }
    uint32_t left = src->size - src->position;
    if (count > left) {
        count = left;
    }
    uint32_t done = p64_memory_stream_write(dst, src->data + src->position, count);
    src->position += done;
    return done;
}

// Pulse stream.

void p64_pulse_stream_init(p64_pulse_stream_t *ps)
{
    ps->pulses = nullptr;
    ps->capacity = 0;
    ps->used = 0;
    ps->first = -1;
    ps->last = -1;
    ps->free_list = -1;
    ps->current = -1;
}

void p64_pulse_stream_clear(p64_pulse_stream_t *ps)
{
    lib_free(ps->pulses);
    p64_pulse_stream_init(ps);
}

// Returns an unlinked pulse, which the caller must link into the list. Growing may move the array,
// so references to pulses taken before this call are invalid afterwards, while indices stay good.
int32_t p64_pulse_stream_alloc_pulse(p64_pulse_stream_t *ps)
{
    int32_t index;
    if (ps->free_list >= 0) {
        index = ps->free_list;
        // Freed slots are chained through their next field alone.
        ps->free_list = ps->pulses[index].next;
    } else {
        if (ps->used >= ps->capacity) {
            uint32_t capacity = ps->capacity < 16 ? 16 : ps->capacity;
            while (capacity <= ps->used) {
                capacity *= 2;
            }
            ps->pulses = static_cast<p64_pulse_t *>(
                lib_realloc(ps->pulses, (size_t)capacity * sizeof(p64_pulse_t)));
            ps->capacity = capacity;
        }
        index = (int32_t)ps->used++;
    }
    p64_pulse_t &p = ps->pulses[index];
    p.previous = -1;
    p.next = -1;
    p.position = 0;
    p.strength = 0;
    return index;
}

// The index must be a pulse that is in the list. The cursor moves to the following pulse, so it
// never rests on a recycled slot, and becomes -1 when the last pulse goes.
void p64_pulse_stream_free_pulse(p64_pulse_stream_t *ps, int32_t index)
{
    p64_pulse_t &p = ps->pulses[index];
    if (ps->current == index) {
        ps->current = p.next;
    }
    if (p.previous >= 0) {
        ps->pulses[p.previous].next = p.next;
    } else {
        ps->first = p.next;
    }
    if (p.next >= 0) {
        ps->pulses[p.next].previous = p.previous;
    } else {
        ps->last = p.previous;
    }
    p.previous = -1;
    p.next = ps->free_list;
    ps->free_list = index;
}

// Keeps the list sorted by position with no position twice. A pulse at a taken position only
// changes the strength there. The cursor ends on the pulse that was set.
int32_t p64_pulse_stream_set_pulse(p64_pulse_stream_t *ps, uint32_t position, uint32_t strength)
{
    position %= P64_PULSE_SAMPLES_PER_ROTATION;
    // Appending past the last pulse needs no search, so filling a stream in ascending order costs
    // constant time per pulse.
    if (ps->last < 0 || ps->pulses[ps->last].position < position) {
        int32_t index = p64_pulse_stream_alloc_pulse(ps);
        p64_pulse_t &p = ps->pulses[index];
        p.previous = ps->last;
        if (ps->last >= 0) {
            ps->pulses[ps->last].next = index;
        } else {
            ps->first = index;
        }
        ps->last = index;
        p.position = position;
        p.strength = strength;
        ps->current = index;
        return index;
    }
    int32_t at = ps->first;
    int32_t cur = ps->current;
    // The cursor is a valid start only if nothing before it could be the place: it is the first
    // pulse, or its predecessor lies below the position. Otherwise the search starts at the head.
    if (cur >= 0
        && (cur == ps->first
            || (ps->pulses[cur].previous >= 0
                && ps->pulses[ps->pulses[cur].previous].position < position))) {
        at = cur;
    }
    while (ps->pulses[at].position < position) {
        at = ps->pulses[at].next;  // the last pulse lies at or after the position
    }
    if (ps->pulses[at].position == position) {
        ps->pulses[at].strength = strength;
        ps->current = at;
        return at;
    }
    int32_t index = p64_pulse_stream_alloc_pulse(ps);
    p64_pulse_t &p = ps->pulses[index];
    p.position = position;
    p.strength = strength;
    p.next = at;
    p.previous = ps->pulses[at].previous;
    if (p.previous >= 0) {
        ps->pulses[p.previous].next = index;
    } else {
        ps->first = index;
    }
    ps->pulses[at].previous = index;
    ps->current = index;
    return index;
}

// Places a pulse in the middle of the cell of each 1 bit, spreading the cells evenly over the
// rotation. The bits are read from the highest bit of each byte down.
void p64_pulse_stream_convert_from_gcr(p64_pulse_stream_t *ps, const uint8_t *bits,
                                       uint32_t bit_count)
{
    p64_pulse_stream_clear(ps);
    if (bit_count == 0) {
        return;
    }
    const uint32_t half = P64_PULSE_SAMPLES_PER_ROTATION / 2;
    uint32_t position = half / bit_count;
    // The remainders carry the fraction of a position, so no error builds up. With 60000 bits the
    // step is 53 remainder 20000: bit 0 lies at 26 remainder 40000, and bit 1 at 79 plus the
    // carry, which is 80.
    uint32_t remainder = half % bit_count;
    const uint32_t step = P64_PULSE_SAMPLES_PER_ROTATION / bit_count;
    const uint32_t step_remainder = P64_PULSE_SAMPLES_PER_ROTATION % bit_count;
    for (uint32_t i = 0; i < bit_count; i++) {
        if ((bits[i >> 3] >> (7 - (i & 7))) & 1u) {
            p64_pulse_stream_set_pulse(ps, position, 0xFFFFFFFFu);
        }
        position += step;
        remainder += step_remainder;
        if (remainder >= bit_count) {
            remainder -= bit_count;
            position++;
        }
    }
}

// The read circuit of the 1541 at 16 MHz: a flux change resets the bit-cell
// counter 40 ticks (2.5 us) after the pulse that precedes the interval; every
// 16 - zone ticks the counter steps, and every fourth step yields a bit (1
// right after a change, 0 otherwise).
uint32_t p64_pulse_stream_convert_to_gcr(const p64_pulse_stream_t *ps, uint8_t *bits,
                                         uint32_t bit_count, uint32_t speed_zone)
{
    // Returns the number of bits produced, which can be below bit_count because conversion stops
    // at the last counted pulse. The buffer is zeroed first, so only 1 bits need storing.
    if (bit_count == 0) {
        return 0;
    }
    std::memset(bits, 0, (bit_count + 7) / 8);
    const uint32_t zone = speed_zone & 3;
    uint32_t d = zone, k = 0, e = 0, s = 0, f = 0, i = 0;
    for (int32_t at = ps->first; at >= 0 && i < bit_count; at = ps->pulses[at].next) {
        const p64_pulse_t &p = ps->pulses[at];
        // Only pulses with the top strength bit set count as flux changes.
        if (!(p.strength & 0x80000000u)) {
            continue;
        }
        // Each pulse flips e, and s takes the level over only after 40 ticks. Two pulses closer
        // than that flip e back before s has followed, so the pair causes no reset.
        e ^= 1;
        uint32_t interval = p.position - f;
        // A first pulse at position 0 would give an empty interval, so at least one tick is run.
        if (interval < 1 || p.position < f) {
            interval = 1;
        }
        for (uint32_t t = 0; t < interval && i < bit_count; t++) {
            if (t == 40) {
                if (s != e) {
                    d = zone;
                    k = 0;
                }
                s = e;
            }
            if (d == 16) {
                k = (k + 1) & 15;
                d = zone;
                // In zone 3 a step takes 13 ticks. After a reset at tick 40, k reaches 2 at tick
                // 66 and gives a 1, then 6, 10 and 14 give zeros at 118, 170 and 222. Without
                // another reset k wraps to 2 at tick 274 and gives a 1 again.
                if ((k & 3) == 2) {
                    if (k == 2) {
                        bits[i >> 3] |= (uint8_t)(0x80 >> (i & 7));
                    }
                    i++;
                }
            }
            d++;
        }
        f = p.position;
    }
    return i;
}

// P64 image.

void p64_image_init(p64_image_t *image)
{
    for (auto &side : image->pulse_streams) {
        for (auto &ps : side) {
            p64_pulse_stream_init(&ps);
        }
    }
    image->write_protected = 0;
    image->sides = 1;
}

// Zeroing leaves the list links at index 0, not at -1, which marks an empty list. The image needs
// p64_image_init, or a full overwrite, before its streams are used again.
void p64_image_destroy(p64_image_t *image)
{
    for (auto &side : image->pulse_streams) {
        for (auto &ps : side) {
            lib_free(ps.pulses);
        }
    }
    std::memset(image, 0, sizeof(*image));
}
