// The binary remote monitor. Not served yet: no client ever connects.
#include "monitor/monitor_binary.h"

int monitor_binary_resources_init(void)
{
    return 0;
}

int monitor_binary_cmdline_options_init(void)
{
    return 0;
}

void monitor_binary_shutdown(void)
{
}

bool monitor_binary_is_connected(void)
{
    return false;
}

int monitor_binary_jam_dialog(const char *format, ...)
{
    (void)format;
    return 2;
}
