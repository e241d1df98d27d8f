// Intel 8255A Programmable Peripheral Interface core, mode 0 only.
//
// A passive record without clock, alarms or snapshot module of its own: the
// owner embeds an i8255a_state_t, sets all six slots and saves the state
// inside its own module. The port argument of the slots is the register
// address of the access (0-2), 3 for the updates of a control word write, and
// the address plus 4 for peeks and the dump, which must not have side effects.
#pragma once

#include <cstdint>

struct snapshot_module_s;

typedef struct i8255a_state_s {
    uint8_t ppi_control;  // bit 0 PC lower in, 1 PB in, 2 group B mode, 3 PC upper in, 4 PA in, 5-6 group A mode, 7 mode set
    uint8_t latch_a;
    uint8_t latch_b;
    uint8_t latch_c;
    void (*set_pa)(struct i8255a_state_s *, uint8_t value, int port);
    void (*set_pb)(struct i8255a_state_s *, uint8_t value, int port);
    void (*set_pc)(struct i8255a_state_s *, uint8_t value, int port);
    uint8_t (*get_pa)(struct i8255a_state_s *, int port);
    uint8_t (*get_pb)(struct i8255a_state_s *, int port);
    uint8_t (*get_pc)(struct i8255a_state_s *, int port);
    void *owner;
} i8255a_state_t;

void i8255a_reset(i8255a_state_t *state);
// Only the low two address bits count.
void i8255a_store(i8255a_state_t *state, uint16_t addr, uint8_t byte);
uint8_t i8255a_read(i8255a_state_t *state, uint16_t addr);
uint8_t i8255a_peek(i8255a_state_t *state, uint16_t addr);
int i8255a_dump(i8255a_state_t *state);
int i8255a_snapshot_write_data(i8255a_state_t *state, struct snapshot_module_s *m);
int i8255a_snapshot_read_data(i8255a_state_t *state, struct snapshot_module_s *m);
