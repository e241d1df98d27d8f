// CIA core: the BCD time-of-day clock with its alarm and read latch.
#include "chips/io/cia_internal.h"

#include <cstring>

#include "framework/core/lib.h"

namespace {

// Keeps a BCD time of day in four adjacent registers, tenths up to hours, and raises the TOD
// interrupt when they equal the alarm time. The alarm handler drives it: on a mains tick it
// schedules the next tick, divides ticks down to tenths with tod_prescaler, then advances the
// registers and compares. Stores go to the clock or to the alarm time by CRB bit 7, and an hours
// write stops the clock until tenths are written. Reads go through tod_latch, which an hours read
// freezes until tenths are read.
bool alarm_matches(const cia_context_t *cia)
{
    return std::memcmp(cia->tod_alarm_time, &cia->regs[CIA_TOD_TEN], 4) == 0;
}

// Advances one BCD digit pair; returns true when it wrapped (carry).
bool advance_pair(uint8_t &units, uint8_t &tens, unsigned int tens_mask, unsigned int tens_wrap)
{
    units = (uint8_t)((units + 1) & 0x0f);
    // Only an exact 10 carries. 59 becomes 00 with a carry, while a units digit of 15, which a
    // store can leave here, wraps to 0 without one.
    if (units != 10) {
        return false;
    }
    units = 0;
    tens = (uint8_t)((tens + 1) & tens_mask);
    if (tens != tens_wrap) {
        return false;
    }
    tens = 0;
    return true;
}

// One tenth of a second. Every byte is rebuilt from its digit fields.
void advance_tenth(cia_context_t *cia)
{
    uint8_t *t = &cia->regs[CIA_TOD_TEN];
    uint8_t tenths = t[0] & 0x0f;
    uint8_t sec_u = t[1] & 0x0f, sec_t = (t[1] >> 4) & 7;
    uint8_t min_u = t[2] & 0x0f, min_t = (t[2] >> 4) & 7;
    uint8_t hr_u = t[3] & 0x0f, hr_t = (t[3] >> 4) & 1;
    uint8_t pm = t[3] & 0x80;

    tenths = (uint8_t)((tenths + 1) & 0x0f);
    if (tenths == 10) {
        tenths = 0;
        // The short circuit matters: minutes advance only when the seconds have wrapped.
        if (advance_pair(sec_u, sec_t, 7, 6) && advance_pair(min_u, min_t, 7, 6)) {
            unsigned int hours = (unsigned int)(hr_t << 4) | hr_u;
            if (hours == 0x12) {
                hr_t = 0;
                hr_u = 1;
            } else if (hours == 0x09) {
                hr_t = 1;
                hr_u = 0;
            } else {
                hr_u = (uint8_t)((hr_u + 1) & 0x0f);
                // The PM bit flips on 11 to 12 and stays put on 12 to 01, so 11 PM is followed by
                // 12 AM and then 1 AM.
                if (((hr_t << 4) | hr_u) == 0x12) {
                    pm ^= 0x80;
                }
            }
        }
    }
    t[0] = tenths;
    t[1] = (uint8_t)((sec_t << 4) | sec_u);
    t[2] = (uint8_t)((min_t << 4) | min_u);
    t[3] = (uint8_t)(pm | (hr_t << 4) | hr_u);
}

// Length of the next mains tick; the last tick of a second takes the rest so
// that every second has exactly tod_cycles_per_sec cycles.
void schedule_tick(cia_context_t *cia, uint64_t clk)
{
    // With 1000 cycles and 3 ticks per second the base length is 333. The first two ticks match
    // the ideal positions 333 and 666, and the last one gets the remaining 334.
    uint64_t per_sec = (uint64_t)cia->tod_ticks_per_sec;
    cia->tod_ticks = cia->tod_cycles_per_sec / per_sec;
    uint64_t ideal = cia->tod_cycles_per_sec * (uint64_t)cia->tod_tick_index / per_sec;
    // The random change always pulls towards the ideal position, so the jitter cannot build up
    // within a second.
    if (cia->tod_elapsed < ideal) {
        cia->tod_ticks += lib_unsigned_rand(0, 3);
    } else if (cia->tod_elapsed > ideal) {
        uint64_t less = lib_unsigned_rand(0, 3);
        // The values are unsigned, so a subtraction that would reach zero or wrap gives 1 instead.
        cia->tod_ticks = cia->tod_ticks > less ? cia->tod_ticks - less : 1;
    }
    cia->tod_tick_index++;
    if (cia->tod_tick_index < cia->tod_ticks_per_sec) {
        cia->tod_elapsed += cia->tod_ticks;
    } else {
        cia->tod_ticks = cia->tod_cycles_per_sec > cia->tod_elapsed
                             ? cia->tod_cycles_per_sec - cia->tod_elapsed : 1;
        cia->tod_tick_index = 0;
        cia->tod_elapsed = 0;
    }
    if (cia->tod_ticks == 0) {
        cia->tod_ticks = 1;  // fewer cycles than ticks per second
    }
    cia->tod_clk = clk + cia->tod_ticks;
    alarm_set(cia->tod_alarm, cia->tod_clk);
}

}  // namespace

