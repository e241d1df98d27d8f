// The DS12C887 clock driven through its address and data registers, with the
// host clock pinned (TZ=UTC): the modes, SET, the oscillator, register C, the
// data file and the snapshot module.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "chips/rtc/ds12c887.h"
#include "chips/rtc/rtc.h"
#include "framework/core/lib.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

// Saturday 2000-01-01 13:45:30 UTC.
constexpr time_t kStart = 946734330;

class Ds12c887 : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        char *p = rtc_get_file_path();
        file = p;
        lib_free(p);
        remove(file.c_str());
        host = kStart;
        rtc_set_host_time(host);
        rtc = ds12c887_init("DS12TEST");
    }
    void TearDown() override
    {
        ds12c887_destroy(rtc, 0);
        rtc_set_host_time(0);
        remove(file.c_str());
    }
    void advance(time_t seconds)
    {
        host += seconds;
        rtc_set_host_time(host);
    }
    uint8_t get(uint8_t reg)
    {
        ds12c887_set_address(rtc, reg);
        return ds12c887_read(rtc);
    }
    void put(uint8_t reg, uint8_t value)
    {
        ds12c887_set_address(rtc, reg);
        ds12c887_write(rtc, value);
    }
    std::string snapshot_path = okra_test::make_temp_dir("ds12") + "/s.vsf";
    std::string file;
    time_t host = kStart;
    rtc_ds12c887_t *rtc = nullptr;
};

TEST_F(Ds12c887, CreatedClockReads24HourBcdUntilRegisterBIsWritten)
{
    EXPECT_EQ(get(11), 0x00);
    EXPECT_EQ(get(10), 0x20);
    EXPECT_EQ(get(13), 0x80);
    EXPECT_EQ(get(0), 0x30);
    EXPECT_EQ(get(2), 0x45);
    EXPECT_EQ(get(4), 0x13);
    EXPECT_EQ(get(6), 7);  // Saturday
    EXPECT_EQ(get(7), 0x01);
    EXPECT_EQ(get(8), 0x01);
    EXPECT_EQ(get(9), 0x00);
    EXPECT_EQ(get(14), 0x20);
    // Binary, 24 hours: register B bits 2 and 1.
    put(11, 0x06);
    EXPECT_EQ(get(4), 13);
    EXPECT_EQ(get(2), 45);
    EXPECT_EQ(get(14), 0);  // no century in binary mode
    // Register B 0: BCD and 12 hours.
    put(11, 0x00);
    EXPECT_EQ(get(4), 0x81);
}

TEST_F(Ds12c887, HoursInEveryModeAreWrittenAndReadBack)
{
    struct Case {
        uint8_t reg_b;
        uint8_t written;
        int hour;       // the hour of the clock afterwards
        uint8_t read;   // the register as read
    };
    const Case cases[] = {
        {0x06, 23, 23, 23},     {0x06, 0, 0, 0},         // binary, 24 hours
        {0x02, 0x23, 23, 0x23}, {0x02, 0x09, 9, 0x09},   // BCD, 24 hours
        {0x04, 0x8c, 12, 0x8c}, {0x04, 12, 0, 12},       // binary, 12 hours
        {0x04, 0x81, 13, 0x81}, {0x04, 11, 11, 11},
        {0x00, 0x92, 12, 0x92}, {0x00, 0x12, 0, 0x12},   // BCD, 12 hours
        {0x00, 0x91, 23, 0x91}, {0x00, 0x11, 11, 0x11},
        {0x00, 0x85, 17, 0x85},
    };
    for (const Case &c : cases) {
        put(11, c.reg_b);
        put(4, c.written);
        ds12c887_set_address(rtc, 4);
        EXPECT_EQ(ds12c887_read(rtc), c.read) << std::hex << int(c.reg_b) << " " << int(c.written);
        put(11, 0x06);
        EXPECT_EQ(get(4) & 0x1f, c.hour) << std::hex << int(c.reg_b) << " " << int(c.written);
    }
    // An hour the table makes 24 or more leaves the time alone.
    put(11, 0x06);
    put(4, 7);
    put(4, 0x1f);
    EXPECT_EQ(get(4), 7);
}

