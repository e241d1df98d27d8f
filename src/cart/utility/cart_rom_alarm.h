// The CPU alarm a cartridge's ROM timer runs on: created when the cartridge
// is added, destroyed when it leaves, set again from a snapshot.
#pragma once

#include <cstdint>

#include "c64/cpu/maincpu.h"
#include "framework/core/alarm.h"

// Creates the alarm unless it is there already or the CPU has no alarm
// context yet.
inline void cart_rom_alarm_create(alarm_t **alarm, const char *name, alarm_callback_t handler)
{
    if (*alarm == nullptr && maincpu_alarm_context != nullptr) {
        *alarm = alarm_new(maincpu_alarm_context, name, handler, nullptr);
    }
}

inline void cart_rom_alarm_destroy(alarm_t **alarm)
{
    if (*alarm != nullptr) {
        alarm_destroy(*alarm);
        *alarm = nullptr;
    }
}

// Sets the alarm to a clock read from a snapshot and keeps that clock in
// *alarm_clk; a clock of "never" (or no alarm) leaves both as they are.
inline void cart_rom_alarm_restore(alarm_t *alarm, uint64_t clk, uint64_t *alarm_clk)
{
    if (clk != ALARM_CLOCK_NEVER && alarm != nullptr) {
        *alarm_clk = clk;
        alarm_set(alarm, clk);
    }
}
