// The clocks' time layer, the "okra.rtc" data file and the I2C clocks DS1307
// and PCF8583 driven line by line as their owners do.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "chips/rtc/ds1307.h"
#include "chips/rtc/pcf8583.h"
#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "support/test_support.h"

namespace {

// Fixture for the time layer and the I2C clocks. It starts each test without a data file and keeps
// the path so that tests can inspect the file. The host clock is not pinned here: tests pass
// explicit times, halt the clock or compare with the current time.
class Rtc : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        char *p = rtc_get_file_path();
        path = p;
        lib_free(p);
        remove(path.c_str());
    }
    std::string path;
};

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

TEST_F(Rtc, GettersGiveBinaryAndBcdFields)
{
    time_t t = utc(2024, 12, 29, 13, 45, 59);  // a Sunday
    EXPECT_EQ(rtc_get_second(t, 0), 59);
    EXPECT_EQ(rtc_get_second(t, 1), 0x59);
    EXPECT_EQ(rtc_get_hour(t, 1), 0x13);
    // The 12-hour form marks PM with 0x20, so 13 becomes 1 + 0x20. Noon is 12 PM, 0x32 in BCD, and
    // midnight is 12 AM, 0x12.
    EXPECT_EQ(rtc_get_hour_am_pm(t, 0), 1 + 0x20);
    EXPECT_EQ(rtc_get_hour_am_pm(utc(2024, 1, 1, 12, 0, 0), 1), 0x32);
    EXPECT_EQ(rtc_get_hour_am_pm(utc(2024, 1, 1, 0, 0, 0), 1), 0x12);
    EXPECT_EQ(rtc_get_month(t, 1), 0x12);
    EXPECT_EQ(rtc_get_year(t, 1), 0x24);
    EXPECT_EQ(rtc_get_century(t, 0), 20);
    EXPECT_EQ(rtc_get_weekday(t), 0);
    // Days count from 0: in the leap year 2024, 31 December is 365 and the 29th is 363.
    EXPECT_EQ(rtc_get_day_of_year(t), 363);
}

TEST_F(Rtc, SettersCheckTheirRanges)
{
    struct Case {
        int year;
        bool accepted;
    } feb29[] = {{2000, true}, {1900, false}, {2100, false}, {2024, true}, {2023, false}};
    for (const Case &c : feb29) {
        time_t t = utc(c.year, 2, 10, 8, 0, 0);
        time_t r = rtc_set_latched_day_of_month(0x29, t, 1);
        // A refused value returns the time unchanged, so any difference means it was accepted. The
        // base day is the 10th, never the 29th, which keeps the two cases apart.
        EXPECT_EQ(r != t, c.accepted) << c.year;
    }
    time_t t = utc(2024, 3, 5, 9, 30, 0);
    EXPECT_EQ(rtc_get_hour(rtc_set_latched_hour_am_pm(0x12, t, 1), 0), 0);
    EXPECT_EQ(rtc_get_hour(rtc_set_latched_hour_am_pm(0x32, t, 1), 0), 12);
    EXPECT_EQ(rtc_get_hour(rtc_set_latched_hour_am_pm(0x21, t, 1), 0), 13);
    EXPECT_EQ(rtc_set_latched_minute(60, t, 0), t);
    EXPECT_EQ(rtc_set_latched_month(0x13, t, 1), t);
    // Only the combined value is checked against the range: 0x1f counts as 1 * 10 + 15 = 25, which
    // is a valid minute.
    EXPECT_EQ(rtc_get_minute(rtc_set_latched_minute(0x1f, t, 1), 0), 25);  // nibbles not checked
    time_t sunday = utc(2024, 12, 29, 10, 0, 0);
    // The date moves within a week that begins on Sunday, so Monday is one day ahead and not six
    // days back.
    EXPECT_EQ(rtc_set_latched_weekday(1, sunday), sunday + 86400);
    // offsets follow the host clock
    int64_t off = rtc_set_year(0x99, 0, 1);
    // Unlike the latched setters, rtc_set_year takes and returns an offset to the host clock, so
    // rtc_get_time has to turn it into a time before a getter can read it.
    EXPECT_EQ(rtc_get_year(rtc_get_time(off), 1), 0x99);
}

