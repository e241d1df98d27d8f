// RS232 lines. None is configured yet.
#include "ports/rs232drv.h"

int rs232drv_resources_init(void)
{
    return 0;
}

int rs232drv_cmdline_options_init(void)
{
    return 0;
}

void rs232drv_resources_shutdown(void)
{
}

void rs232drv_init(void)
{
}

void rs232drv_reset(void)
{
}
