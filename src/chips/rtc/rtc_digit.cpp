// Digit-register clocks: the digit reads and writes both chips share, the
// two register maps, the data-file records and the snapshot modules.
#include "chips/rtc/rtc_digit.h"

#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"

namespace {

// The time fields a digit belongs to.
enum Field { SEC_U, SEC_T, MIN_U, MIN_T, HOUR_U, HOUR_T, DAY_U, DAY_T, MON_U, MON_T, YEAR_U, YEAR_T };

// What the two chips have in common for a digit access.
struct Clock {
    // A copy taken when the Clock is built, unlike the three pointers below it. A Clock has to be
    // built after any change to the chip's halt state, as each register access does.
    int stopped;
    int *hour24;
    time_t *latch;
    int64_t *offset;

    // While halted the latch is the time and the offset plays no part, so reads stay constant
    // however long the halt lasts.
    time_t now() const { return stopped ? *latch : rtc_get_time(*offset); }
    // Both setters must be for the same field, since the halt state alone decides which of them
    // runs. The 0 passed as their last argument says that value is binary, not BCD.
    void apply(int64_t (*on_offset)(int, int64_t, int), time_t (*on_latch)(int, time_t, int), int value)
    {
        if (stopped) {
            *latch = on_latch(value, *latch, 0);
        } else {
            *offset = on_offset(value, *offset, 0);
        }
    }
};

// The time is fetched once and split into digits in binary. At 14:35 in 12-hour mode the hour is 2
// with the pm bit, so HOUR_U gives 2 and HOUR_T gives 0 | 4 = 4. In 24-hour mode the same time
// gives 4 and 1, or 1 | 8 = 9 when tens_flag_24h is set.
uint8_t read_digit(const Clock &c, Field f, bool tens_flag_24h)
{
    time_t t = c.now();
    // The hour and the pm flag share one value: the low five bits are the hour and 0x20 is pm, so
    // they are separated before any division by ten.
    int hour12 = rtc_get_hour_am_pm(t, 0) & 0x1f;
    bool pm = (rtc_get_hour_am_pm(t, 0) & 0x20) != 0;
    int hour = *c.hour24 ? rtc_get_hour(t, 0) : hour12;
    switch (f) {
        case SEC_U: return (uint8_t)(rtc_get_second(t, 0) % 10);
        case SEC_T: return (uint8_t)(rtc_get_second(t, 0) / 10);
        case MIN_U: return (uint8_t)(rtc_get_minute(t, 0) % 10);
        case MIN_T: return (uint8_t)(rtc_get_minute(t, 0) / 10);
        case HOUR_U: return (uint8_t)(hour % 10);
        case HOUR_T:
            if (*c.hour24) {
                return (uint8_t)(hour / 10 | (tens_flag_24h ? 8 : 0));
            }
            return (uint8_t)(hour / 10 | (pm ? 4 : 0));
        case DAY_U: return (uint8_t)(rtc_get_day_of_month(t, 0) % 10);
        case DAY_T: return (uint8_t)(rtc_get_day_of_month(t, 0) / 10);
        case MON_U: return (uint8_t)(rtc_get_month(t, 0) % 10);
        case MON_T: return (uint8_t)(rtc_get_month(t, 0) / 10);
        case YEAR_U: return (uint8_t)(rtc_get_year(t, 0) % 10);
        case YEAR_T: return (uint8_t)(rtc_get_year(t, 0) / 10);
    }
    return 0;
}

// Replaces one decimal digit by rebuilding the whole field from the new digit and its unchanged
// neighbour, then setting that field. With 47 seconds, writing 3 to SEC_U sets 40 + 3 = 43. A
// rebuilt value that is out of range, such as 67 seconds, is left to the setter, which keeps the
// old time.
void write_digit(Clock &c, Field f, uint8_t value)
{
    int v = value & 0x0f;
    // Units digits above 9 count as 9, so a units write cannot carry into the tens.
    int d = v < 9 ? v : 9;
    time_t t = c.now();
    int sec = rtc_get_second(t, 0), min = rtc_get_minute(t, 0), hour = rtc_get_hour(t, 0);
    int hour12 = rtc_get_hour_am_pm(t, 0) & 0x1f;
    int pm = rtc_get_hour_am_pm(t, 0) & 0x20;
    int day = rtc_get_day_of_month(t, 0), mon = rtc_get_month(t, 0), year = rtc_get_year(t, 0);
    switch (f) {
        case SEC_U: c.apply(rtc_set_second, rtc_set_latched_second, sec / 10 * 10 + d); break;
        // The mask drops the top bit of the nibble: with 47 seconds, writing 9 gives a tens digit
        // of 1 and so 17 seconds.
        case SEC_T: c.apply(rtc_set_second, rtc_set_latched_second, (v & 7) * 10 + sec % 10); break;
        case MIN_U: c.apply(rtc_set_minute, rtc_set_latched_minute, min / 10 * 10 + d); break;
        case MIN_T: c.apply(rtc_set_minute, rtc_set_latched_minute, (v & 7) * 10 + min % 10); break;
        case HOUR_U:
            if (*c.hour24) {
                c.apply(rtc_set_hour, rtc_set_latched_hour, hour / 10 * 10 + d);
            } else {
                // The pm bit is put back because the setter takes hour and half of day together.
                // At 11 pm, writing 2 gives (10 + 2) | 0x20, which is 12 pm.
                c.apply(rtc_set_hour_am_pm, rtc_set_latched_hour_am_pm, (hour12 / 10 * 10 + d) | pm);
            }
            break;
        case HOUR_T:
            // Bit 3 of the hour tens digit selects the hour mode as well. At 14:00, writing 9
            // chooses 24-hour mode and sets 1 * 10 + 4 = 14.
            if (v & 8) {
                *c.hour24 = 1;
                c.apply(rtc_set_hour, rtc_set_latched_hour, (v & 3) * 10 + hour % 10);
            } else {
                *c.hour24 = 0;
                // In 12-hour mode bit 2 is the pm flag. At 2 o'clock, writing 5 gives tens 1 and
                // pm, so the hour becomes 12 pm.
                c.apply(rtc_set_hour_am_pm, rtc_set_latched_hour_am_pm,
                        ((v & 3) * 10 + hour12 % 10) | ((v & 4) ? 0x20 : 0));
            }
            break;
        case DAY_U: c.apply(rtc_set_day_of_month, rtc_set_latched_day_of_month, day / 10 * 10 + d); break;
        case DAY_T: c.apply(rtc_set_day_of_month, rtc_set_latched_day_of_month, (v & 3) * 10 + day % 10); break;
        case MON_U: c.apply(rtc_set_month, rtc_set_latched_month, mon / 10 * 10 + d); break;
        // A month has a tens digit of 0 or 1, so one bit is enough.
        case MON_T: c.apply(rtc_set_month, rtc_set_latched_month, (v & 1) * 10 + mon % 10); break;
        case YEAR_U: c.apply(rtc_set_year, rtc_set_latched_year, year / 10 * 10 + d); break;
        case YEAR_T:
            // A tens digit above 9 counts as 9, as the units digits do.
            c.apply(rtc_set_year, rtc_set_latched_year, (v < 10 ? v : 9) * 10 + year % 10);
            break;
    }
}

// The result points into the chip, so it must not outlive it. Writes through it change the chip's
// own mode, latch and offset.
Clock clock_of(rtc_58321a_t *c)
{
    return Clock{c->stopped, &c->hour24, &c->latch, &c->offset};
}

Clock clock_of(rtc_72421_t *c)
{
    return Clock{c->stopped, &c->hour24, &c->latch, &c->offset};
}

// 58321A addresses 0-12; 6 is the weekday.
const int field_58321a[13] = {SEC_U, SEC_T, MIN_U, MIN_T, HOUR_U, HOUR_T, -1,
                              DAY_U, DAY_T, MON_U, MON_T, YEAR_U, YEAR_T};

// Weekday of the chip's own time, latched or running, before the day offset is added. It already
// includes the time offset, so it can differ from the weekday of the computer.
int host_weekday(const rtc_72421_t *c)
{
    return rtc_get_weekday(c->stopped ? c->latch : rtc_get_time(c->offset));
}

// These clocks keep no RAM or register image, so both sizes are 0 and only the offset and latch
// fields of the record matter. With no record, both are 0 and the clock starts at host time.
int64_t loaded_offset(const char *device, int *latch)
{
    if (!rtc_load_context(device, 0, 0)) {
        *latch = 0;
        return 0;
    }
    lib_free(rtc_get_loaded_ram());
    lib_free(rtc_get_loaded_clockregs());
    *latch = rtc_get_loaded_latch();
    return rtc_get_loaded_offset();
}

// On a refused version the module is closed here, so a caller that gets -1 must return without
// closing it again.
int check_module(snapshot_module_t *m, uint8_t major, uint8_t minor)
{
    if (snapshot_module_check_version(major, minor, 0, 0) < 0) {
        snapshot_module_close(m);
        return -1;
    }
    return 0;
}

}  // namespace

