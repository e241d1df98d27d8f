// The "FSDRIVE" snapshot module. There is no virtual-device state to save yet.
#include "storage/fsdrive.h"

int fsdrive_snapshot_write_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}

int fsdrive_snapshot_read_module(struct snapshot_s *s)
{
    (void)s;
    return 0;
}
