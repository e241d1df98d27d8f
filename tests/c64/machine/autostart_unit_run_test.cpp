// A disk autostart from unit 9 on the true drive (only the user interface
// starts one there, so it begins in a machine that has booted, at cycle
// 2000000): RUN is typed on the same cycle and autostart logs the same lines
// in every run, its step asleep while nothing it reads can change. (The
// scenario once began at the cycle its start reached the emulation thread:
// mostly cycle 0, before the machine had run, and later on a busy host. Any
// start in a machine that has run, from cycle 5000 to 3333333, gives the
// values below.)
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "c64machine_harness.h"
#include "support/test_support.h"

namespace {

// 10 PRINT TI;PEEK(56324);PEEK(56325): the jiffy clock and CIA 1's timer A
// pin the cycle at which RUN started it.
std::string clock_program(void)
{
    const std::string text = std::string("\x99TI;\xc2(56324);\xc2(56325)");
    const unsigned int next = 0x0801 + 4 + (unsigned int)text.size() + 1;
    std::string prg = std::string("\x01\x08", 2) + char(next & 0xff) + char(next >> 8) + char(10) + char(0) + text;
    return prg + std::string(3, '\0');
}

}  // namespace

TEST(AutostartUnit, RunIsTypedOnTheSameCycleFromUnitNineOnTheTrueDrive)
{
    std::string dir = okra_test::make_temp_dir("asunit9");
    okra_test::write_file(dir + "/clock.prg", clock_program());
    std::string make = "cc1541 -q -n clock -i ck -f clock -w '" + dir + "/clock.prg' '" + dir +
                       "/disk.d64' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    okra_test::write_file(dir + "/unit", "9");
    auto r = c64machine::run_child("autostart", dir,
                                   {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                    "+autostart-delay-random", "-seed", "1", "-limitcycles", "60000000",
                                    "-drive9type", "1541", "-drive9truedrive"});
    std::string screen = c64machine::read_screen(dir);
    // the line below RUN: the jiffy clock and timer A, low and high
    size_t run = screen.find("|RUN ");
    ASSERT_NE(run, std::string::npos) << screen << "\n" << r.log;
    size_t line = screen.find('|', run + 1) + 1;
    std::istringstream words(screen.substr(line, screen.find('|', line) - line));
    std::string printed;
    for (std::string w; words >> w;) {
        printed += (printed.empty() ? "" : " ") + w;
    }
    EXPECT_EQ(printed, "55 249 35") << screen;
    const std::vector<std::string> want = {"Attached file `DIR/disk.d64' as a disk image.",
                                           "mounted image is type: 1541, changing drive.",
                                           "Resetting drive 9",
                                           "Resetting the machine to autostart '*'",
                                           "Loading program '*'",
                                           "Entered ROM at $e5d1",
                                           "Searching for ...",
                                           "Loading",
                                           "Entered ROM at $ea21",
                                           "Ready",
                                           "Starting program.",
                                           "Restoring FileSystemDevice9 to 1.",
                                           "Restoring FSDevice9ConvertP00 to 1.",
                                           "Restoring FSDeviceLongNames to 0.",
                                           "Done."};
    EXPECT_EQ(okra_test::log_channel_lines(r.log, "AUTOSTART", dir), want) << r.log;
}
