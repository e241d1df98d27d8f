// The sound core. There is no output device yet: nothing is generated, and
// the flush lets the frame pacing sleep.
#include "sound/sound.h"

int sound_resources_init(void)
{
    return 0;
}

int sound_cmdline_options_init(void)
{
    return 0;
}

void sound_resources_shutdown(void)
{
}

void sound_init(unsigned int clock_rate, unsigned int ticks_per_frame)
{
    (void)clock_rate;
    (void)ticks_per_frame;
}

void sound_set_machine_parameter(long clock_rate, long ticks_per_frame)
{
    (void)clock_rate;
    (void)ticks_per_frame;
}

uint16_t sound_chip_register(sound_chip_t *chip)
{
    (void)chip;
    return 0;
}

int sound_flush(void)
{
    return 1;
}

void sound_suspend(void)
{
}

void sound_set_warp_mode(int mode)
{
    (void)mode;
}

void sound_set_speed(int speed)
{
    (void)speed;
}

void sound_stop_recording(void)
{
}

void sound_close(void)
{
}

void sound_snapshot_prepare(void)
{
}

void sound_snapshot_finish(void)
{
}
