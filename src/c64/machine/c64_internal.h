// State shared by the machine layer's source files (not for other modules).
#pragma once

#include "framework/core/log.h"
#include "framework/machine/machine.h"

// "C64" (machine), "C64RES" (machine settings) and "C64MEM" (ROMs, memory
// snapshot) log channels; LOG_DEFAULT until opened.
extern log_t c64_log;
extern log_t c64res_log;
extern log_t c64mem_log;

extern machine_timing_t machine_timing;

// Hands the current timing to every module that runs on the machine clock
// (no reset); machine_change_timing does this after a change, machine init
// once for the timing the settings left.
void c64_hand_on_timing(int border_mode);

// The nine "TrapDevice" settings (1, 4-11) as a mask, bit 0 = device 1,
// bits 1-8 = devices 4-11; switching them all off and back on.
unsigned int c64rom_trap_mask_get(void);
void c64rom_trap_mask_set(unsigned int mask);

// Opens the "C64RES" log when it is not open yet.
void c64_open_res_log(void);

// The machine's settings and options of this layer (without the ROMs).
int c64_machine_resources_init(void);
int c64_machine_cmdline_options_init(void);

// ROM loader state shared by the ROM files.
bool c64rom_loaded(void);
// Records the revision of a just-loaded KERNAL in "KernalRev" (no renaming).
int c64rom_kernal_loaded_hook(int revision);

