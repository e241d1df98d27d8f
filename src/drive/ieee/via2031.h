// The 6522 VIA of the 2031 on the IEEE-488 bus: port A the data lines, port
// B the handshake lines, the talk enable, the ATN acknowledge and (with CA2
// low) the device address; CA1 takes ATN.
#pragma once

#include <cstdint>

struct drive_unit_context_s;
struct snapshot_s;

void via2031_setup_context(struct drive_unit_context_s *unit);
void via2031_init(struct drive_unit_context_s *unit);
void via2031_reset(struct drive_unit_context_s *unit);
void via2031_disable(struct drive_unit_context_s *unit);
void via2031_shutdown(struct drive_unit_context_s *unit);
// An ATN change of the bus (1 asserted); only a 2031 takes it.
void via2031_set_atn(struct drive_unit_context_s *unit, int state);

uint8_t via2031_read(struct drive_unit_context_s *unit, uint16_t addr);
void via2031_store(struct drive_unit_context_s *unit, uint16_t addr, uint8_t value);
uint8_t via2031_peek(struct drive_unit_context_s *unit, uint16_t addr);

int via2031_snapshot_write(struct drive_unit_context_s *unit, struct snapshot_s *s);
int via2031_snapshot_read(struct drive_unit_context_s *unit, struct snapshot_s *s);
