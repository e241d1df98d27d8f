// The three-wire clocks DS1202/DS1302 and DS1602 driven line by line, with
// the host clock pinned (TZ=UTC).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include "chips/rtc/ds1202_1302.h"
#include "chips/rtc/ds1602.h"
#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// Saturday 2000-01-01 12:00:00 UTC.
time_t host_now = 946728000;

// Moves the pinned host clock on.
void advance(time_t seconds)
{
    // The pinned time is absolute, so the running total stays in host_now and is handed over
    // whole. From 12:00:00, advance(75) pins 12:01:15.
    host_now += seconds;
    rtc_set_host_time(host_now);
}

// Fixture with one DS1302 that is reached only through its lines. The three values passed to
// set_lines are, in order, select, clock and data; begin(), put() and get() build a transfer from
// them, and write() and read() wrap a single-byte one.
class SerialClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        // host_now is shared by the tests in this file, so it is put back here; otherwise one
        // test's advance() calls would shift the next test's start. It is pinned before the clock
        // is created.
        host_now = 946728000;
        rtc_set_host_time(host_now);
        rtc = ds1202_1302_init("TESTCLOCK-NONE", 1302);
    }
    void TearDown() override
    {
        ds1202_1302_destroy(rtc, 0);
        rtc_set_host_time(0);
    }

    // Sets the data line while the clock is low, holds it through the rising edge and leaves the
    // clock high. The next bit, sent or received, therefore begins with a falling edge.
    void clock_bit(int bit)
    {
        ds1202_1302_set_lines(rtc, 1, 0, (unsigned)bit);
        ds1202_1302_set_lines(rtc, 1, 1, (unsigned)bit);
    }
    void put(uint8_t v)
    {
        // The least significant bit goes first, so 0x80 is sent as seven zeros and then a one.
        for (int b = 0; b < 8; b++) {
            clock_bit((v >> b) & 1);
        }
    }
    // Bits come out on falling edges; the first is ready after the command.
    uint8_t get()
    {
        uint8_t v = 0;
        for (int b = 0; b < 8; b++) {
            // After a command the clock is already high, so for the first bit this changes
            // nothing. For later bits it raises the clock that the previous step left low, which
            // makes the next falling edge possible.
            ds1202_1302_set_lines(rtc, 1, 1, 0);
            ds1202_1302_set_lines(rtc, 1, 0, 0);
            v |= (uint8_t)(ds1202_1302_read_data_line(rtc) << b);
        }
        return v;
    }
    void begin()
    {
        // Dropping select abandons whatever transfer was open, and raising it with the clock low
        // makes the chip expect a command byte.
        ds1202_1302_set_lines(rtc, 0, 0, 0);
        ds1202_1302_set_lines(rtc, 1, 0, 0);
    }
    void write(uint8_t command, uint8_t v)
    {
        begin();
        put(command);
        put(v);
        ds1202_1302_set_lines(rtc, 0, 0, 0);
    }
    uint8_t read(uint8_t command)
    {
        begin();
        put(command);
        uint8_t v = get();
        ds1202_1302_set_lines(rtc, 0, 0, 0);
        return v;
    }

    rtc_ds1202_1302_t *rtc = nullptr;

private:
};

TEST_F(SerialClock, ReadsTheHostTimeInBcd)
{
    // Bit 0 of a command means read, so 0x81 reads the register that 0x80 writes. The bits above
    // it give the register number: 0x8d is register 6.
    EXPECT_EQ(read(0x81), 0x00);  // seconds
    EXPECT_EQ(read(0x83), 0x00);  // minutes
    EXPECT_EQ(read(0x85), 0x12);  // hours
    EXPECT_EQ(read(0x87), 0x01);
    EXPECT_EQ(read(0x89), 0x01);
    EXPECT_EQ(read(0x8d), 0x00);  // year
    advance(75);
    EXPECT_EQ(read(0x81), 0x15);
    EXPECT_EQ(read(0x83), 0x01);
}

