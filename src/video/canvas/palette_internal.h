// Inside the palette module.
#pragma once

#include "framework/core/log.h"

extern log_t palette_log;
