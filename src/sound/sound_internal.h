// State shared by the sound core's files: the settings' variables and the
// requests that the next flush carries out.
#pragma once

#include "framework/core/log.h"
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

// Requests: full close, re-open of the playback device (chip
// re-initialisation: sound.h).
void sound_request_close(void);
void sound_request_reopen(void);
void sound_set_volume_factor(int volume);

// Shows a recording or device problem (without the "Sound: " prefix).
void sound_show_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The sound core's next-sample clock relative to the machine clock, for the
// snapshot; set back after a snapshot was read (a finite value).
double sound_snapshot_clock_offset(void);
void sound_snapshot_set_clock_offset(double offset);

// True while no sample reaches any device (warp): the chips may keep only
// what the machine can read back and skip the samples' own work.
bool sound_samples_unheard(void);

// The CSID chip of an instance of the CSID engine (none without one).
namespace csid {
class csid_chip;
}
csid::csid_chip *sid_csid_chip(sound_t *p);

// The "SIDEXTRA" module: the chips' state beyond the engine-neutral record.
struct snapshot_s;
int sid_snapshot_write_extra(struct snapshot_s *s);
int sid_snapshot_read_extra(struct snapshot_s *s);
