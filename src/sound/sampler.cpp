// Samplers. No input driver exists yet.
#include "sound/sampler.h"

int sampler_resources_init(void)
{
    return 0;
}

int sampler_cmdline_options_init(void)
{
    return 0;
}

void sampler_resources_shutdown(void)
{
}

void sampler_reset(void)
{
}
