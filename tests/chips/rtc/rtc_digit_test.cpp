// Digit-register clocks 58321A and 72421 at an injected host time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "chips/rtc/rtc.h"
#include "chips/rtc/rtc_digit.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// Takes calendar numbers as they are written, whereas struct tm counts years from 1900 and months
// from 0: March 2025 is stored as 125 and 2. timegm reads the fields as UTC.
time_t utc(int year, int mon, int mday, int hour, int min, int sec)
{
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = mday;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    return timegm(&tm);
}

// Removes the data file before each test, so that a clock created under a reused name does not
// pick up a record saved by an earlier test. Each test pins its own host time and creates its own
// clocks.
class RtcDigit : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        char *p = rtc_get_file_path();
        remove(p);
        lib_free(p);
    }
    void TearDown() override { rtc_set_host_time(0); }
};

// Reads the digits from first to last, both included. This chip is read through an address latch,
// so the address is set before each read and is left at last afterwards.
std::vector<int> digits_58321a(rtc_58321a_t *c, int first, int last)
{
    std::vector<int> out;
    for (int a = first; a <= last; a++) {
        rtc58321a_set_address(c, (uint8_t)a);
        out.push_back(rtc58321a_read(c));
    }
    return out;
}

TEST_F(RtcDigit, Reads58321aIn24And12HourMode)
{
    rtc_set_host_time(utc(2025, 3, 19, 21, 37, 5));  // a Wednesday
    rtc_58321a_t *c = rtc58321a_init("TEST58321A");
    // Digit 5 is 10 because the hour tens, 2, share the register with the 24-hour flag, 8. Digit 6
    // is 2 because this chip counts weekdays from Monday as 0.
    EXPECT_EQ(digits_58321a(c, 0, 15), (std::vector<int>{5, 0, 7, 3, 1, 10, 2, 9, 1, 3, 0, 5, 2, 0, 0, 0}));
    // Hours tens with bit 3 clear: 12-hour mode, PM from bit 2.
    rtc58321a_set_address(c, 5);
    // The hour was 21, which is 9 PM in the 12-hour form, so tens 0 with the PM bit keeps it at 21
    // and the units now read 9.
    rtc58321a_write(c, 4);
    EXPECT_EQ(digits_58321a(c, 4, 5), (std::vector<int>{9, 4}));
    rtc58321a_set_address(c, 5);
    rtc58321a_write(c, 0);  // 9 AM
    rtc58321a_write(c, 8);  // back to 24-hour: hour 09
    EXPECT_EQ(digits_58321a(c, 4, 5), (std::vector<int>{9, 8}));
    rtc58321a_destroy(c, 0);
}

TEST_F(RtcDigit, DigitWrites)
{
    struct Row {
        int address;
        uint8_t value;
        time_t expect;
    };
    const time_t base = utc(2025, 3, 19, 12, 34, 56);  // Wednesday
    // A write replaces one digit and the range check applies to the resulting pair: tens 5 on
    // minute 34 gives 54, tens 7 gives 74. Weekday writes move the date within the week that
    // starts on Sunday the 16th, although the register numbers Sunday as 6.
    const Row rows[] = {
        {3, 5, utc(2025, 3, 19, 12, 54, 56)},   // minutes tens
        {3, 7, base},                           // minute 74: refused
        {0, 12, utc(2025, 3, 19, 12, 34, 59)},  // seconds units 12 -> 9
        {1, 0x0d, utc(2025, 3, 19, 12, 34, 56)},  // (13 & 7) * 10 + 6 = 56
        {6, 6, utc(2025, 3, 16, 12, 34, 56)},   // weekday Sunday: three days back
        {6, 0, utc(2025, 3, 17, 12, 34, 56)},   // Monday: two days back
        {6, 7, utc(2025, 3, 16, 12, 34, 56)},   // 7 is Sunday too
        {8, 3, base},                           // day tens 3: the 39th, refused
        {8, 2, utc(2025, 3, 29, 12, 34, 56)},
        {12, 0x0b, utc(2095, 3, 19, 12, 34, 56)},  // year tens above 9: 9
        {10, 1, utc(2025, 3, 19, 12, 34, 56)},  // month 13 refused
        {13, 5, base},                          // ignored
    };
    for (const Row &row : rows) {
        // Each row gets a new clock at the base time and destroys it without saving, so no row
        // builds on the offset of the one before.
        rtc_set_host_time(base);
        rtc_58321a_t *c = rtc58321a_init("TEST58321A");
        rtc58321a_set_address(c, (uint8_t)row.address);
        rtc58321a_write(c, row.value);
        // The clock stores its time as an offset to the host clock; with the host pinned,
        // rtc_get_time turns it into an exact time.
        EXPECT_EQ(rtc_get_time(c->offset), row.expect) << row.address << " " << (int)row.value;
        if (row.address == 6) {
            EXPECT_EQ(rtc58321a_read(c), row.value == 7 ? 6 : row.value);
        }
        rtc58321a_destroy(c, 0);
    }
}

