// The filesystem device. Not served yet.
#include "storage/fsdevice.h"

int fsdevice_resources_init(void)
{
    return 0;
}

int fsdevice_cmdline_options_init(void)
{
    return 0;
}

void fsdevice_resources_shutdown(void)
{
}
