// What the keyboard module calls in other modules. Private to keyboard*.cpp
// and kbdbuf.cpp; each module's header is used where it exists.
#pragma once

#include <cstdint>

#include "c64/maincpu.h"
#include "framework/alarm.h"
#include "framework/interrupt.h"
#include "framework/lib.h"
#include "framework/log.h"
#include "framework/machine.h"
#include "framework/resources.h"
#include "ports/joystick.h"

#if __has_include("framework/event.h")
#include "framework/event.h"
#else
bool event_playback_active(void);
void event_record(unsigned int type, void *data, unsigned int size);
#endif

#if __has_include("framework/network.h")
#include "framework/network.h"
#else
bool network_connected(void);
void network_event_record(unsigned int type, void *data, unsigned int size);
#endif

void cia1_check_lightpen(void);