TEST_F(Ds12c887, HaltedOscillatorKeepsItsTimeAndResumesFromIt)
{
    put(10, 0x71);
    EXPECT_EQ(get(10), 0x71);
    advance(100);
    EXPECT_EQ(get(0), 0x30);
    EXPECT_EQ(get(2), 0x45);
    put(0, 0x10);  // written on the stopped clock
    advance(50);
    EXPECT_EQ(get(0), 0x10);
    put(10, 0x20);
    advance(5);
    EXPECT_EQ(get(0), 0x15);
    EXPECT_EQ(get(2), 0x45);
}

TEST_F(Ds12c887, SetModeFreezesReadsAndAppliesWritesWhenCleared)
{
    put(11, 0x82);  // SET, BCD, 24 hours
    advance(3);
    EXPECT_EQ(get(0), 0x30);  // frozen at the SET write
    put(2, 0x12);
    put(7, 0x24);
    put(8, 0x12);
    put(9, 0x99);
    put(14, 0x19);
    EXPECT_EQ(get(2), 0x45);  // not applied yet
    put(11, 0x02);
    EXPECT_EQ(get(2), 0x12);
    EXPECT_EQ(get(0), 0x33);  // the clock ran on under SET
    EXPECT_EQ(get(7), 0x24);
    EXPECT_EQ(get(8), 0x12);
    EXPECT_EQ(get(9), 0x99);
    EXPECT_EQ(get(14), 0x19);
    EXPECT_EQ(get(6), 6);  // 1999-12-24 was a Friday
    // The century register in binary mode is only stored.
    put(11, 0x06);
    put(14, 0x20);
    put(11, 0x02);
    EXPECT_EQ(get(14), 0x19);
}