TEST_F(RtcDigit, Stop72421AndResumeIn24HourMode)
{
    rtc_set_host_time(utc(2025, 3, 19, 8, 5, 30));
    rtc_72421_t *c = rtc72421_init("TEST72421");
    EXPECT_EQ(rtc72421_read(c, 15), 0);
    EXPECT_EQ(rtc72421_read(c, 5), 0);  // 12-hour mode, AM
    // In register 15 bit 1 stops the clock and bit 2 selects the 24-hour form. The time is held at
    // 08:05:30 while the host moves on to 08:07:41.
    rtc72421_write(c, 15, 0x2);
    EXPECT_EQ(rtc72421_read(c, 15), 2);
    rtc_set_host_time(utc(2025, 3, 19, 8, 7, 41));
    EXPECT_EQ(rtc72421_read(c, 0), 0);
    EXPECT_EQ(rtc72421_read(c, 1), 3);
    EXPECT_EQ(rtc72421_read(c, 2), 5);
    // One write clears the stop bit and sets the 24-hour bit. Counting resumes from the held time,
    // so one host second later the clock shows 08:05:31.
    rtc72421_write(c, 15, 0x4);
    EXPECT_EQ(rtc72421_read(c, 15), 4);
    rtc_set_host_time(utc(2025, 3, 19, 8, 7, 42));
    EXPECT_EQ(rtc72421_read(c, 0), 1);  // runs on from 08:05:30
    EXPECT_EQ(rtc72421_read(c, 2), 5);
    // Registers D and E.
    rtc72421_write(c, 13, 0x3f);
    // Only the low four bits are kept, so 0x1a reads back as 0x0a.
    rtc72421_write(c, 14, 0x1a);
    EXPECT_EQ(rtc72421_read(c, 13), 0);
    EXPECT_EQ(rtc72421_read(c, 14), 0x0a);
    rtc72421_destroy(c, 0);
}

TEST_F(RtcDigit, WeekdayRegisterKeepsItsValueAndTheRecordKeepsTheOffsets)
{
    rtc_set_host_time(utc(2025, 3, 19, 12, 0, 0));  // Wednesday
    rtc_72421_t *c = rtc72421_init("TEST72421");
    // Here weekdays count from Sunday as 0, so Wednesday is 3, where the 58321A gives 2.
    EXPECT_EQ(rtc72421_read(c, 12), 3);
    rtc72421_write(c, 12, 1);
    rtc72421_write(c, 6, 4);  // the 14th
    // The 14th is a Friday, which would be 5, and five days back from the written 1 would be 3.
    // The register still reads 1, so changing the day re-anchors the weekday.
    EXPECT_EQ(rtc72421_read(c, 12), 1);
    EXPECT_EQ(rtc72421_read(c, 6), 4);
    rtc72421_write(c, 12, 9);  // at most 6
    EXPECT_EQ(rtc72421_read(c, 12), 6);
    // The 1 asks for the state to be saved; the next clock with the same name starts from that
    // record.
    rtc72421_destroy(c, 1);

    rtc_72421_t *again = rtc72421_init("TEST72421");
    EXPECT_EQ(rtc72421_read(again, 6), 4);
    EXPECT_EQ(rtc72421_read(again, 12), 6);
    rtc72421_destroy(again, 0);
}