TEST_F(Rtc, RecordsAreWrittenAndReadBack)
{
    std::vector<uint8_t> ram(32, 0), regs = {1, 2, 0x3f, 0xff};
    std::string text = rtc_record_text(ram.data(), 32, regs.data(), 4, "C64", "DEV", -3600, 5);
    // Each nibble becomes a letter from a for 0 to p for 15: 0x01 is "ab", 0x3f is "dp" and 0xff
    // is "pp". The RAM, all zeros, shrinks to a single x.
    EXPECT_EQ(text, "[C64]\n(DEV)\n{-3600}\n*5*\n<x>\n\"abacdppp\"\n\n");
    EXPECT_EQ(rtc_record_text(nullptr, 0, nullptr, 0, "C64", "NONE", 0, 0),
              "[C64]\n(NONE)\n{0}\n*0*\n<x>\n\"x\"\n");
    // the low 32 bits of an offset beyond the range
    EXPECT_NE(rtc_record_text(nullptr, 0, nullptr, -1, "C64", "BIG", 0x100000005LL, 0).find("{5}"),
              std::string::npos);

    rtc_record_s *recs = nullptr;
    int n = 0;
    // The appended record stands on one line and has no latch field, so the parser must accept
    // spaces between fields as well as line breaks and must treat the latch as optional.
    ASSERT_EQ(rtc_parse_buffer(text + "[C64] (NOLATCH) {7} <abab> \"x\"", &recs, &n), 1);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(recs[0].offset, "-3600");
    EXPECT_FALSE(recs[1].has_latch);
    uint8_t out[4];
    rtc_decode_field(recs[0].regs, out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), regs);
    rtc_decode_field("abab", out, 4);  // a short field: zeros for the rest
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0x01, 0x01, 0, 0}));
    rtc_free_records(recs);

    for (const char *bad : {"", "no record", "[C64](X){1}<x>", "[C64](X){1}*2<x>\"x\""}) {
        EXPECT_EQ(rtc_parse_buffer(bad, &recs, &n), 0) << bad;
        // Runs after every failed parse, while recs held the records freed above when the loop
        // began. The parser therefore has to set recs even when it returns 0.
        rtc_free_records(recs);
    }
}

TEST_F(Rtc, SavingKeepsOtherRecordsInTheirOrder)
{
    uint8_t ram[4] = {9, 8, 7, 6};
    rtc_save_context(ram, 4, nullptr, 0, "A", 10, 0);
    rtc_save_context(ram, 4, nullptr, 0, "C", 30, 0);
    rtc_save_context(ram, 4, nullptr, 0, "B", 20, 0);
    // Saving A again replaces its record where it stands: {10} gives way to {11} and the order
    // stays A, C, B. That order is not alphabetical, so sorting would be noticed.
    rtc_save_context(ram, 4, nullptr, 0, "A", 11, 0);
    std::string text = okra_test::read_file(path);
    size_t a = text.find("(A)"), c = text.find("(C)"), b = text.find("(B)");
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(a, c);
    EXPECT_LT(c, b);
    EXPECT_NE(text.find("{11}"), std::string::npos);
    EXPECT_EQ(text.find("{10}"), std::string::npos);
    ASSERT_EQ(rtc_load_context("A", 4, 0), 1);
    // The load leaves its results behind for separate getters. The RAM block then belongs to the
    // caller, who releases it with lib_free.
    uint8_t *loaded = rtc_get_loaded_ram();
    EXPECT_EQ(std::vector<uint8_t>(loaded, loaded + 4), std::vector<uint8_t>(ram, ram + 4));
    lib_free(loaded);
    EXPECT_EQ(rtc_get_loaded_offset(), 11);
    EXPECT_EQ(rtc_load_context("Z", 4, 0), 0);

    // more records than a fixed table would hold: none is lost
    for (int i = 0; i < 30; ++i) {
        rtc_save_context(ram, 4, nullptr, 0, ("D" + std::to_string(i)).c_str(), i, 0);
    }
    // Rewrites a record with many others after it. The loads below check that the last record, the
    // first one and the rewritten one all come through.
    rtc_save_context(ram, 4, nullptr, 0, "D0", 99, 0);
    ASSERT_EQ(rtc_load_context("D29", 4, 0), 1);
    lib_free(rtc_get_loaded_ram());
    EXPECT_EQ(rtc_get_loaded_offset(), 29);
    ASSERT_EQ(rtc_load_context("A", 4, 0), 1);
    lib_free(rtc_get_loaded_ram());
    ASSERT_EQ(rtc_load_context("D0", 4, 0), 1);
    lib_free(rtc_get_loaded_ram());
    EXPECT_EQ(rtc_get_loaded_offset(), 99);
}

// A two-wire master, as the owners drive the lines.
template <class Chip>
struct Bus {
    // The test owns the chip. A Bus keeps only the pointer, so a recreated clock needs a new Bus.
    Chip *chip;
    void (*clk)(Chip *, uint8_t);
    void (*data)(Chip *, uint8_t);
    uint8_t (*read)(Chip *);

