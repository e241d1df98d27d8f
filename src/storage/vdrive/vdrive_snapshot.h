// The virtual drives' snapshot modules: one empty "VDRIVEIMAGE%i" 2.0 per
// image a unit without true drive emulation holds. Log channel "VDriveSnapshot".
#pragma once

struct snapshot_s;

void vdrive_snapshot_init(void);
int vdrive_snapshot_module_write(struct snapshot_s *s);
int vdrive_snapshot_module_read(struct snapshot_s *s);
