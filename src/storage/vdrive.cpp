// The virtual drive DOS. Only its log channel exists so far.
#include "storage/vdrive.h"

#include "framework/log.h"

namespace {

log_t vdrive_log = LOG_DEFAULT;

}  // namespace

void vdrive_init(void)
{
    vdrive_log = log_open("VDrive");
}
