// Motorola 6821 Peripheral Interface Adapter core.
//
// A passive record: no clock, alarms, interrupt output or log. The owner
// embeds a mc6821_state_t, sets the slots it needs (all optional), raises the
// CA1/CA2/CB1/CB2 flags with mc6821_set_signal and reads the control registers
// to learn about interrupts; edge polarity and interrupt enables are its
// business. The state goes into the owner's own snapshot module.
#pragma once

#include <cstdint>

struct snapshot_module_s;

#define MC6821_PORT_A 0
#define MC6821_PORT_B 1
#define MC6821_CTRL_REG 1

#define MC6821_SIG_CA1 0
#define MC6821_SIG_CA2 1
#define MC6821_SIG_CB1 2
#define MC6821_SIG_CB2 3

typedef struct mc6821_state_s {
    uint8_t ctrl_a;   // bit 7 CA1 flag, bit 6 CA2 flag, bits 3-5 CA2 mode, bit 2 ORA/DDRA
    uint8_t data_a;
    uint8_t ddr_a;
    uint8_t ctrl_b;
    uint8_t data_b;
    uint8_t ddr_b;
    int32_t ca2_state;
    int32_t ca2_read_strobe;
    int32_t cb2_state;
    int32_t cb2_write_strobe;
    void (*store_pa)(struct mc6821_state_s *);
    void (*store_pb)(struct mc6821_state_s *);
    void (*set_ca2)(struct mc6821_state_s *);
    void (*set_cb2)(struct mc6821_state_s *);
    uint8_t (*read_pa)(struct mc6821_state_s *);
    uint8_t (*read_pb)(struct mc6821_state_s *);
    void *owner;
} mc6821_state_t;

void mc6821_reset(mc6821_state_t *state);
// reg MC6821_CTRL_REG is the control register; any other value the output
// register or DDR, as bit 2 of the control register selects.
void mc6821_store(mc6821_state_t *state, int port, int reg, uint8_t byte);
uint8_t mc6821_read(mc6821_state_t *state, int port, int reg);
uint8_t mc6821_peek(mc6821_state_t *state, int port, int reg);
void mc6821_set_signal(mc6821_state_t *state, int line);
int mc6821_dump(mc6821_state_t *state);
// Ten bytes inside the owner's open module.
int mc6821_snapshot_write_data(mc6821_state_t *state, struct snapshot_module_s *m);
int mc6821_snapshot_read_data(mc6821_state_t *state, struct snapshot_module_s *m);
