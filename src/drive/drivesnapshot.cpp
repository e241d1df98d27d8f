// The drive part of a machine snapshot.
#include "drive/drive.h"
#include "storage/vdrive_snapshot.h"

int drive_snapshot_write_module(struct snapshot_s *s, int save_disks, int save_roms)
{
    (void)save_disks;
    (void)save_roms;
    return vdrive_snapshot_module_write(s);
}

int drive_snapshot_read_module(struct snapshot_s *s)
{
    return vdrive_snapshot_module_read(s);
}
