// The text remote monitor. Not served yet: no client ever connects.
#include "monitor/monitor_network.h"

int monitor_network_resources_init(void)
{
    return 0;
}

int monitor_network_cmdline_options_init(void)
{
    return 0;
}

void monitor_network_shutdown(void)
{
}

bool monitor_network_is_connected(void)
{
    return false;
}

int monitor_network_jam_dialog(const char *format, ...)
{
    (void)format;
    return 2;
}