// The zeroed structure starts the clock running at address 0. old_offset remembers the loaded
// value so that destroy can tell whether the time was set. The latch field of the record is not
// used by this chip.
rtc_58321a_t *rtc58321a_init(const char *device)
{
    auto *c = static_cast<rtc_58321a_t *>(lib_calloc(1, sizeof(rtc_58321a_t)));
    int latch;
    c->offset = c->old_offset = loaded_offset(device, &latch);
    c->hour24 = 1;
    c->device = lib_strdup(device);
    return c;
}

// The record is written only if the offset moved since it was loaded, so a clock that was merely
// read leaves the data file alone. It must be saved before the device name is freed.
void rtc58321a_destroy(rtc_58321a_t *c, int save)
{
    if (c == nullptr) {
        return;
    }
    if (save && c->offset != c->old_offset) {
        rtc_save_context(nullptr, 0, nullptr, 0, c->device, c->offset, 0);
    }
    lib_free(c->device);
    lib_free(c);
}

void rtc58321a_set_address(rtc_58321a_t *c, uint8_t value)
{
    // Four bits allow 13 to 15 as well, addresses without a register: they read as 0 and ignore
    // writes.
    c->address = value & 0x0f;
}

uint8_t rtc58321a_read(rtc_58321a_t *c)
{
    Clock clock = clock_of(c);
    if (c->address == 6) {
        // Adding 6 modulo 7 steps back one day without going negative: 3 becomes 2, and 0 becomes
        // 6.
        return (uint8_t)((rtc_get_weekday(clock.now()) + 6) % 7);  // Monday 0 .. Sunday 6
    }
    // Guards the index into the 13-entry field table. Address 6 has been dealt with above, so its
    // -1 never reaches read_digit.
    if (c->address > 12) {
        return 0;
    }
    return read_digit(clock, (Field)field_58321a[c->address], true);
}

