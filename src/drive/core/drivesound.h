// Drive mechanism noises: the spindle motor starting, running and stopping,
// the head stepping and bumping against its stop at track 1. The samples are
// 8-bit signed PCM at 44100 Hz, synthesised by the compiler into read-only
// data; a sound chip of the sound core mixes them into the machine's output.
//
// drive_sound_resources_init and drive_sound_cmdline_options_init register
// "DriveSoundEmulation" and "DriveSoundEmulationVolume" with their options;
// drive_sound_init (once, from the machine's init) registers the chip. The
// VIA2 glue reports motor changes, the head stepper each step.
#pragma once

#include <cstdint>
#include <span>

#define DRIVE_SOUND_MOTOR_ON 4
#define DRIVE_SOUND_MOTOR_OFF 5

int drive_sound_resources_init(void);
int drive_sound_cmdline_options_init(void);
void drive_sound_init(void);
// Every unit silent, the chip off (after a snapshot was read).
void drive_sound_reset(void);
// DRIVE_SOUND_MOTOR_ON or DRIVE_SOUND_MOTOR_OFF for the unit index 0-3.
void drive_sound_event(int event, unsigned int dnr);
// One head step (-1 outward, +1 inward) from old_half_track.
void drive_sound_head(int old_half_track, int step, unsigned int dnr);

// The samples, in the order they are stored.
enum drive_sound_sample_t {
    DRIVE_SOUND_SAMPLE_MOTOR_START,
    DRIVE_SOUND_SAMPLE_MOTOR_LOOP,
    DRIVE_SOUND_SAMPLE_SILENCE,
    DRIVE_SOUND_SAMPLE_STEP_OUTER,  // old half track below 18
    DRIVE_SOUND_SAMPLE_STEP_INNER,  // old half track 18 or above
    DRIVE_SOUND_SAMPLE_BUMP,
    DRIVE_SOUND_SAMPLE_MOTOR_STOP,
    DRIVE_SOUND_SAMPLES
};
std::span<const int8_t> drive_sound_sample(drive_sound_sample_t which);

// The mix of a buffer sample x with a drive sound y, saturating.
int16_t drive_sound_mix(int x, int y);
// The chip's sample generation: mixes the drive sounds into buf (nr frames of
// channels interleaved samples) at the given output rate. The chip's enabled
// flag tells whether it still sounds.
void drive_sound_calculate(int16_t *buf, int nr, int channels, int rate);
int drive_sound_chip_enabled(void);
