// The 64's two CIAs: CIA1 (keyboard, control ports, IRQ) and CIA2 (serial bus,
// VIC-II bank, user port, NMI), wired to the CIA core.
#pragma once

#include <cstdint>

#include "chips/io/cia.h"

extern cia_context_t *cia1;
extern cia_context_t *cia2;

// Life cycle (the machine layer resets, snapshots and shuts the cores down).
void cia1_setup_context(void);
void cia2_setup_context(void);
void cia1_init(cia_context_t *cia_context);
void cia2_init(cia_context_t *cia_context);
void cia1_set_timing(cia_context_t *cia_context, int cycles_per_sec, int power_freq);
void cia2_set_timing(cia_context_t *cia_context, int cycles_per_sec, int power_freq);
void cia1_update_model(void);
void cia2_update_model(void);

// Register access: CIA1 through the memory tables at $DC00, CIA2 through its
// I/O source at $DD00.
void cia1_store(uint16_t addr, uint8_t data);
uint8_t cia1_read(uint16_t addr);
uint8_t cia1_peek(uint16_t addr);
int cia1_dump(void);
void cia2_store(uint16_t addr, uint8_t data);
uint8_t cia2_read(uint16_t addr);
uint8_t cia2_peek(uint16_t addr);
int cia2_dump(void);

// Inputs.
void cia2_set_flag(void);
void cia2_set_sdr(uint8_t data);
void cia1_check_lightpen(void);
void cia1_set_extended_keyboard_rows_mask(uint8_t value);

// Models without a second CIA pass 0: its I/O source is removed.
void c64_cia2_set_present(int flag);
