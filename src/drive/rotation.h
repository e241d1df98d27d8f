// The disk under the head of a GCR drive: bits from the track surface at the
// speed zone's rate, SYNC detection and byte-ready.
#pragma once

#include <cstdint>

#include "drive/drive.h"

void drive_rotation_init(int double_speed, unsigned int dnr);
void drive_rotation_reset(drive_t *drive);
void drive_rotation_set_speed_zone(unsigned int zone, unsigned int dnr);
unsigned int drive_rotation_speed_zone(unsigned int dnr);
void drive_rotation_begin_mode(drive_t *drive);
void drive_rotation_advance(drive_t *drive);
void drive_rotation_read_byte(drive_t *drive);
uint8_t drive_rotation_sync_bit(drive_t *drive);
// Bits per second of a speed zone at 1 MHz (0) or 2 MHz (1).
unsigned int drive_rotation_bit_rate(int double_speed, unsigned int zone);
