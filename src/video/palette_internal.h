// Inside the palette module.
#pragma once

#include "framework/log.h"

extern log_t palette_log;
