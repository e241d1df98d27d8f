// The SFX Sound Expander: a YM3526 or YM3812 FM chip in the I/O-2 page
// ($DF40 register number, $DF50 data, $DF60 status), heard as a sound chip;
// enabled by the "SFXSoundExpander" setting (cartridge id -106).
#pragma once

struct snapshot_s;

void sfx_soundexpander_sound_chip_init(void);
int sfx_soundexpander_resources_init(void);
int sfx_soundexpander_cmdline_options_init(void);
void sfx_soundexpander_resources_shutdown(void);
int sfx_soundexpander_cart_enabled(void);
void sfx_soundexpander_reset(void);
int sfx_soundexpander_enable(void);
int sfx_soundexpander_disable(void);
void sfx_soundexpander_detach(void);
int sfx_soundexpander_snapshot_write_module(struct snapshot_s *s);
int sfx_soundexpander_snapshot_read_module(struct snapshot_s *s);