void rtc58321a_write(rtc_58321a_t *c, uint8_t value)
{
    Clock clock = clock_of(c);
    // The weekday setters take no BCD argument and so don't fit Clock::apply; the choice between
    // latch and offset is made here instead. The mapping undoes the one in the read: a written 2
    // becomes 3.
    if (c->address == 6) {
        int v = value & 7;
        int weekday = v <= 5 ? v + 1 : 0;  // 6 and 7: Sunday
        if (c->stopped) {
            c->latch = rtc_set_latched_weekday(weekday, c->latch);
        } else {
            c->offset = rtc_set_weekday(weekday, c->offset);
        }
    } else if (c->address <= 12) {
        write_digit(clock, (Field)field_58321a[c->address], value);
    }
}

int rtc58321a_snapshot_write(rtc_58321a_t *c, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "RTC_58321A", 0, 0);
    if (m == nullptr) {
        return -1;
    }
    // The order of the fields is the format and must match the read function. The chain stops at
    // the first failure, but the module is closed in either case.
    bool ok = snapshot_module_write_byte(m, (uint8_t)c->stopped) == 0
              && snapshot_module_write_byte(m, (uint8_t)c->hour24) == 0
              && snapshot_module_write_byte(m, c->address) == 0 && rtc_write_time(m, c->latch) == 0
              && rtc_write_time(m, c->offset) == 0 && rtc_write_time(m, c->old_offset) == 0
              && snapshot_module_write_string(m, c->device) == 0;
    return snapshot_module_close(m) < 0 || !ok ? -1 : 0;
}