    // A start is data falling while the clock is high. Data goes up before the clock, because
    // raising it afterwards would be a stop; this order also makes a repeated start work in the
    // middle of a transfer. The clock ends low, ready for the first bit.
    void start()
    {
        data(chip, 1);
        clk(chip, 1);
        data(chip, 0);
        clk(chip, 0);
    }
    void stop()
    {
        data(chip, 0);
        clk(chip, 1);
        data(chip, 1);
    }
    // Data changes only while the clock is low, since a change while it is high would be a start
    // or a stop.
    void bit(int b)
    {
        data(chip, (uint8_t)b);
        clk(chip, 1);
        clk(chip, 0);
    }
    // Sends a byte; true when the chip acknowledged it.
    bool send(uint8_t v)
    {
        for (int i = 7; i >= 0; --i) {
            bit((v >> i) & 1);
        }
        // Releases the line so that the chip can pull it low. The acknowledge is read before the
        // ninth pulse, because the chip already drives it after the eighth falling edge.
        data(chip, 1);
        bool ack = read(chip) == 0;
        clk(chip, 1);
        clk(chip, 0);
        return ack;
    }
    uint8_t receive(bool ack)
    {
        uint8_t v = 0;
        data(chip, 1);
        for (int i = 0; i < 8; ++i) {
            // The highest bit comes first, and each bit is on the line before the clock rises.
            v = (uint8_t)((v << 1) | read(chip));
            clk(chip, 1);
            clk(chip, 0);
        }
        // The ninth bit is the master's answer: 0 asks for another byte, 1 ends the read.
        bit(ack ? 0 : 1);
        data(chip, 1);
        return v;
    }
};

Bus<rtc_ds1307_t> ds_bus(rtc_ds1307_t *c)
{
    return {c, ds1307_set_clk_line, ds1307_set_data_line, ds1307_read_data_line};
}

Bus<rtc_pcf8583_t> pcf_bus(rtc_pcf8583_t *c)
{
    return {c, pcf8583_set_clk_line, pcf8583_set_data_line, pcf8583_read_data_line};
}

template <class B>
std::vector<uint8_t> read_regs(B &bus, uint8_t wa, uint8_t ptr, int n)
{
    bus.start();
    EXPECT_TRUE(bus.send(wa));
    EXPECT_TRUE(bus.send(ptr));
    // A second start without a stop turns the transfer round after the register pointer is set.
    // Bit 0 of the address then selects reading, so 0xd0 becomes 0xd1.
    bus.start();
    EXPECT_TRUE(bus.send((uint8_t)(wa | 1)));
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) {
        // Every byte but the last is acknowledged: with n = 3 the answers are yes, yes, no. The
        // final refusal makes the chip let go of the data line so that the stop can be sent.
        v.push_back(bus.receive(i + 1 < n));
    }
    bus.stop();
    return v;
}

template <class B>
void write_regs(B &bus, uint8_t wa, uint8_t ptr, const std::vector<uint8_t> &v)
{
    bus.start();
    EXPECT_TRUE(bus.send(wa));
    EXPECT_TRUE(bus.send(ptr));
    for (uint8_t b : v) {
        EXPECT_TRUE(bus.send(b));
    }
    bus.stop();
}

TEST_F(Rtc, Ds1307ReadsTheTimeLatchedAtStart)
{
    rtc_ds1307_t *c = ds1307_init("DSTEST");
    auto bus = ds_bus(c);
    time_t now = time(nullptr);
    auto r = read_regs(bus, 0xd0, 0, 8);
    EXPECT_EQ(r[1], rtc_get_minute(now, 1)) << "minutes (may flip on a minute change)";
    EXPECT_EQ(r[2], rtc_get_hour(now, 1));
    // The chip numbers weekdays from 1, while rtc_get_weekday starts at 0.
    EXPECT_EQ(r[3], rtc_get_weekday(now) + 1);
    EXPECT_EQ(r[4], rtc_get_day_of_month(now, 1));
    EXPECT_EQ(r[5], rtc_get_month(now, 1));
    EXPECT_EQ(r[6], rtc_get_year(now, 1));
    EXPECT_EQ(r[0] & 0x80, 0);

    // 0x80 to register 0 halts the clock with seconds 0; reads then stand still
    write_regs(bus, 0xd0, 0, {0x80, 0x30, 0x65, 0x07});  // halt, 30 min, 12-hour 5 PM, Saturday
    auto first = read_regs(bus, 0xd0, 0, 7);
    EXPECT_EQ(first[0], 0x80);
    EXPECT_EQ(first[1], 0x30);
    // Bit 6 selects the 12-hour form and bit 5 means PM, so 0x65 is 0x40 + 0x20 + 5.
    EXPECT_EQ(first[2], 0x65);
    EXPECT_EQ(first[3], 7);
    EXPECT_EQ(read_regs(bus, 0xd0, 0, 7), first);

    // RAM at 8..63; the pointer wraps from 63 to 0
    write_regs(bus, 0xd0, 63, {0xab, 0x80});
    // The second byte wrapped into register 0, and its value 0x80 keeps the clock halted.
    EXPECT_EQ(read_regs(bus, 0xd0, 63, 2), (std::vector<uint8_t>{0xab, 0x80}));
    // control keeps only its bits
    write_regs(bus, 0xd0, 7, {0xff});
    // Of 0xff only bits 7, 4, 1 and 0 remain, which is 0x93.
    EXPECT_EQ(read_regs(bus, 0xd0, 7, 1)[0], 0x93);
    // an unknown address gets no acknowledge and is ignored
    bus.start();
    EXPECT_FALSE(bus.send(0xa0));
    bus.stop();
    ds1307_destroy(c, 0);
}

