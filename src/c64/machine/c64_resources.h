// The log channel of the machine's settings ("C64RES"), which the ROM
// settings write to as well.
#pragma once

#include "framework/core/log.h"

// LOG_DEFAULT until opened.
extern log_t c64res_log;
// Opens the "C64RES" log when it is not open yet.
void c64_open_res_log(void);
