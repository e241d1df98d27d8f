// Audio samplers: the input drivers that feed host audio into emulated
// devices, shared through one front by every sampling device.
#pragma once

#include <cstdint>

typedef struct sampler_device_s {
    const char *name;
    void (*open)(int channels);
    void (*close)(void);
    uint8_t (*get_sample)(int channel);
    void (*shutdown)(void);
    int (*resources_init)(void);
    int (*cmdline_options_init)(void);
    void (*reset)(void);
} sampler_device_t;

#define SAMPLER_OPEN_MONO 1
#define SAMPLER_OPEN_STEREO 2
#define SAMPLER_CHANNEL_DEFAULT 0
#define SAMPLER_CHANNEL_1 1
#define SAMPLER_CHANNEL_2 2

int sampler_resources_init(void);
int sampler_cmdline_options_init(void);
void sampler_resources_shutdown(void);
void sampler_reset(void);
// 0 when the caller now holds the sampler input, -1 when another device
// holds it (reported) or there is no driver.
int sampler_start(int channels, const char *devname);
void sampler_stop(void);
uint8_t sampler_get_sample(int channel);
void sampler_device_register(const sampler_device_t *device, int id);
// The drivers by id, ended by a row without a name.
const sampler_device_t *sampler_get_devices(void);
