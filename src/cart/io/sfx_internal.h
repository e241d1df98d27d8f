// What the SFX Sound Expander's files share.
#pragma once

#include <cstdint>

#include "chips/sound/fmopl.h"

// The instance of the current chip type (none while the sound output is
// closed), the current type (3526 or 3812) and the last data byte.
fmopl_t *sfx_se_chip(void);
int sfx_se_chip_type(void);
extern uint8_t sfx_se_last_data;
// The instance of a type, created beside the other one's rate when the
// sound output is open but this type has none yet.
fmopl_t *sfx_se_chip_of_type(int type);
// Switches the cartridge on with the given chip type (snapshot restore);
// -1 when the record cannot be added.
int sfx_se_restore_enable(int type);
