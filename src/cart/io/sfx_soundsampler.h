// The SFX Sound Sampler: an 8-bit converter from the host's sampler input
// (a write to $DE00-$DEFF samples, $DF00-$DFFF reads the value) and an
// 8-bit DAC written at $DF00-$DFFF; enabled by the "SFXSoundSampler"
// setting (cartridge id -107).
#pragma once

struct snapshot_s;

void sfx_soundsampler_sound_chip_init(void);
int sfx_soundsampler_resources_init(void);
int sfx_soundsampler_cmdline_options_init(void);
void sfx_soundsampler_resources_shutdown(void);
int sfx_soundsampler_cart_enabled(void);
void sfx_soundsampler_reset(void);
int sfx_soundsampler_enable(void);
int sfx_soundsampler_disable(void);
void sfx_soundsampler_detach(void);
int sfx_soundsampler_snapshot_write_module(struct snapshot_s *s);
int sfx_soundsampler_snapshot_read_module(struct snapshot_s *s);
