// DS1216E phantom clock: pattern recognition, the bit transfer, halting,
// the data-file record and the snapshot, at an injected host time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "chips/rtc/ds1216e.h"
#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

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

const uint8_t pattern[8] = {0xc5, 0x3a, 0xa3, 0x5c, 0xc5, 0x3a, 0xa3, 0x5c};
constexpr uint8_t ROM = 0xaa;

class Ds1216e : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        char *p = rtc_get_file_path();
        remove(p);
        lib_free(p);
        rtc_set_host_time(utc(2025, 3, 19, 21, 37, 5));  // Wednesday
        clock = ds1216e_init("TESTDS1216E");
    }
    void TearDown() override
    {
        ds1216e_destroy(clock, 0);
        rtc_set_host_time(0);
    }

    // One pattern bit per access: A0 the bit, A2 low.
    void send_pattern(int bits = 64)
    {
        for (int n = 0; n < bits; n++) {
            EXPECT_EQ(ds1216e_read(clock, (uint16_t)((pattern[n / 8] >> (n % 8)) & 1), ROM), ROM);
        }
    }
    std::vector<uint8_t> read_registers()
    {
        std::vector<uint8_t> regs(8, 0);
        for (int n = 0; n < 64; n++) {
            uint8_t b = ds1216e_read(clock, 0x04, ROM);
            EXPECT_EQ(b & 0xfe, ROM & 0xfe);
            regs[n / 8] |= (uint8_t)((b & 1) << (n % 8));
        }
        return regs;
    }
    void write_registers(const std::vector<uint8_t> &regs)
    {
        for (int n = 0; n < 64; n++) {
            ds1216e_read(clock, (uint16_t)((regs[n / 8] >> (n % 8)) & 1), ROM);
        }
    }

    rtc_ds1216e_t *clock = nullptr;
};

TEST_F(Ds1216e, PatternOpensTheClockAndTheRegistersReadLsbFirst)
{
    send_pattern();
    std::vector<uint8_t> regs = read_registers();
    regs[0] = 0;  // hundredths
    EXPECT_EQ(regs, (std::vector<uint8_t>{0, 0x05, 0x37, 0x21, 3, 0x19, 0x03, 0x25}));
    // Closed again: reads with A2 high give the ROM byte.
    EXPECT_EQ(ds1216e_read(clock, 0x04, 0x55), 0x55);
}

TEST_F(Ds1216e, WrongBitsAndA2HighRestartThePattern)
{
    // A2 high in the middle of the pattern starts it over.
    send_pattern(30);
    EXPECT_EQ(ds1216e_read(clock, 0x04, ROM), ROM);
    send_pattern();
    EXPECT_EQ(read_registers()[1], 0x05);

    // A wrong bit: the rest of the pattern is ignored until A2 is high.
    send_pattern(10);
    ds1216e_read(clock, (uint16_t)(((pattern[1] >> 2) & 1) ^ 1), ROM);
    send_pattern();
    EXPECT_EQ(ds1216e_read(clock, 0x04, 0x00), 0x00);  // not open: the ROM byte
    send_pattern();
    EXPECT_EQ(read_registers()[2], 0x37);
}

TEST_F(Ds1216e, WritesSetTheTimeAndOscHalts)
{
    // 1999-12-31 23:59:58, weekday 7 (reads back 0), oscillator off.
    send_pattern();
    write_registers({0x00, 0x58, 0x59, 0x23, 0x20 | 0x07, 0x31, 0x12, 0x99});
    rtc_set_host_time(utc(2025, 3, 19, 21, 40, 0));
    send_pattern();
    std::vector<uint8_t> regs = read_registers();
    EXPECT_EQ(std::vector<uint8_t>(regs.begin() + 1, regs.end()),
              (std::vector<uint8_t>{0x58, 0x59, 0x23, 0x20 | 0x00, 0x31, 0x12, 0x99}));
    // OSC clear resumes the clock from the frozen time.
    send_pattern();
    regs[4] = 0x00;
    write_registers(regs);
    rtc_set_host_time(utc(2025, 3, 19, 21, 40, 3));
    send_pattern();
    regs = read_registers();
    EXPECT_EQ(regs[1], 0x01);
    EXPECT_EQ(regs[7], 0x00);  // 2000
    EXPECT_EQ(regs[4], 0x00 + 1);  // the weekday moved on with the date
}

TEST_F(Ds1216e, TwelveHourModeAndTheRecord)
{
    send_pattern();
    write_registers({0x00, 0x00, 0x15, 0x80 | 0x20 | 0x09, 0x03, 0x19, 0x03, 0x25});
    send_pattern();
    std::vector<uint8_t> regs = read_registers();
    EXPECT_EQ(regs[3], 0x80 | 0x20 | 0x09);
    EXPECT_EQ(regs[2], 0x15);
    ds1216e_destroy(clock, 1);
    clock = ds1216e_init("TESTDS1216E");
    send_pattern();
    regs = read_registers();
    EXPECT_EQ(regs[2], 0x15);
    EXPECT_EQ(regs[3], 0x21);  // the mode is not in the record: 24-hour
}

TEST_F(Ds1216e, SnapshotMidTransfer)
{
    std::string dir = okra_test::make_temp_dir("ds1216e");
    send_pattern();
    for (int n = 0; n < 12; n++) {
        ds1216e_read(clock, 0x04, ROM);
    }
    ASSERT_EQ(okra_test::write_snapshot(dir + "/s.osf", [&](snapshot_t *s) { return ds1216e_snapshot_write(clock, s); }), 0);
    rtc_ds1216e_t *other = ds1216e_init("TESTDS1216E");
    ASSERT_EQ(okra_test::read_snapshot(dir + "/s.osf", [&](snapshot_t *s) { return ds1216e_snapshot_read(other, s); }), 0);
    for (int n = 12; n < 64; n++) {
        ASSERT_EQ(ds1216e_read(other, 0x04, ROM), ds1216e_read(clock, 0x04, ROM)) << n;
    }
    // After a whole transfer the bit count stays at 64: such a chip saves and
    // restores as well.
    ASSERT_EQ(okra_test::write_snapshot(dir + "/end.osf", [&](snapshot_t *s) { return ds1216e_snapshot_write(clock, s); }), 0);
    EXPECT_EQ(okra_test::read_snapshot(dir + "/end.osf", [&](snapshot_t *s) { return ds1216e_snapshot_read(other, s); }), 0);
    ds1216e_destroy(other, 0);

    int pos = clock->output_pos;
    ASSERT_EQ(okra_test::write_snapshot(dir + "/bad.osf", [&](snapshot_t *s) {
        snapshot_module_t *m = snapshot_module_create(s, "RTC_DS1216E", 0, 0);
        const uint8_t bytes[9] = {0, 0, 0, 0, 0, 1, 200, 0, 0};  // bit count past the registers
        snapshot_module_write_byte_array(m, bytes, 9);
        return snapshot_module_close(m);
    }), 0);
    EXPECT_EQ(okra_test::read_snapshot(dir + "/bad.osf", [&](snapshot_t *s) { return ds1216e_snapshot_read(clock, s); }), -1);
    EXPECT_EQ(clock->output_pos, pos);
}

}  // namespace
