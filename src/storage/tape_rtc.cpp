// The tape-port real-time clock. Not plugged in yet.
#include "storage/tape_rtc.h"

int tape_rtc_resources_init(void)
{
    return 0;
}
