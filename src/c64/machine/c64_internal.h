// State shared by the machine layer's source files (not for other modules).
#pragma once

#include "framework/core/log.h"
#include "framework/machine/machine.h"

// The "C64" log channel (machine); LOG_DEFAULT until opened. The machine
// settings' channel is in c64/machine/c64_resources.h.
extern log_t c64_log;

extern machine_timing_t machine_timing;

// Hands the current timing to every module that runs on the machine clock
// (no reset); machine_change_timing does this after a change, machine init
// once for the timing the settings left.
void c64_hand_on_timing(int border_mode);

// The machine's settings and options of this layer (without the ROMs).
int c64_machine_resources_init(void);
int c64_machine_cmdline_options_init(void);