TEST_F(RtcDigit, AWeekdayWrittenAloneLivesInTheRecord)
{
    rtc_set_host_time(utc(2025, 3, 19, 12, 0, 0));  // Wednesday
    rtc_72421_t *c = rtc72421_init("TEST72421");
    rtc72421_write(c, 12, 5);
    rtc72421_destroy(c, 1);

    rtc_set_host_time(utc(2025, 3, 20, 12, 0, 0));  // a day later
    rtc_72421_t *again = rtc72421_init("TEST72421");
    // The 20th is a Thursday, 4 by the calendar. The written 5 for Wednesday is kept as a shift of
    // two days, which gives 6 here.
    EXPECT_EQ(rtc72421_read(again, 12), 6);
    rtc72421_destroy(again, 0);
}

TEST_F(RtcDigit, SnapshotsRoundTripAndRefuseNewerModules)
{
    std::string dir = okra_test::make_temp_dir("rtcdigit");
    rtc_set_host_time(utc(2025, 3, 19, 12, 0, 0));
    rtc_72421_t *a = rtc72421_init("TEST72421");
    rtc72421_write(a, 12, 5);
    rtc72421_write(a, 15, 6);  // stopped, 24-hour
    rtc_58321a_t *x = rtc58321a_init("TEST58321A");
    rtc58321a_set_address(x, 3);
    rtc58321a_write(x, 1);
    ASSERT_EQ(okra_test::write_snapshot(dir + "/s.osf", [&](snapshot_t *s) {
        // A plain | runs both writers whatever the first returns, and the result is 0 only if both
        // returned 0.
        return rtc72421_snapshot_write(a, s) | rtc58321a_snapshot_write(x, s);
    }), 0);
    // Moving the host before the restore shows that the stopped clock keeps its own time and does
    // not take the new one.
    rtc_set_host_time(utc(2025, 3, 20, 1, 0, 0));
    rtc_72421_t *b = rtc72421_init("TEST72421");
    rtc_58321a_t *y = rtc58321a_init("TEST58321A");
    ASSERT_EQ(okra_test::read_snapshot(dir + "/s.osf", [&](snapshot_t *s) {
        return rtc72421_snapshot_read(b, s) | rtc58321a_snapshot_read(y, s);
    }), 0);
    for (uint8_t r = 0; r < 16; r++) {
        EXPECT_EQ(rtc72421_read(b, r), rtc72421_read(a, r)) << (int)r;
    }
    rtc58321a_set_address(x, 3);
    EXPECT_EQ(y->address, 3);
    EXPECT_EQ(y->offset, x->offset);

    ASSERT_EQ(okra_test::write_snapshot(dir + "/new.osf", [&](snapshot_t *s) {
        // The module has a newer minor version and no content. The error code checked below ties
        // the refusal to the version and not to the missing data.
        snapshot_module_t *m = snapshot_module_create(s, "RTC_72421", 0, 1);
        return snapshot_module_close(m);
    }), 0);
    EXPECT_EQ(okra_test::read_snapshot(dir + "/new.osf", [&](snapshot_t *s) { return rtc72421_snapshot_read(b, s); }), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
    rtc72421_destroy(a, 0);
    rtc72421_destroy(b, 0);
    rtc58321a_destroy(x, 0);
    rtc58321a_destroy(y, 0);
}

}  // namespace
