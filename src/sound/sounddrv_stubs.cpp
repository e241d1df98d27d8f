/*
 * Offers sound device setup functions that register nothing and report success.
 */
#include "sound/sound.h"
int sound_init_alsa_device(void) { return 0; }
int sound_init_sdl_device(void) { return 0; }
int sound_init_mp3_device(void) { return 0; }
