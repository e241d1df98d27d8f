/*
 * Stands for a program without a network session: set-up succeeds, the mode is 0, nothing is ever
 * connected, and events, hooks and image notices have no effect.
 */
#include "framework/network.h"

int network_resources_init(void)
{
    return 0;
}

int network_cmdline_options_init(void)
{
    return 0;
}

void network_shutdown(void)
{
}

int network_get_mode(void)
{
    return 0;
}

bool network_connected(void)
{
    return false;
}

void network_event_record(unsigned int type, void *data, unsigned int size)
{
    (void)type;
    (void)data;
    (void)size;
}

void network_hook(void)
{
}

void network_suspend(void)
{
}

void network_attach_image(unsigned int unit, const char *path)
{
    (void)unit;
    (void)path;
}