int rtc58321a_snapshot_read(rtc_58321a_t *c, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "RTC_58321A", &major, &minor);
    if (m == nullptr || check_module(m, major, minor) < 0) {
        return -1;
    }
    // Everything is read into locals first, so a truncated module returns -1 with the chip
    // unchanged.
    uint8_t stopped = 0, hour24 = 0, address = 0;
    time_t latch = 0;
    int64_t offset = 0, old_offset = 0;
    char *device = nullptr;
    bool ok = snapshot_module_read_byte(m, &stopped) == 0 && snapshot_module_read_byte(m, &hour24) == 0
              && snapshot_module_read_byte(m, &address) == 0 && rtc_read_abs_time(m, &latch) == 0
              && rtc_read_offset(m, &offset) == 0 && rtc_read_offset(m, &old_offset) == 0
              && snapshot_module_read_string(m, &device) == 0;
    snapshot_module_close(m);
    // The name is read because it is part of the module, then dropped: the chip keeps the device
    // name it was created with.
    lib_free(device);
    if (!ok) {
        return -1;
    }
    c->stopped = stopped != 0;
    c->hour24 = hour24 != 0;
    c->address = address & 0x0f;
    c->latch = latch;
    c->offset = offset;
    c->old_offset = old_offset;
    return 0;
}

rtc_72421_t *rtc72421_init(const char *device)
{
    auto *c = static_cast<rtc_72421_t *>(lib_calloc(1, sizeof(rtc_72421_t)));
    int latch;
    // The offset must be in place before the weekday is worked out below, because host_weekday
    // depends on it.
    c->offset = c->old_offset = loaded_offset(device, &latch);
    // For this chip the latch field of the record holds the weekday offset in days, not a time.
    c->day_offset = c->old_day_offset = latch;
    // The register has to start from the current weekday, since every later write derives the day
    // offset from it. Adding 7 before the second modulo handles negative sums: 1 - 3 = -2 becomes
    // 5.
    c->weekday = (uint8_t)(((host_weekday(c) + c->day_offset) % 7 + 7) % 7);
    c->device = lib_strdup(device);
    return c;
}

void rtc72421_destroy(rtc_72421_t *c, int save)
{
    if (c == nullptr) {
        return;
    }
    // The weekday register lives in the day offset: a weekday set alone is
    // kept as well as a changed time.
    if (save && (c->offset != c->old_offset || c->day_offset != c->old_day_offset)) {
        // The day offset goes into the latch field, where init picks it up again.
        rtc_save_context(nullptr, 0, nullptr, 0, c->device, c->offset, c->day_offset);
    }
    lib_free(c->device);
    lib_free(c);
}

uint8_t rtc72421_read(rtc_72421_t *c, uint8_t address)
{
    address &= 0x0f;
    switch (address) {
        case 12: {
            // A halted clock has its own day offset, because the latched time and the running time
            // may fall on different weekdays.
            int off = c->stopped ? c->halted_day_offset : c->day_offset;
            return (uint8_t)(((host_weekday(c) + off) % 7 + 7) % 7);
        }
        case 13: return 0;
        case 14: return c->reg_e & 0x0f;
        case 15: return (uint8_t)((c->hour24 ? 4 : 0) | (c->stopped ? 2 : 0));
        // Addresses 0 to 11 follow the order of Field, so the address serves directly as the enum
        // value.
        default: return read_digit(clock_of(c), (Field)address, false);
    }
}

