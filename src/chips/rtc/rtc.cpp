// The clocks' time layer: field getters and setters over the host's local time.
#include "chips/rtc/rtc.h"

#include <sys/time.h>

namespace {

// Converts between a time_t and the single calendar fields that clock chips show, in plain numbers
// or BCD, by the host's local time. Getters break the time down and pick a field. Latched setters
// put one field into a given time and return the new time, or the old one when the value is
// refused. Offset setters run the same latched setters on the current time and add the movement to
// the offset, so both kinds share one set of range checks. The host time can be fixed for all
// clocks at once.
int to_bcd(int v)
{
    return v + (v / 10) * 6;
}

// 0x59 gives 9 + 5 * 10 = 59. Digits above 9 are not refused here: 0x7f gives 15 + 70 = 85, which
// the range check in replace then turns down for seconds.
int from_bcd(int b)
{
    return (b % 16) + (b / 16) * 10;
}

int out(int v, int bcd)
{
    return bcd ? to_bcd(v) : v;
}

struct tm broken(time_t t)
{
    // localtime_r fills the caller's own structure, so a later call cannot overwrite a result
    // still in use.
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm;
}

bool leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int month_days(const struct tm &tm)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = tm.tm_year + 1900;
    // tm_mon counts from 0, so 1 is February.
    return tm.tm_mon == 1 && leap(y) ? 29 : days[tm.tm_mon];
}

enum Field { SEC, MIN, HOUR, MDAY, MON, YEAR, CENT };

// Replaces one field of t; false when the value is out of range.
bool replace(time_t t, Field f, int value, time_t *result)
{
    // Works on a broken-down copy, so the fields not named keep their values until mktime puts the
    // time together again.
    struct tm tm = broken(t);
    switch (f) {
        case SEC:
        case MIN:
            if (value < 0 || value > 59) {
                return false;
            }
            (f == SEC ? tm.tm_sec : tm.tm_min) = value;
            break;
        case HOUR:
            if (value < 0 || value > 23) {
                return false;
            }
            tm.tm_hour = value;
            break;
        case MDAY:
            // The limit comes from the month and year already in t, so 31 is refused while the
            // month is April. When several fields are set, their order matters.
            if (value < 1 || value > month_days(tm)) {
                return false;
            }
            tm.tm_mday = value;
            break;
        case MON:
            if (value < 1 || value > 12) {
                return false;
            }
            // The day is not changed here, and mktime carries a day too large for the month
            // forward: 31 January 2023 set to month 2 becomes 3 March.
            tm.tm_mon = value - 1;
            break;
        case YEAR:
            if (value < 0 || value > 99) {
                return false;
            }
            // Keeps the century: in 2023 a value of 5 gives 2000 + 5 - 1900 = 105, the year 2005.
            tm.tm_year = ((tm.tm_year + 1900) / 100) * 100 + value - 1900;
            break;
        case CENT:
            if (value != 19 && value != 20) {
                return false;
            }
            // Keeps the year within the century: 2023 with 19 becomes 1923.
            tm.tm_year = value * 100 + (tm.tm_year + 1900) % 100 - 1900;
            break;
    }
    // Lets mktime work out daylight saving for the new date; the old flag could move the hour when
    // a change crosses from summer to winter.
    tm.tm_isdst = -1;
    *result = mktime(&tm);
    // mktime reports failure as -1, so the second before the epoch counts as refused as well.
    return *result != (time_t)-1;
}

time_t set_latched(Field f, int value, time_t latch, int bcd)
{
    if (bcd) {
        value = from_bcd(value);
    }
    time_t r;
    // A refused value returns the latch itself, which by_latched then sees as no movement.
    return replace(latch, f, value, &r) ? r : latch;
}

// The 24-hour value of a 12-hour register value; -1 when refused.
int hour_of_am_pm(int value, int bcd)
{
    // Bit 5 is the PM flag and the five bits below it the hour. 0x32 is 12 PM and gives 12, 0x12
    // is 12 AM and gives 0, 0x23 gives 15.
    int h = value & 0x1f;
    if (bcd) {
        h = from_bcd(h);
    }
    bool pm = value >= 0x20;
    if (pm) {
        h = h == 12 ? 12 : h + 12;
    } else if (h == 12) {
        h = 0;
    }
    return h > 23 ? -1 : h;
}

// Moves t by whole days so that a day counter reading `current` reads
// `value`; a value outside 0..last leaves t as it is.
time_t set_day_count(time_t t, int value, int current, int last)
{
    if (value < 0 || value > last) {
        return t;
    }
    // Moving from Wednesday (3) to Friday (5) adds two days; a lower value moves back, so a
    // weekday change stays within the week from Sunday to Saturday.
    return t + (time_t)(value - current) * 86400;
}

// The offset that moves the clock's current time as `set` moves it.
int64_t by_latched(time_t (*set)(int, time_t, int), int value, int64_t offset, int bcd)
{
    // The time is read once and used on both sides of the difference, so a tick of the host cannot
    // enter the offset. At 12:00:30, setting the seconds to 10 moves the offset by -20.
    time_t t = rtc_get_time(offset);
    return offset + (int64_t)(set(value, t, bcd) - t);
}

