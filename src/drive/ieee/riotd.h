// The two 6532 RIOTs of the IEEE-488 controller drives: RIOT1 carries the
// data lines, RIOT2 the handshake lines, ATN, the device address and the LEDs.
#pragma once

#include <cstdint>

struct drive_unit_context_s;
struct snapshot_s;

void riot1_setup_context(struct drive_unit_context_s *unit);
void riot2_setup_context(struct drive_unit_context_s *unit);
void riot1_init(struct drive_unit_context_s *unit);
void riot2_init(struct drive_unit_context_s *unit);
void riotd_reset(struct drive_unit_context_s *unit);
void riotd_disable(struct drive_unit_context_s *unit);
void riotd_shutdown(struct drive_unit_context_s *unit);
// An ATN change of the bus (1 asserted); only controller types take it.
void riot2_set_atn(struct drive_unit_context_s *unit, int state);

// Memory handlers: address bit 7 selects RIOT2.
uint8_t riotd_read(struct drive_unit_context_s *unit, uint16_t addr);
void riotd_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t value);
uint8_t riotd_peek(struct drive_unit_context_s *unit, uint16_t addr);

int riotd_snapshot_write(struct drive_unit_context_s *unit, struct snapshot_s *s);
int riotd_snapshot_read(struct drive_unit_context_s *unit, struct snapshot_s *s);
