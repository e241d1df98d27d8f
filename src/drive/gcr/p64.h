// P64 pulse streams and the P64 file format. A disk is held as flux pulses:
// for each half track of each side, the pulses of one revolution at positions
// 0..3199999 (16 MHz at 300 rpm) with a strength (0xFFFFFFFF is a full pulse).
// Pulses live in one slot array per half track with integer links; freed
// slots are recycled through a free list, and a cursor lets the rotation
// engine and p64_pulse_stream_set_pulse continue from the last pulse.
#pragma once

#include <cstdint>

#define P64_PULSE_SAMPLES_PER_ROTATION 3200000u
#define P64_FIRST_HALF_TRACK 2
#define P64_LAST_HALF_TRACK 85
#define P64_HALF_TRACK_SLOTS 87
// A file may ask for no more pulses per half track than a rotation has positions.
#define P64_MAX_PULSES P64_PULSE_SAMPLES_PER_ROTATION

// A growable byte buffer through which P64 files and snapshots are read and written.
typedef struct p64_memory_stream_s {
    uint8_t *data;
    uint32_t capacity;
    uint32_t size;
    uint32_t position;
} p64_memory_stream_t;

typedef struct p64_pulse_s {
    int32_t previous;
    int32_t next;
    uint32_t position;
    uint32_t strength;
} p64_pulse_t;

typedef struct p64_pulse_stream_s {
    p64_pulse_t *pulses;
    uint32_t capacity;
    uint32_t used;
    int32_t first;
    int32_t last;
    int32_t free_list;
    int32_t current;
} p64_pulse_stream_t;

typedef struct p64_image_s {
    p64_pulse_stream_t pulse_streams[2][P64_HALF_TRACK_SLOTS];
    uint32_t write_protected;
    uint32_t sides;
} p64_image_t;

void p64_memory_stream_init(p64_memory_stream_t *s);
void p64_memory_stream_destroy(p64_memory_stream_t *s);
void p64_memory_stream_clear(p64_memory_stream_t *s);
uint32_t p64_memory_stream_seek(p64_memory_stream_t *s, uint32_t position);
uint32_t p64_memory_stream_write(p64_memory_stream_t *s, const void *data, uint32_t count);
uint32_t p64_memory_stream_write_u16(p64_memory_stream_t *s, uint16_t value);
uint32_t p64_memory_stream_write_u32(p64_memory_stream_t *s, uint32_t value);
uint32_t p64_memory_stream_read_u32(p64_memory_stream_t *s, uint32_t *value);
uint32_t p64_memory_stream_copy(p64_memory_stream_t *dst, p64_memory_stream_t *src,
                                uint32_t count);

void p64_pulse_stream_init(p64_pulse_stream_t *ps);
void p64_pulse_stream_clear(p64_pulse_stream_t *ps);
int32_t p64_pulse_stream_alloc_pulse(p64_pulse_stream_t *ps);
void p64_pulse_stream_free_pulse(p64_pulse_stream_t *ps, int32_t index);
int32_t p64_pulse_stream_set_pulse(p64_pulse_stream_t *ps, uint32_t position, uint32_t strength);
void p64_pulse_stream_convert_from_gcr(p64_pulse_stream_t *ps, const uint8_t *bits,
                                       uint32_t bit_count);
uint32_t p64_pulse_stream_convert_to_gcr(const p64_pulse_stream_t *ps, uint8_t *bits,
                                         uint32_t bit_count, uint32_t speed_zone);

void p64_image_init(p64_image_t *image);
void p64_image_destroy(p64_image_t *image);

// 1 on success, 0 when a step failed; neither logs.
int p64_image_write_to_stream(const p64_image_t *image, p64_memory_stream_t *stream);
int p64_image_read_from_stream(p64_image_t *image, p64_memory_stream_t *stream);
