// The sound core's settings and options.
#include <cmath>
#include <cstring>
#include <string>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "sound/sid.h"
#include "sound/sound_internal.h"

// Holds the current sound settings and connects them to the resource system and the command line.
// A changed resource arrives in its setter, which checks or clamps the value, stores it here and,
// where the device is affected, requests a close or a reopen instead of touching the device
// itself. The command line options name the same resources, so they take the same path. The
// strings are heap copies owned by this record until the shutdown frees them.
sound_settings_s sound_settings = {nullptr, nullptr, nullptr, nullptr, 1, 48000, 30, 2, 100, 0, 1};

namespace {

struct device_help {
    const char *name;
    int kind;  // 1 playback, 0 recording, 2 movie recording
};

// Serves the help texts alone; a device listed here still has to be registered elsewhere to be
// usable.
const device_help device_table[] = {
    {"alsa", 1}, {"sdl", 1}, {"dummy", 1}, {"dump", 1}, {"fs", 0}, {"wav", 0},
    {"voc", 0},  {"iff", 0}, {"aiff", 0},  {"mp3", 0},  {"soundmovie", 2},
};

// Heap strings, null until the options are first registered and again after the shutdown.
char *playback_help = nullptr;
char *record_help = nullptr;

// Replaces an owned string by a copy of the value, with null stored as an empty string. The old
// string is freed before the copy is made, so value must not point into *var.
int set_string(char **var, const char *value)
{
    lib_free(*var);
    *var = lib_strdup(value ? value : "");
    return 0;
}

// Null and the empty string both select "alsa", so the stored playback device name is not empty.
// Another device needs the full close, not just a reopen.
int set_device_name(const char *val, void *param)
{
    (void)param;
    set_string(&sound_settings.device_name, (val == nullptr || *val == '\0') ? "alsa" : val);
    sound_request_close();
    return 0;
}

// The argument concerns the playback device alone, so reopening that device is enough.
int set_device_arg(const char *val, void *param)
{
    (void)param;
    set_string(&sound_settings.device_arg, val);
    sound_request_reopen();
    return 0;
}

int set_record_device_name(const char *val, void *param)
{
    (void)param;
    set_string(&sound_settings.record_device_name, val);
    sound_request_close();
    return 0;
}

int set_record_device_arg(const char *val, void *param)
{
    (void)param;
    set_string(&sound_settings.record_device_arg, val);
    sound_request_close();
    return 0;
}

// Any nonzero value is stored as 1, and the SID code is told at once; no close or reopen is
// requested here.
int set_enabled(int val, void *param)
{
    (void)param;
    sound_settings.enabled = val ? 1 : 0;
    sid_sound_machine_enable(sound_settings.enabled);
    return 0;
}

// A rate of 0 or less is refused with -1 and the old rate stays. A new rate asks for the full
// close.
int set_sample_rate(int val, void *param)
{
    (void)param;
    if (val <= 0) {
        return -1;
    }
    sound_settings.sample_rate = val;
    sound_request_close();
    return 0;
}

// 0 and negative sizes do not fail but select the default of 30.
int set_buffer_size(int val, void *param)
{
    (void)param;
    sound_settings.buffer_size = val <= 0 ? 30 : val;
    sound_request_reopen();
    return 0;
}

// Out-of-range sizes are clamped to 0..4 rather than refused: 7 is stored as 4, -1 as 0.
int set_fragment_size(int val, void *param)
{
    (void)param;
    sound_settings.fragment_size = val < 0 ? 0 : (val > 4 ? 4 : val);
    sound_request_reopen();
    return 0;
}

// Clamped to 0..100 and passed on as the volume factor at once, so a volume change does not
// interrupt the device.
int set_volume(int val, void *param)
{
    (void)param;
    sound_settings.volume = val < 0 ? 0 : (val > 100 ? 100 : val);
    sound_set_volume_factor(sound_settings.volume);
    return 0;
}

// Unlike the volume, a mode outside 0..2 is refused with -1. Setting the mode that is already
// active succeeds without a close, so the playback is not interrupted for nothing.
int set_output_mode(int val, void *param)
{
    (void)param;
    if (val < 0 || val > 2) {
        return -1;
    }
    if (val != sound_settings.output_mode) {
        sound_settings.output_mode = val;
        sound_request_close();
    }
    return 0;
}

// Just stored: this setter triggers no request.
int set_emulate_on_warp(int val, void *param)
{
    (void)param;
    sound_settings.emulate_on_warp = val ? 1 : 0;
    return 0;
}

// Each row ties a resource name to its default, the variable holding it and the setter that
// changes it. The end marker must stay the last row.
const resource_string_t string_resources[] = {
    {"SoundDeviceName", "alsa", RES_SHARING_LOCAL, nullptr, &sound_settings.device_name,
     set_device_name, nullptr},
    {"SoundDeviceArg", "", RES_SHARING_LOCAL, nullptr, &sound_settings.device_arg,
     set_device_arg, nullptr},
    {"SoundRecordDeviceName", "", RES_SHARING_FIXED, "", &sound_settings.record_device_name,
     set_record_device_name, nullptr},
    {"SoundRecordDeviceArg", "", RES_SHARING_LOCAL, nullptr, &sound_settings.record_device_arg,
     set_record_device_arg, nullptr},
    RESOURCE_STRING_LIST_END,
};

const resource_int_t int_resources[] = {
    {"Sound", 1, RES_SHARING_SHARED, 0, &sound_settings.enabled, set_enabled, nullptr},
    {"SoundSampleRate", 48000, RES_SHARING_LOCAL, 0, &sound_settings.sample_rate,
     set_sample_rate, nullptr},
    {"SoundBufferSize", 30, RES_SHARING_LOCAL, 0, &sound_settings.buffer_size, set_buffer_size,
     nullptr},
    {"SoundFragmentSize", 2, RES_SHARING_LOCAL, 0, &sound_settings.fragment_size,
     set_fragment_size, nullptr},
    {"SoundVolume", 100, RES_SHARING_LOCAL, 0, &sound_settings.volume, set_volume, nullptr},
    {"SoundOutput", 0, RES_SHARING_LOCAL, 0, &sound_settings.output_mode, set_output_mode,
     nullptr},
    {"SoundEmulateOnWarp", 1, RES_SHARING_LOCAL, 0, &sound_settings.emulate_on_warp,
     set_emulate_on_warp, nullptr},
    RESOURCE_INT_LIST_END,
};

// Joins the names of one group with slashes and closes the bracket that head opened: for playback
// the list reads "alsa/sdl/dummy/dump)". The result is a heap copy that the caller has to free.
char *build_help(const char *head, bool playback)
{
    std::string s = head;
    bool first = true;
    for (const device_help &d : device_table) {
        // Compares "is a playback device" with the wanted group, so kind 2, the movie recording,
        // falls in with the recording devices.
        if ((d.kind == 1) != playback) {
            continue;
        }
        if (!first) {
            s += "/";
        }
        s += d.name;
        first = false;
    }
    s += ")";
    return lib_strdup(s.c_str());
}

}  // namespace

