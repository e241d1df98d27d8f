// The sampler driver that reads the host's default audio input.
#pragma once

#include <cstdint>

void portaudio_sampler_open(int channels);
void portaudio_sampler_close(void);
uint8_t portaudio_sampler_get_sample(int channel);
void portaudio_sampler_shutdown(void);