TEST_F(Ds12c887, RegisterCShowsAnUpdateOnceASecondAndAlarmsThatMatch)
{
    EXPECT_EQ(get(12), 0x90);
    EXPECT_EQ(get(12), 0x00);
    advance(1);
    EXPECT_EQ(get(12), 0x90);
    // 0xC0 and 0x40 are "don't care"; the hour alarm matches 13 exactly.
    put(1, 0xc0);
    put(3, 0x40);
    put(5, 0x13);
    advance(1);
    EXPECT_EQ(get(12), 0xb0);
    EXPECT_EQ(get(12), 0x00);
    put(5, 0x14);
    advance(1);
    EXPECT_EQ(get(12), 0x90);
    // A peek and the monitor dump compute register C without clearing it.
    advance(1);
    ds12c887_set_address(rtc, 12);
    EXPECT_EQ(ds12c887_peek(rtc), 0x90);
    std::string dump = okra_test::captured_stdout([&] { ds12c887_dump(rtc); });
    EXPECT_NE(dump.find("Registers contents:\n00-0F: 34 C0 45"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n70-7F:"), std::string::npos) << dump;
    EXPECT_EQ(get(12), 0x90);
    EXPECT_EQ(get(12), 0x00);
    // Reset clears the flags and the update and periodic interrupt enables.
    put(11, 0x52);
    advance(1);
    ds12c887_reset(rtc);
    EXPECT_EQ(get(11), 0x02);
}

TEST_F(Ds12c887, AddressesWrapIntoTheRam)
{
    put(0x8f, 0x5a);
    EXPECT_EQ(get(0x0f), 0x5a);
    put(0x7f, 0xa5);
    EXPECT_EQ(get(0xff), 0xa5);
    put(12, 0x33);  // register C and D ignore writes
    put(13, 0x00);
    EXPECT_EQ(get(13), 0x80);
}

TEST_F(Ds12c887, RamClockBytesAndOffsetLiveInTheDataFile)
{
    put(0x20, 0x11);
    put(0x7e, 0x22);
    put(2, 0x10);  // ten minutes: the offset moves
    ds12c887_destroy(rtc, 1);
    std::string text = okra_test::read_file(file);
    EXPECT_NE(text.find("(DS12TEST)"), std::string::npos) << text;
    advance(60);
    rtc = ds12c887_init("DS12TEST");
    EXPECT_EQ(get(0x20), 0x11);
    EXPECT_EQ(get(0x7e), 0x22);
    EXPECT_EQ(get(2), 0x11);  // the time ran on from the written one
    // Unchanged, nothing is written.
    ds12c887_destroy(rtc, 1);
    remove(file.c_str());
    rtc = ds12c887_init("DS12TEST");
    ds12c887_destroy(rtc, 1);
    EXPECT_FALSE(okra_test::file_exists(file));
    rtc = ds12c887_init("DS12TEST");
}

TEST_F(Ds12c887, SnapshotComesBackAndBadModulesAreRefused)
{
    put(11, 0x86);  // SET, binary, 24 hours
    put(0x40, 0x99);
    put(10, 0x70);  // halted
    ds12c887_set_address(rtc, 0x40);
    ASSERT_EQ(okra_test::write_snapshot(snapshot_path,
                                        [&](snapshot_t *s) { return ds12c887_snapshot_write(rtc, s); }),
              0);
    rtc_ds12c887_t *other = ds12c887_init("DS12OTHER");
    ASSERT_EQ(okra_test::read_snapshot(snapshot_path,
                                       [&](snapshot_t *s) { return ds12c887_snapshot_read(other, s); }),
              0);
    advance(30);
    EXPECT_EQ(ds12c887_read(other), 0x99);
    ds12c887_set_address(other, 0);
    EXPECT_EQ(ds12c887_read(other), 30);  // binary, halted
    ds12c887_set_address(other, 11);
    EXPECT_EQ(ds12c887_read(other), 0x86);
    ds12c887_destroy(other, 0);

    // A raw module: an address past the RAM is masked; bad flags, a newer
    // version or a short module are refused.
    auto raw = [&](uint8_t major, uint8_t minor, uint8_t halted, uint8_t address, bool whole) {
        return okra_test::write_snapshot(snapshot_path, [&](snapshot_t *s) {
            snapshot_module_t *m = snapshot_module_create(s, "RTC_DS12C887", major, minor);
            snapshot_module_write_byte(m, halted);
            for (int i = 0; i < 2; i++) {
                snapshot_module_write_dword(m, 0);
            }
            snapshot_module_write_byte(m, 0);
            snapshot_module_write_byte(m, 0);
            for (int i = 0; i < 6; i++) {
                snapshot_module_write_dword(m, 0);
            }
            for (int i = 0; i < 3; i++) {
                snapshot_module_write_byte(m, i == 0);
            }
            uint8_t ram[128];
            for (int i = 0; i < 128; i++) {
                ram[i] = (uint8_t)i;
            }
            uint8_t zero[128] = {};
            snapshot_module_write_byte_array(m, zero, 33);
            snapshot_module_write_byte_array(m, zero, 2);
            snapshot_module_write_byte_array(m, ram, 128);
            snapshot_module_write_byte_array(m, zero, 128);
            snapshot_module_write_byte(m, address);
            if (whole) {
                snapshot_module_write_byte(m, 0);
                snapshot_module_write_string(m, "X");
            }
            return snapshot_module_close(m);
        });
    };
    struct Case {
        const char *what;
        uint8_t major, minor, halted, address;
        bool whole;
        int result;
    };
    const Case cases[] = {
        {"address 0xff", 0, 0, 0, 0xff, true, 0},
        {"halted flag 2", 0, 0, 2, 0x10, true, -1},
        {"version 0.1", 0, 1, 0, 0x10, true, -1},
        {"version 1.0", 1, 0, 0, 0x10, true, -1},
        {"truncated", 0, 0, 0, 0x10, false, -1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(raw(c.major, c.minor, c.halted, c.address, c.whole), 0) << c.what;
        ds12c887_set_address(rtc, 0x20);
        int rc = okra_test::read_snapshot(snapshot_path,
                                          [&](snapshot_t *s) { return ds12c887_snapshot_read(rtc, s); });
        EXPECT_EQ(rc, c.result) << c.what;
        // RAM byte 0x7f of the module, or the RAM the first case restored
        uint8_t expected = c.result == 0 ? 0x7f : 0x40;
        if (c.result != 0) {
            ds12c887_set_address(rtc, 0x40);
        }
        EXPECT_EQ(ds12c887_read(rtc), expected) << c.what;
    }
}

}  // namespace