void ciacore_tod_reset(cia_context_t *cia, uint64_t clk)
{
    std::memset(cia->tod_alarm_time, 0, sizeof cia->tod_alarm_time);
    cia->tod_stopped = 1;
    cia->tod_latched = 0;
    cia->regs[CIA_TOD_HR] = 0x01;
    // Copied after the hour is set, so that the latch agrees with the clock registers.
    std::memcpy(cia->tod_latch, &cia->regs[CIA_TOD_TEN], 4);
    cia->tod_clk = clk + cia->tod_ticks;
    alarm_set(cia->tod_alarm, cia->tod_clk);
    cia->tod_prescaler = 0;
}

void ciacore_tod_store(cia_context_t *cia, unsigned int reg, uint8_t byte, uint64_t clk)
{
    uint8_t value;
    switch (reg) {
        case CIA_TOD_TEN:
            value = byte & 0x0f;
            break;
        case CIA_TOD_SEC:
        case CIA_TOD_MIN:
            value = byte & 0x7f;
            break;
        default:
            value = byte & 0x9f;
            // Writing 12 to the clock flips AM/PM; writing it to the alarm does not.
            if ((byte & 0x1f) == 0x12 && !(cia->regs[CIA_CRB] & 0x80)) {
                value ^= 0x80;
            }
            break;
    }

    uint8_t *target;
    if (cia->regs[CIA_CRB] & 0x80) {
        target = &cia->tod_alarm_time[reg - CIA_TOD_TEN];
    } else {
        target = &cia->regs[reg];
        if (reg == CIA_TOD_HR) {
            // Stopping and starting take effect before the equal-value return below, so rewriting
            // the same hour still stops the clock.
            cia->tod_stopped = 1;
        } else if (reg == CIA_TOD_TEN && cia->tod_stopped) {
            cia->tod_stopped = 0;
            cia->tod_prescaler = 0;
        }
    }
    // Without a change there is no new match, so storing the same value again does not raise the
    // interrupt a second time.
    if (*target == value) {
        return;
    }
    *target = value;
    if (alarm_matches(cia)) {
        ciacore_raise(cia, CIA_IM_TOD, clk);
    }
    ciacore_finish_access(cia, clk);
}

uint8_t ciacore_tod_read(cia_context_t *cia, unsigned int reg)
{
    // After an hours read at 1:59:59.9 the other reads still give 59, 59 and 9, even if the clock
    // has moved on to 2:00:00.0. The tenths read releases the latch but still returns the frozen
    // digit.
    if (!cia->tod_latched) {
        std::memcpy(cia->tod_latch, &cia->regs[CIA_TOD_TEN], 4);
    }
    if (reg == CIA_TOD_TEN) {
        cia->tod_latched = 0;
    } else if (reg == CIA_TOD_HR) {
        cia->tod_latched = 1;
    }
    return cia->tod_latch[reg - CIA_TOD_TEN];
}

void ciacore_tod_alarm_handler(uint64_t offset, void *data)
{
    cia_context_t *cia = static_cast<cia_context_t *>(data);
    uint64_t clk;
    if (!ciacore_alarm_pending_clk(cia->tod_alarm, &clk)) {
        clk = ciacore_now(cia) - offset;
    }

    // schedule_tick divides by the tick rate, so until both rates are set the handler just looks
    // again 100000 cycles later.
    if (cia->tod_ticks_per_sec <= 0 || cia->tod_cycles_per_sec == 0) {
        cia->tod_clk = ciacore_now(cia) + 100000;
        alarm_set(cia->tod_alarm, cia->tod_clk);
    } else {
        // Scheduled from the tick's own clock, so lateness does not add up.
        schedule_tick(cia, clk);
        if (!cia->tod_stopped) {
            // The prescaler counts from 0 up to the limit inclusive: 4 gives a tenth on every
            // fifth tick, 5 on every sixth.
            uint8_t limit = (cia->regs[CIA_CRA] & 0x80) ? 4 : 5;
            if (cia->tod_prescaler == limit) {
                cia->tod_prescaler = 0;
                advance_tenth(cia);
                if (alarm_matches(cia)) {
                    ciacore_raise(cia, CIA_IM_TOD, clk);
                }
            } else {
                cia->tod_prescaler++;
                // Reached when CRA bit 7 is set while the prescaler is already 5: it steps past
                // the limit of 4 to 6 and restarts at 0.
                if (cia->tod_prescaler > 5) {
                    cia->tod_prescaler = 0;
                }
            }
        }
    }
    if (cia->pipe_clk <= clk) {
        ciacore_finish_access(cia, clk);
    }
}