// The same for setters that take no BCD flag; the type of `set` chooses the overload.
int64_t by_latched(time_t (*set)(int, time_t), int value, int64_t offset)
{
    time_t t = rtc_get_time(offset);
    return offset + (int64_t)(set(value, t) - t);
}

}  // namespace

int rtc_get_centisecond(int bcd)
{
    // Hundredths come straight from the host, with no offset, because offsets are whole seconds.
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return out((int)(tv.tv_usec / 10000), bcd);
}

int rtc_get_second(time_t t, int bcd)
{
    return out(broken(t).tm_sec, bcd);
}

int rtc_get_minute(time_t t, int bcd)
{
    return out(broken(t).tm_min, bcd);
}

int rtc_get_hour(time_t t, int bcd)
{
    return out(broken(t).tm_hour, bcd);
}

int rtc_get_hour_am_pm(time_t t, int bcd)
{
    int h = broken(t).tm_hour;
    int pm = h >= 12 ? 0x20 : 0;
    // Hours 0 and 12 both show as 12. The PM flag is added after the BCD conversion so that it
    // lands in bit 5: 15 gives 0x03 + 0x20 = 0x23.
    int h12 = h % 12 == 0 ? 12 : h % 12;
    return out(h12, bcd) + pm;
}

int rtc_get_day_of_month(time_t t, int bcd)
{
    return out(broken(t).tm_mday, bcd);
}

int rtc_get_month(time_t t, int bcd)
{
    return out(broken(t).tm_mon + 1, bcd);
}

int rtc_get_year(time_t t, int bcd)
{
    return out((broken(t).tm_year + 1900) % 100, bcd);
}

int rtc_get_century(time_t t, int bcd)
{
    return out((broken(t).tm_year + 1900) / 100, bcd);
}

int rtc_get_weekday(time_t t)
{
    return broken(t).tm_wday;
}

int rtc_get_day_of_year(time_t t)
{
    return broken(t).tm_yday;
}

int rtc_get_dst(time_t t)
{
    // tm_isdst is negative when the state is unknown, which counts as no daylight saving.
    return broken(t).tm_isdst > 0;
}

namespace {
// 0 means that the host's running clock is used, so passing 0 to rtc_set_host_time lets time run
// again.
time_t fixed_host_time = 0;
}

void rtc_set_host_time(time_t t)
{
    fixed_host_time = t;
}

time_t rtc_get_time(int64_t offset)
{
    time_t host = fixed_host_time ? fixed_host_time : time(nullptr);
    return (time_t)((int64_t)host + offset);
}

// An offset setter is the latched setter applied to the clock's current time:
// the new offset moves by as much as the setter moved that time.
int64_t rtc_set_second(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_second, value, offset, bcd);
}

int64_t rtc_set_minute(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_minute, value, offset, bcd);
}

int64_t rtc_set_hour(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_hour, value, offset, bcd);
}

int64_t rtc_set_hour_am_pm(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_hour_am_pm, value, offset, bcd);
}

int64_t rtc_set_day_of_month(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_day_of_month, value, offset, bcd);
}

int64_t rtc_set_month(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_month, value, offset, bcd);
}

int64_t rtc_set_year(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_year, value, offset, bcd);
}

int64_t rtc_set_century(int value, int64_t offset, int bcd)
{
    return by_latched(rtc_set_latched_century, value, offset, bcd);
}

int64_t rtc_set_weekday(int value, int64_t offset)
{
    return by_latched(rtc_set_latched_weekday, value, offset);
}

int64_t rtc_set_day_of_year(int value, int64_t offset)
{
    return by_latched(rtc_set_latched_day_of_year, value, offset);
}

time_t rtc_set_latched_second(int value, time_t latch, int bcd)
{
    return set_latched(SEC, value, latch, bcd);
}

time_t rtc_set_latched_minute(int value, time_t latch, int bcd)
{
    return set_latched(MIN, value, latch, bcd);
}

time_t rtc_set_latched_hour(int value, time_t latch, int bcd)
{
    return set_latched(HOUR, value, latch, bcd);
}

time_t rtc_set_latched_hour_am_pm(int value, time_t latch, int bcd)
{
    int h = hour_of_am_pm(value, bcd);
    // The hour is already a plain number here, hence the BCD flag of 0; a second conversion would
    // turn 23 into 17.
    return h < 0 ? latch : set_latched(HOUR, h, latch, 0);
}

time_t rtc_set_latched_day_of_month(int value, time_t latch, int bcd)
{
    return set_latched(MDAY, value, latch, bcd);
}

time_t rtc_set_latched_month(int value, time_t latch, int bcd)
{
    return set_latched(MON, value, latch, bcd);
}

time_t rtc_set_latched_year(int value, time_t latch, int bcd)
{
    return set_latched(YEAR, value, latch, bcd);
}

time_t rtc_set_latched_century(int value, time_t latch, int bcd)
{
    return set_latched(CENT, value, latch, bcd);
}

time_t rtc_set_latched_weekday(int value, time_t latch)
{
    return set_day_count(latch, value, rtc_get_weekday(latch), 6);
}

time_t rtc_set_latched_day_of_year(int value, time_t latch)
{
    // Days of the year count from 0, so the last one is 365 in a leap year and 364 otherwise.
    int last = leap(broken(latch).tm_year + 1900) ? 365 : 364;
    return set_day_count(latch, value, rtc_get_day_of_year(latch), last);
}
