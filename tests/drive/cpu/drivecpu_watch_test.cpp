// Watchpoints on a drive's memory in the whole program: a load or store of
// the drive CPU in the watched range opens the monitor on that drive, for
// the 6502 of a 1541-II and the 65C02 of an FD-2000, also after the drive's
// memory map was rebuilt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct Case {
    const char *what;
    std::vector<std::string> drive;  // options that choose the drive
    const char *commands;            // before the monitor is left
    const char *hit;                 // the checkpoint line of the stop
};

}  // namespace

TEST(DriveWatchpoints, LoadsAndStoresOfADriveCpuOpenTheMonitorOnThatDrive)
{
    const std::vector<std::string> fd2000 = {"-drive8type", "2000", "-dos2000",
                                             okra_test::fixture("drive", "fdtest2000")};
    const Case cases[] = {
        {"6502 store into the stack page", {}, "watch store 8:0100 01ff\n", "(Stop on store 01"},
        {"6502 load or store of the VIAs", {}, "watch 8:1800 1cff\n", "(Stop on "},
        {"6502, the map rebuilt for a RAM expansion", {},
         "watch store 8:0100 01ff\nresourceset \"Drive8RAM2000\" \"1\"\n", "(Stop on store 01"},
        {"65C02 store into its result area", fd2000, "watch store 8:0300 033f\n", "(Stop on store 03"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = okra_test::make_temp_dir("drivewatch");
        okra_test::write_file(dir + "/cmds", std::string(c.commands) + "x\nq\n");
        std::vector<std::string> args = {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                                         "-limitcycles", "3000000", "-moncommands", dir + "/cmds"};
        args.insert(args.end(), c.drive.begin(), c.drive.end());
        okra_test::RunResult r = okra_test::run_okra(args);
        // q in the monitor ends the program with 0; the cycle limit with 1.
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        size_t hit = r.out.find(c.hit);
        if (hit == std::string::npos) {
            ADD_FAILURE() << "no stop:\n" << r.out;
            continue;
        }
        EXPECT_NE(r.out.find("\n.8:", hit), std::string::npos) << r.out.substr(hit, 400);
    }
}