TEST_F(Rtc, Pcf8583TwelveHourFormAndIdleAfterNack)
{
    rtc_pcf8583_t *c = pcf8583_init("PCFTEST", 0);
    auto bus = pcf_bus(c);
    write_regs(bus, 0xa0, 0, {0x80});  // halt
    write_regs(bus, 0xa0, 4, {0x82});
    // Bit 7 selects the 12-hour form and bit 6 means PM: 0x82 is 2 AM and 0xc2 is 14:00. The clock
    // was halted first, so its time can be read straight from clock_halt_latch.
    EXPECT_EQ(rtc_get_hour(c->clock_halt_latch, 0), 2);
    write_regs(bus, 0xa0, 4, {0xc2});
    EXPECT_EQ(rtc_get_hour(c->clock_halt_latch, 0), 14);
    EXPECT_EQ(read_regs(bus, 0xa0, 4, 1)[0], 0xc2);
    write_regs(bus, 0xa0, 16, {1, 2, 3});
    EXPECT_EQ(read_regs(bus, 0xa0, 16, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(c->state, RTC_I2C_IDLE);  // the NACK of the last read
    bus.start();
    EXPECT_FALSE(bus.send(0x42));
    EXPECT_EQ(c->state, RTC_I2C_IDLE);
    pcf8583_destroy(c, 0);
}

TEST_F(Rtc, Pcf8583BitTableReadStaysInsideTheTable)
{
    rtc_pcf8583_t *c = pcf8583_init("PCFBITS", 2);
    auto bus = pcf_bus(c);
    bus.start();
    EXPECT_TRUE(bus.send(0xa1));
    EXPECT_EQ(c->state, RTC_I2C_START_OR_BITTABLE);
    // walk the pointer through all 32 positions, past the 180 entries
    for (int i = 0; i < 32 * 9; ++i) {
        uint8_t level = pcf8583_read_data_line(c);
        EXPECT_LE(level, 1);
        // Each pointer position covers nine entries, so position 20 starts at index 180, the first
        // one past the table. From there up to position 31 the line must read as released.
        if (c->reg_ptr * 9 + c->bit >= 180) {
            EXPECT_EQ(level, 1);
        }
        c->data_line = 1;
        pcf8583_set_clk_line(c, 1);
        pcf8583_set_clk_line(c, 0);
    }
    pcf8583_destroy(c, 0);
}

TEST_F(Rtc, ClockDataSurvivesInTheFile)
{
    rtc_pcf8583_t *c = pcf8583_init("TAPERTC", 2);
    c->read_bit_shift = 0;  // plain reads for the test
    auto bus = pcf_bus(c);
    write_regs(bus, 0xa0, 32, {0x11, 0x22});
    // The top two bits hold the year within a group of four and the lower six the day in BCD.
    write_regs(bus, 0xa0, 5, {0x40 | 0x15});  // year 1 of 4, day 15
    pcf8583_destroy(c, 1);
    std::string text = okra_test::read_file(path);
    EXPECT_NE(text.find("(TAPERTC)"), std::string::npos) << text;

    c = pcf8583_init("TAPERTC", 0);
    bus = pcf_bus(c);
    EXPECT_EQ(read_regs(bus, 0xa0, 32, 2), (std::vector<uint8_t>{0x11, 0x22}));
    EXPECT_EQ(read_regs(bus, 0xa0, 5, 1)[0] & 0x3f, 0x15);
    pcf8583_destroy(c, 0);
    // without changes nothing is written
    remove(path.c_str());
    c = pcf8583_init("TAPERTC", 0);
    // Saving is requested, so the absence of the file shows that an unchanged clock skips the
    // write.
    pcf8583_destroy(c, 1);
    EXPECT_FALSE(okra_test::file_exists(path));
}

}  // namespace
