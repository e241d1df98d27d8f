// The sampler front: one owner at a time, two input drivers (the sound file
// and the host's audio input), and the gain applied to every sample.
#include <string>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/main.h"
#include "framework/settings/resources.h"
#include "sound/file_sampler.h"
#include "sound/portaudio_sampler.h"
#include "sound/sampler.h"
#include "ui/core/ui.h"

namespace {

// The two input drivers; the third row stays empty and ends the table.
sampler_device_t devices[3] = {};
// Row of the driver in use; it matches the default of SamplerDevice in the table below.
int current = 1;
int gain = 100;
char *owner = nullptr;
// Zero while idle, otherwise channels * 2 + 1, so mono is kept as 3 and stereo as 5. set_device
// recovers the channel count from it.
int in_use = 0;
std::string help;

void show_in_use(void)
{
    if (console_mode) {
        log_error(LOG_DEFAULT, "Sampler system already in use by %s.", owner ? owner : "");
    } else {
        ui_error("Sampler system already in use by %s.", owner ? owner : "");
    }
}

// Switches drivers even while the input is held: the old driver is closed while current still
// selects it, then the new one opens with the same channel count and the owner stays as it was. An
// id whose row has no name is refused.
int set_device(int val, void *param)
{
    (void)param;
    if (val < 0 || val > 1 || devices[val].name == nullptr) {
        return -1;
    }
    if (val == current) {
        return 0;
    }
    if (!in_use) {
        current = val;
        return 0;
    }
    int channels = (in_use - 1) / 2;
    if (devices[current].close) {
        devices[current].close();
    } else if (owner) {
        current = val;
        show_in_use();
        return 0;
    }
    current = val;
    if (devices[current].open) {
        devices[current].open(channels);
    }
    in_use = channels * 2 + 1;
    return 0;
}

int set_gain(int val, void *param)
{
    (void)param;
    if (val < 1 || val > 200) {
        return -1;
    }
    gain = val;
    return 0;
}

const resource_int_t resources[] = {
    {"SamplerDevice", 1, RES_SHARING_LOCAL, 0, &current, set_device, nullptr},
    {"SamplerGain", 100, RES_SHARING_LOCAL, 0, &gain, set_gain, nullptr},
    RESOURCE_INT_LIST_END,
};

const sampler_device_t file_device = {"media file input",       file_sampler_open,
                                      file_sampler_close,       file_sampler_get_sample,
                                      file_sampler_shutdown,    file_sampler_resources_init,
                                      file_sampler_cmdline_options_init, file_sampler_reset};

// The null entries are hooks this driver does without; the functions below test those hooks before
// calling them.
const sampler_device_t portaudio_device = {"portaudio based hardware audio input",
                                           portaudio_sampler_open,
                                           portaudio_sampler_close,
                                           portaudio_sampler_get_sample,
                                           portaudio_sampler_shutdown,
                                           nullptr,
                                           nullptr,
                                           nullptr};

}  // namespace

// Copies the descriptor into its row, replacing what was there. Other ids are dropped silently,
// which keeps the third row empty as the end mark.
void sampler_device_register(const sampler_device_t *device, int id)
{
    if (id == 0 || id == 1) {
        devices[id] = *device;
    }
}

const sampler_device_t *sampler_get_devices(void)
{
    return devices;
}

// A non-null owner marks the input as taken, so a missing devname is still stored as a string. The
// driver's open returns nothing, so 0 means that the input is held, not that the host delivers
// audio.
int sampler_start(int channels, const char *devname)
{
    if (owner) {
        show_in_use();
        return -1;
    }
    if (devices[current].open) {
        devices[current].open(channels);
        owner = lib_strdup(devname ? devname : "");
        in_use = channels * 2 + 1;
        return 0;
    }
    return -1;
}

// Meant for the holder of the input, as the caller is not compared with owner. Releasing owner
// lets the next sampler_start succeed.
void sampler_stop(void)
{
    if (devices[current].close) {
        devices[current].close();
        lib_free(owner);
        owner = nullptr;
        in_use = 0;
    }
}

uint8_t sampler_get_sample(int channel)
{
    if (!devices[current].get_sample) {
        return 128;
    }
    uint8_t v = devices[current].get_sample(channel);
    if (gain == 100) {
        return v;
    }
    // The gain acts on the distance from the mid level 128, not on the raw byte. At 150 percent,
    // 192 is 64 above the middle, becomes 96 above and returns 224. At 200 percent, 228 would
    // reach 200 above, is limited to 127 and returns 255.
    int d = (int(v) - 128) * gain / 100;
    d = d < -128 ? -128 : (d > 127 ? 127 : d);
    return uint8_t(d + 128);
}

void sampler_reset(void)
{
    if (devices[current].reset) {
        devices[current].reset();
    }
}

int sampler_resources_init(void)
{
    // The rows are filled before the settings are registered, because set_device refuses an id
    // without a name.
    devices[0] = devices[1] = sampler_device_t{};
    sampler_device_register(&file_device, 0);
    sampler_device_register(&portaudio_device, 1);
    log_open("Sampler PortAudio");
    // Also visits the empty third row, whose null hooks are skipped. The first driver that fails
    // ends the initialisation.
    for (const sampler_device_t &d : devices) {
        if (d.resources_init && d.resources_init() < 0) {
            return -1;
        }
    }
    return resources_register_int(resources);
}

int sampler_cmdline_options_init(void)
{
    // Built from the registered names, so sampler_resources_init has to run first. The string is
    // at file scope because the option table takes a pointer into it, which must outlast this
    // function.
    help = "Specify sampler device. (";
    bool first = true;
    for (int i = 0; i < 2; ++i) {
        if (devices[i].name) {
            if (!first) {
                help += ", ";
            }
            help += std::to_string(i) + ": " + devices[i].name;
            first = false;
        }
    }
    help += ")";
    for (const sampler_device_t &d : devices) {
        if (d.cmdline_options_init && d.cmdline_options_init() < 0) {
            return -1;
        }
    }
    const cmdline_option_t options[] = {
        {"-samplerdev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SamplerDevice",
         nullptr, "Device", help.c_str(), nullptr},
        {"-samplergain", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr, "SamplerGain",
         nullptr, "<Sampler gain>", "Specify sampler gain in percent (1%-200%)", nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}

void sampler_resources_shutdown(void)
{
    // Tells both drivers, not just the current one; portaudio_sampler_shutdown does nothing if the
    // library was not started.
    for (const sampler_device_t &d : devices) {
        if (d.shutdown) {
            d.shutdown();
        }
    }
    lib_free(owner);
    owner = nullptr;
    in_use = 0;
}
