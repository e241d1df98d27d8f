// The VIA of the CMD FD-2000 and FD-4000: port A on the serial bus and the
// fast-serial direction, port B the device-number switch, the two LEDs and
// the floppy controller's interrupt, the shift register on the fast link.
#pragma once

#include <cstdint>

#include "drive/core/drive.h"

struct snapshot_s;

void via4000_setup_context(drive_unit_context_t *unit);
void via4000_init(drive_unit_context_t *unit);
void via4000_reset(drive_unit_context_t *unit);
void via4000_shutdown(drive_unit_context_t *unit);
// The register window at $4000.
void via4000_store(drive_unit_context_t *unit, uint16_t addr, uint8_t value);
uint8_t via4000_read(drive_unit_context_t *unit, uint16_t addr);
uint8_t via4000_peek(drive_unit_context_t *unit, uint16_t addr);
int via4000_dump(drive_unit_context_t *unit, uint16_t addr);
int via4000_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s);
int via4000_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s);
