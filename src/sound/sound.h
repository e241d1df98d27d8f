// The sound core: output and recording devices, the sound chips' registry and
// the generation of samples up to the current cycle.
#pragma once

#include <cstdint>

// A sound chip's descriptor (operation slots of the chip).
typedef struct sound_chip_s sound_chip_t;

int sound_resources_init(void);
int sound_cmdline_options_init(void);
void sound_resources_shutdown(void);

void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame);
void sound_set_machine_parameter(long clock_rate, long ticks_per_frame);
// Registers a chip; the result is the chip's base offset.
uint16_t sound_chip_register(sound_chip_t *chip);

// Writes the samples generated so far; non-zero when the frame pacing may
// sleep (the device does not pace the emulation itself).
int sound_flush(void);
void sound_suspend(void);
void sound_set_warp_mode(int mode);
void sound_set_speed(int speed);
void sound_stop_recording(void);
void sound_close(void);

void sound_snapshot_prepare(void);
void sound_snapshot_finish(void);
