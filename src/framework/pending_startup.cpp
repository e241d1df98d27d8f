// Temporary weak stand-ins for services of other modules that are not there yet.
#include "framework/pending_startup.h"

__attribute__((weak)) int keyboard_resources_init(void)
{
    return 0;
}

__attribute__((weak)) int keyboard_cmdline_options_init(void)
{
    return 0;
}

__attribute__((weak)) void keyboard_init(void)
{
}

__attribute__((weak)) int machine_video_resources_init(void)
{
    return 0;
}

__attribute__((weak)) int machine_resources_init(void)
{
    return 0;
}

__attribute__((weak)) int machine_cmdline_options_init(void)
{
    return 0;
}

__attribute__((weak)) void machine_setup_context(void)
{
}

__attribute__((weak)) void kbdbuf_flush(void)
{
}
