// The virtual devices' bus state in snapshots ("FSDRIVE").
#pragma once

struct snapshot_s;

int fsdrive_snapshot_write_module(struct snapshot_s *s);
int fsdrive_snapshot_read_module(struct snapshot_s *s);