TEST_F(SerialClock, WriteProtectGuardsTheClockButNotTheRam)
{
    write(0x8e, 0x80);
    EXPECT_EQ(read(0x8f), 0x80);
    write(0x82, 0x34);
    EXPECT_EQ(read(0x83), 0x00) << "minutes unchanged";
    write(0xc0, 0x5a);
    EXPECT_EQ(read(0xc1), 0x5a) << "RAM written";
    // The control register still takes writes while bit 7 protects the others; without that,
    // protection could not be lifted.
    write(0x8e, 0x00);
    write(0x82, 0x34);
    EXPECT_EQ(read(0x83), 0x34);
}

TEST_F(SerialClock, BurstsReadTheClockAndWriteTheRam)
{
    begin();
    put(0xbf);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 8; i++) {
        bytes.push_back(get());
    }
    // The order is seconds, minutes, hours, day, month, weekday, year and control. The weekday
    // counts from Sunday as 1, so Saturday is 7.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0x00, 0x12, 0x01, 0x01, 0x07, 0x00, 0x00}));
    // The falling edge after the last bit ends the burst.
    ds1202_1302_set_lines(rtc, 1, 1, 0);
    ds1202_1302_set_lines(rtc, 1, 0, 0);
    EXPECT_EQ(ds1202_1302_read_data_line(rtc), 1) << "back in the command state";
    ds1202_1302_set_lines(rtc, 0, 0, 0);

    begin();
    put(0xfe);
    // This is one byte more than the 31 bytes of RAM. The last one, 0xbf, must not wrap round to
    // byte 0, which is checked below to hold 0xa0.
    for (int i = 0; i < 32; i++) {
        put((uint8_t)(0xa0 + i));
    }
    ds1202_1302_set_lines(rtc, 0, 0, 0);
    EXPECT_EQ(read(0xc1), 0xa0);
    // RAM commands lie two apart because bit 0 is the direction: byte 30 is read with 0xc1 + 60 =
    // 0xfd and holds 0xbe.
    EXPECT_EQ(read(0xc1 + 2 * 30), 0xa0 + 30);

    // A clock burst write sets the whole calendar.
    begin();
    put(0xbe);
    // This is 08:45:30 on 24 December of year 99, weekday 2. The closing 0x00 goes to the control
    // register and leaves write protect off.
    for (uint8_t v : {0x30, 0x45, 0x08, 0x24, 0x12, 0x02, 0x99, 0x00}) {
        put(v);
    }
    ds1202_1302_set_lines(rtc, 0, 0, 0);
    EXPECT_EQ(read(0x8d), 0x99);
    EXPECT_EQ(read(0x89), 0x12);
    EXPECT_EQ(read(0x87), 0x24);
    EXPECT_EQ(read(0x85), 0x08);
    EXPECT_EQ(read(0x8b), 0x02) << "the weekday as written";
}

TEST_F(SerialClock, HaltFreezesAndResumesFromTheFrozenTime)
{
    // Moves the seconds off 0 first, so that the 0x80 read below proves the write set them.
    advance(10);
    write(0x80, 0x80);
    EXPECT_EQ(read(0x81), 0x80) << "CH with seconds 0";
    advance(100);
    EXPECT_EQ(read(0x81), 0x80) << "frozen";
    EXPECT_EQ(read(0x83), 0x00);
    // With bit 7 clear the same register restarts the clock from the seconds written. The 100
    // seconds spent halted are not added.
    write(0x80, 0x05);
    EXPECT_EQ(read(0x81), 0x05);
    advance(3);
    EXPECT_EQ(read(0x81), 0x08) << "running again";
}

