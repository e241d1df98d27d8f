// Mice. None is emulated yet.
#include "ports/mouse.h"

int mouse_resources_init(void)
{
    return 0;
}

int mouse_cmdline_options_init(void)
{
    return 0;
}

void mouse_init(void)
{
}

void mouse_shutdown(void)
{
}

void mouse_set_clock_rate(long clock_rate)
{
    (void)clock_rate;
}
