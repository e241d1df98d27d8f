// The DS12C887 cartridge in the real program (TZ=UTC): a program sets the
// date in SET mode and writes the clock's RAM; with "-ds12c887rtcsave" both
// are in "okra.rtc" at exit and a second run, at another base, finds them
// with the time run on. The halted run mode keeps the clock still.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "chips/rtc/rtc.h"
#include "support/test_support.h"

namespace {

// 2011-05-17 10:20:30 UTC, the date task 1 sets.
constexpr time_t kSetTime = 1305627630;

struct ClockRecord {
    bool found = false;
    int64_t offset = 0;
    uint8_t ram[128] = {};
    uint8_t regs[11] = {};
};

class Ds12c887Run : public ::testing::Test {
protected:
    // Runs the fixture with its base and task patched in; the clock file
    // lives in this test's own configuration directory.
    okra_test::RunResult run(uint16_t base, uint8_t task, std::vector<std::string> extra,
                             bool warp = true)
    {
        std::string prg = okra_test::read_file(okra_test::fixture("cart", "ds12c887"));
        prg[0x11] = (char)(base & 0xff);
        prg[0x12] = (char)(base >> 8);
        prg[0x13] = (char)task;
        std::string path = okra_test::make_temp_dir("rtcprg") + "/clock.prg";
        okra_test::write_file(path, prg);
        char hex[8];
        snprintf(hex, sizeof hex, "0x%04x", base);
        std::vector<std::string> args{"-console", "-default", "-directory",
                                      okra_test::testdata("roms"), "-debugcart", "-limitcycles",
                                      "200000000", "-ds12c887rtc", "-ds12c887rtcbase", hex};
        if (warp) {
            args.push_back("-warp");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(path);
        return okra_test::run_okra(args, {"TZ=UTC", "XDG_CONFIG_HOME=" + config});
    }
    ClockRecord record()
    {
        ClockRecord c;
        rtc_record_s *records = nullptr;
        int count = 0;
        std::string text = okra_test::read_file(config + "/okra/okra.rtc");
        if (rtc_parse_buffer(text, &records, &count) != 1) {
            return c;
        }
        for (int i = 0; i < count; i++) {
            if (records[i].device == "DS12C887") {
                c.found = true;
                c.offset = strtoll(records[i].offset.c_str(), nullptr, 10);
                rtc_decode_field(records[i].ram, c.ram, 128);
                rtc_decode_field(records[i].regs, c.regs, 11);
            }
        }
        rtc_free_records(records);
        return c;
    }
    std::string config = okra_test::make_temp_dir("rtcconfig");
};

int from_bcd(uint8_t v)
{
    return (v >> 4) * 10 + (v & 15);
}

TEST_F(Ds12c887Run, DateAndRamSurviveInTheClockFileAndTheTimeRunsOn)
{
    auto began = std::chrono::steady_clock::now();
    time_t before = time(nullptr);
    auto r = run(0xdf00, 1, {"-ds12c887rtcsave"});
    time_t after = time(nullptr);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ClockRecord c = record();
    ASSERT_TRUE(c.found) << okra_test::read_file(config + "/okra/okra.rtc");
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(c.ram[0x20 + i], 0xa0 | i) << i;
    }
    EXPECT_GE(c.offset, kSetTime - after - 1);
    EXPECT_LE(c.offset, kSetTime - before + 1);
    EXPECT_EQ(c.regs[9], 0x11);  // the year as written
    EXPECT_EQ(c.regs[10], 0x20);

    // The clock's time moves on between the runs.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    r = run(0xd500, 2, {"-ds12c887rtcsave"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    long wall = (long)std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::steady_clock::now() - began).count();
    c = record();
    const uint8_t *t = c.ram + 0x40;  // seconds, minutes, hours, day, month, year, century
    EXPECT_EQ(t[3], 0x17);
    EXPECT_EQ(t[4], 0x05);
    EXPECT_EQ(t[5], 0x11);
    EXPECT_EQ(t[6], 0x20);
    long ran = (from_bcd(t[2]) - 10) * 3600 + (from_bcd(t[1]) - 20) * 60 + (from_bcd(t[0]) - 30);
    EXPECT_GE(ran, 2) << std::hex << int(t[2]) << ":" << int(t[1]) << ":" << int(t[0]);
    EXPECT_LE(ran, wall + 2) << std::hex << int(t[2]) << ":" << int(t[1]) << ":" << int(t[0]);
}

TEST_F(Ds12c887Run, HaltedRunModeKeepsTheClockStill)
{
    struct Case {
        const char *what;
        uint16_t base;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"halted at $DE00", 0xde00, {"-ds12c887rtchalted"}, 0},
        {"halted at $D600", 0xd600, {"-ds12c887rtchalted"}, 0},
        {"running at $D700", 0xd700, {}, 1},
    };
    for (const Case &c : cases) {
        auto r = run(c.base, 3, c.args, false);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
    }
    // Without the save switch nothing is written.
    EXPECT_FALSE(okra_test::file_exists(config + "/okra/okra.rtc"));
}

TEST_F(Ds12c887Run, AnInvalidBaseIsRefused)
{
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-limitcycles", "100000", "-ds12c887rtc", "-ds12c887rtcbase",
                                  "0xde80"},
                                 {"XDG_CONFIG_HOME=" + config});
    EXPECT_NE(r.status, 0);
    EXPECT_NE((r.out + r.err).find("Argument '0xde80' not valid for option `-ds12c887rtcbase'"), std::string::npos) << r.out << r.err;
}

}  // namespace
