// What the keyboard module calls in other modules. Private to keyboard*.cpp
// and kbdbuf.cpp; each module's header is used where it exists.
#pragma once

#include <cstdint>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/core/lib.h"
#include "framework/core/log.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "ports/joyport/joystick.h"

#include "framework/events/event.h"

#include "framework/events/network.h"

#include "c64/bus/c64cia.h"  // cia1_check_lightpen