// Stops at the first failure: the integer resources are not registered when the strings could not
// be.
int sound_resources_init(void)
{
    if (resources_register_string(string_resources) < 0) {
        return -1;
    }
    return resources_register_int(int_resources);
}

void sound_resources_shutdown(void)
{
    lib_free(playback_help);
    lib_free(record_help);
    // A null playback_help also makes a later options init build both texts again.
    playback_help = record_help = nullptr;
    lib_free(sound_settings.device_name);
    lib_free(sound_settings.device_arg);
    lib_free(sound_settings.record_device_name);
    lib_free(sound_settings.record_device_arg);
    // Cleared after the free so that no setter frees the same string a second time.
    sound_settings.device_name = sound_settings.device_arg = nullptr;
    sound_settings.record_device_name = sound_settings.record_device_arg = nullptr;
}

int sound_cmdline_options_init(void)
{
    // Both texts are built and freed together, so testing one of them is enough; a repeated call
    // reuses them.
    if (playback_help == nullptr) {
        playback_help = build_help("Specify sound driver. (", true);
        record_help = build_help("Specify recording sound driver. (", false);
    }
    // Filled at run time instead of being a static table because two rows carry the help texts
    // built just above.
    const cmdline_option_t options[] = {
        {"-sound", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "Sound",
         (resource_value_t)1, nullptr, "Enable sound playback", nullptr},
        {"+sound", CMDLINE_SET_SETTING, CMDLINE_ATTRIB_NONE, nullptr, nullptr, "Sound",
         (resource_value_t)0, nullptr, "Disable sound playback", nullptr},
        {"-soundrate", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundSampleRate", nullptr, "<value>", "Set sound sample rate to <value> Hz", nullptr},
        {"-soundbufsize", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundBufferSize", nullptr, "<value>", "Set sound buffer size to <value> msec", nullptr},
        {"-soundfragsize", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundFragmentSize", nullptr, "<value>",
         "Set sound fragment size (0: very small, 1: small, 2: medium, 3: large, 4: very large)",
         nullptr},
        {"-soundoutput", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundOutput", nullptr, "<output mode>",
         "Sound output mode: (0: system decides mono/stereo, 1: always mono, 2: always stereo)",
         nullptr},
        {"-soundvolume", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundVolume", nullptr, "<Volume>", "Specify the sound volume (0..100)", nullptr},
        {"-soundwarpmode", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundEmulateOnWarp", nullptr, "<mode>",
         "Specify how to handle sound emulation in warp mode: (0: do not emulate the sound "
         "chips, 1: keep emulating the sound chips)",
         nullptr},
        {"-sounddev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundDeviceName", nullptr, "<Name>", playback_help, nullptr},
        {"-soundarg", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundDeviceArg", nullptr, "<args>", "Specify initialization parameters for sound driver",
         nullptr},
        {"-soundrecdev", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundRecordDeviceName", nullptr, "<Name>", record_help, nullptr},
        {"-soundrecarg", CMDLINE_SET_SETTING, CMDLINE_NEEDS_PARAM, nullptr, nullptr,
         "SoundRecordDeviceArg", nullptr, "<args>",
         "Specify initialization parameters for recording sound driver", nullptr},
        CMDLINE_LIST_END,
    };
    return cmdline_register_options(options);
}
