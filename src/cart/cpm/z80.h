// The Z80 of the CP/M cartridge: it runs on the machine's main clock, alarm
// context and interrupt status while it owns the bus.
#pragma once

#include <cstdint>

struct interrupt_status_s;
struct alarm_context_s;

// Runs Z80 instructions until the bus goes back to the 6510.
void z80_mainloop(struct interrupt_status_s *cpu_int_status, struct alarm_context_s *cpu_alarm_context);
// Runs `count` Z80 passes (an instruction, an accepted interrupt or a HALT
// wait each) while the Z80 owns the bus; for tests of the interpreter.
void z80_run_passes(struct interrupt_status_s *cpu_int_status, struct alarm_context_s *cpu_alarm_context,
                    int count);

// The bus the Z80 reads and writes, at machine addresses; the machine's DMA
// accessors unless a test puts its own in place (nullptr: back to those).
typedef struct z80_bus_s {
    uint8_t (*read)(uint16_t addr);
    void (*store)(uint16_t addr, uint8_t value);
} z80_bus_t;
void z80_set_bus(const z80_bus_t *bus);

// PC 0, interrupts off, mode 0, not halted; the other registers stay.
void z80_reset(void);
// Adds T-states to the main clock, two a cycle; returns the new clock.
uint64_t z80_clock_advance(uint64_t clk, int t_states);
// The T-state not yet a main-clock cycle (0 or 1).
int z80_remainder(void);

// The interrupt and bookkeeping state the snapshot carries besides the
// registers of z80_regs_t.
typedef struct z80_snapshot_state_s {
    uint8_t iff1, iff2, im;
    uint8_t halt;
    uint8_t stage1[2];
    uint8_t stage2[2];
    uint32_t last_opcode_info;
    uint32_t instruction_address;
    uint8_t remainder;  // the odd T-state not yet a main-clock cycle
} z80_snapshot_state_t;

void z80_get_snapshot_state(z80_snapshot_state_t *state);
// Puts the state and z80_regs_t into the working state.
void z80_set_snapshot_state(const z80_snapshot_state_t *state);
