// Audio samplers: the input drivers that feed audio into the machine.
#pragma once

int sampler_resources_init(void);
int sampler_cmdline_options_init(void);
void sampler_resources_shutdown(void);
void sampler_reset(void);