TEST_F(SerialClock, HourModesAndTheWeekdayRegister)
{
    // In the hours register bit 7 selects the 12-hour form and bit 5 means PM, with the BCD hour
    // below. 0x92 is thus 12 AM, and 0xa3 is 0x80 + 0x20 + 3.
    write(0x84, 0x92);  // 12-hour mode, 12 AM
    EXPECT_EQ(read(0x85), 0x92);
    write(0x84, 0x00);
    EXPECT_EQ(read(0x85), 0x00) << "hour 0 in 24-hour mode";
    write(0x84, 0xa3);  // 3 PM
    EXPECT_EQ(read(0x85), 0xa3);
    write(0x84, 0x15);
    EXPECT_EQ(read(0x85), 0x15);

    for (uint8_t d = 1; d <= 7; d++) {
        write(0x8a, d);
        EXPECT_EQ(read(0x8b), d);
    }
    write(0x8a, 3);
    write(0x86, 0x15);  // another day of the month
    EXPECT_EQ(read(0x8b), 3) << "re-anchored to the written weekday";
    advance(86400);
    EXPECT_EQ(read(0x8b), 4) << "advances with the host's day";
}

TEST_F(SerialClock, SnapshotRoundTripsAndRefusesBadState)
{
    write(0xc4, 0x77);
    write(0x80, 0x80);
    std::string path = okra_test::make_temp_dir("ds1302") + "/ds1302.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ds1202_1302_snapshot_write(rtc, s), 0);
    snapshot_close(s);
    rtc_ds1202_1302_t *other = ds1202_1302_init("TESTCLOCK-OTHER", 1302);
    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ds1202_1302_snapshot_read(other, s), 0);
    snapshot_close(s);
    // The helpers drive rtc, so the restored clock takes its place and TearDown destroys it. The
    // original is now in other and is destroyed at the end of the test.
    std::swap(rtc, other);
    EXPECT_EQ(read(0xc5), 0x77);
    advance(50);
    EXPECT_EQ(read(0x81), 0x80) << "still halted";
    ds1202_1302_destroy(other, 0);
}

// The DS1602 on its three lines.
struct Ds1602Lines {
    rtc_ds1602_t *r;
    void clock_in(uint32_t v, int bits)
    {
        // Each bit is set before a low-high pulse, lowest bit first, and the clock ends high.
        for (int b = 0; b < bits; b++) {
            ds1602_set_data_line(r, (int)((v >> b) & 1));
            ds1602_set_clk_line(r, 0);
            ds1602_set_clk_line(r, 1);
        }
    }
    void command(uint8_t c)
    {
        ds1602_set_reset_line(r, 0);
        ds1602_set_reset_line(r, 1);
        clock_in(c, 8);
    }
    uint32_t read()
    {
        command(0x81);
        uint32_t v = 0;
        for (int b = 0; b < 32; b++) {
            // The falling edge brings out the next bit, so the line is sampled while the clock is
            // low. Bit 0 comes first.
            ds1602_set_clk_line(r, 0);
            v |= (uint32_t)ds1602_read_data_line(r) << b;
            ds1602_set_clk_line(r, 1);
        }
        ds1602_set_reset_line(r, 0);
        return v;
    }
};

TEST_F(SerialClock, Ds1602CountsWritesAndClears)
{
    Ds1602Lines d{ds1602_init("TESTCLOCK-NONE", host_now - 1000)};
    EXPECT_EQ(d.read(), 1000u) << "seconds since the base";
    advance(5);
    EXPECT_EQ(d.read(), 1005u);
    d.command(0x80);
    // The value must follow with reset still high; another command() call here would start a new
    // transfer.
    d.clock_in(0xdeadbeef, 32);
    ds1602_set_reset_line(d.r, 0);
    EXPECT_EQ(d.read(), 0xdeadbeefu);
    advance(2);
    // Writing moves the count without stopping it: two seconds later 0xdeadbeef has become
    // 0xdeadbef1.
    EXPECT_EQ(d.read(), 0xdeadbef1u);
    d.command(0x04);  // clear
    ds1602_set_reset_line(d.r, 0);
    EXPECT_EQ(d.read(), 0u);
    EXPECT_EQ(ds1602_read_data_line(d.r), 1) << "reset low drives the line high";
    ds1602_destroy(d.r, 0);
}

}  // namespace
