// What the ROM files share (loading, settings, memory snapshot); not for
// other modules.
#pragma once

#include "framework/core/log.h"

// The "C64MEM" log channel (ROMs, memory snapshot); LOG_DEFAULT until opened.
extern log_t c64mem_log;

// The nine "TrapDevice" settings (1, 4-11) as a mask, bit 0 = device 1,
// bits 1-8 = devices 4-11; switching them all off and back on.
unsigned int c64rom_trap_mask_get(void);
void c64rom_trap_mask_set(unsigned int mask);

// Records the revision of a just-loaded KERNAL in "KernalRev" (no renaming).
int c64rom_kernal_loaded_hook(int revision);