void rtc72421_write(rtc_72421_t *c, uint8_t address, uint8_t value)
{
    address &= 0x0f;
    uint8_t v = value & 0x0f;
    switch (address) {
        // Keeps the register within 0 to 6, the range the snapshot reader accepts.
        case 12: c->weekday = v < 6 ? v : 6; break;
        case 13: c->reg_d = v; break;
        case 14: c->reg_e = v; break;
        case 15:
            c->reg_f = v;
            c->hour24 = (v & 4) ? 1 : 0;
            if (v & 2) {
                // Freezes the time at the moment of the halt; digit writes then edit this latch.
                c->latch = rtc_get_time(c->offset);
                c->stopped = 1;
            } else if (c->stopped) {
                // Makes the clock go on from the latched time. With a latch of 1000 and a host
                // time of 1600 the offset becomes -600, so the time spent halted is not counted.
                c->offset = (int64_t)c->latch - (int64_t)rtc_get_time(0);
                c->stopped = 0;
            }
            break;
        default: {
            Clock clock = clock_of(c);
            write_digit(clock, (Field)address, value);
            break;
        }
    }
    // The weekday register keeps its last written value.
    int off = c->weekday - host_weekday(c);
    if (c->stopped) {
        c->halted_day_offset = off;
    } else {
        c->day_offset = off;
    }
}

int rtc72421_snapshot_write(rtc_72421_t *c, snapshot_t *s)
{
    snapshot_module_t *m = snapshot_module_create(s, "RTC_72421", 0, 0);
    if (m == nullptr) {
        return -1;
    }
    bool ok = snapshot_module_write_byte(m, (uint8_t)c->stopped) == 0
              && snapshot_module_write_byte(m, (uint8_t)c->hour24) == 0
              && snapshot_module_write_byte(m, (uint8_t)(int8_t)c->day_offset) == 0
              && snapshot_module_write_byte(m, (uint8_t)(int8_t)c->halted_day_offset) == 0
              && snapshot_module_write_byte(m, c->weekday) == 0 && rtc_write_time(m, c->latch) == 0
              && rtc_write_time(m, c->offset) == 0 && rtc_write_time(m, c->old_offset) == 0
              && snapshot_module_write_string(m, c->device) == 0;
    return snapshot_module_close(m) < 0 || !ok ? -1 : 0;
}

int rtc72421_snapshot_read(rtc_72421_t *c, snapshot_t *s)
{
    uint8_t major = 0, minor = 0;
    snapshot_module_t *m = snapshot_module_open(s, "RTC_72421", &major, &minor);
    if (m == nullptr || check_module(m, major, minor) < 0) {
        return -1;
    }
    uint8_t stopped = 0, hour24 = 0, day = 0, halted_day = 0, weekday = 0;
    time_t latch = 0;
    int64_t offset = 0, old_offset = 0;
    char *device = nullptr;
    bool ok = snapshot_module_read_byte(m, &stopped) == 0 && snapshot_module_read_byte(m, &hour24) == 0
              && snapshot_module_read_byte(m, &day) == 0 && snapshot_module_read_byte(m, &halted_day) == 0
              && snapshot_module_read_byte(m, &weekday) == 0 && rtc_read_abs_time(m, &latch) == 0
              && rtc_read_offset(m, &offset) == 0 && rtc_read_offset(m, &old_offset) == 0
              && snapshot_module_read_string(m, &device) == 0;
    snapshot_module_close(m);
    lib_free(device);
    // A weekday above 6 rejects the whole module before any field of the chip is touched.
    if (!ok || weekday > 6) {
        return -1;
    }
    c->stopped = stopped != 0;
    c->hour24 = hour24 != 0;
    c->day_offset = (int8_t)day;
    c->halted_day_offset = (int8_t)halted_day;
    c->weekday = weekday;
    c->latch = latch;
    c->offset = offset;
    c->old_offset = old_offset;
    return 0;
}
