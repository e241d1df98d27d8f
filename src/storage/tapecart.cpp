// The tapecart. Not plugged in yet.
#include "storage/tapecart.h"

int tapecart_resources_init(void)
{
    return 0;
}

int tapecart_cmdline_options_init(void)
{
    return 0;
}

void tapecart_resources_shutdown(void)
{
}
