// The two VIAs of the 1540/1541/1541-II and 1570/1571: VIA1 on the serial
// bus, VIA2 the disk controller.
#pragma once

#include "drive/core/drive.h"

struct snapshot_s;

// The types with this serial-bus VIA: 1540, 1541, 1541-II, 1570, 1571 and
// 1573 (the 2031 has its own on the IEEE-488 bus). Only they run it and save
// it in a snapshot.
bool via1d1541_fitted(unsigned int type);
void via1d1541_setup_context(drive_unit_context_t *unit);
void via1d1541_init(drive_unit_context_t *unit);
void via1d1541_reset(drive_unit_context_t *unit);
int via1d1541_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s);
int via1d1541_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s);
int via1d1541_dump(drive_unit_context_t *unit);

// The types with this disk-controller VIA: 1540, 1541, 1541-II, 1570, 1571,
// 1573 and 2031. Only they reset it and save it in a snapshot.
bool via2d_fitted(unsigned int type);
void via2d_setup_context(drive_unit_context_t *unit);
void via2d_init(drive_unit_context_t *unit);
void via2d_reset(drive_unit_context_t *unit);
void via2d_shutdown(drive_unit_context_t *unit);
int via2d_snapshot_write_module(drive_unit_context_t *unit, struct snapshot_s *s);
int via2d_snapshot_read_module(drive_unit_context_t *unit, struct snapshot_s *s);
int via2d_dump(drive_unit_context_t *unit);
// The head line of the VIA2 dump.
void via2d_head_line(drive_unit_context_t *unit, char *buf, unsigned int size);
