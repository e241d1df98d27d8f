// State shared by the sound core's files: the settings' variables and the
// requests that the next flush carries out.
#pragma once

#include "framework/log.h"
#include "sound/sound.h"

struct sound_settings_s {
    char *device_name;
    char *device_arg;
    char *record_device_name;
    char *record_device_arg;
    int enabled;
    int sample_rate;
    int buffer_size;
    int fragment_size;
    int volume;
    int output_mode;
    int emulate_on_warp;
};
extern sound_settings_s sound_settings;
extern log_t sound_log;

// Requests: full close, re-open of the playback device, chip re-initialisation.
void sound_request_close(void);
void sound_request_reopen(void);
void sound_request_reinit(void);
void sound_set_volume_factor(int volume);

// Shows a recording or device problem (without the "Sound: " prefix).
void sound_show_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
