// Control-port devices in whole-machine snapshots: the monitor stops a
// program just before it reads a port register, dumps the machine, and a
// fresh okra that undumps it reads what the unbroken run reads.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

namespace {

struct Outcome {
    int status;
    std::string log;
};

Outcome run(const std::string &commands, const std::vector<std::string> &extra)
{
    std::string dir = okra_test::make_temp_dir("portsnap");
    std::string prg = dir + "/watch.prg";
    std::filesystem::copy_file(okra_test::fixture("ports", "port_watch"), prg);
    okra_test::write_file(dir + "/cmds", commands);
    std::vector<std::string> args{"-console", "-default", "-directory",
                                  okra_test::testdata("roms"), "-debugcart", "-warp",
                                  "-limitcycles", "30000000", "-seed", "1", "-moncommands",
                                  dir + "/cmds"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(prg);
    auto r = okra_test::run_okra(args);
    return {r.status, r.out + r.err};
}

TEST(PortSnapshotRun, DevicesComeBackFromAMonitorDump)
{
    struct Case {
        const char *device;
        const char *pointer;  // the register the program reads, as "lo hi"
        const char *setup;    // monitor commands at the stop
        int noise;            // the reading may differ by this much
    };
    const Case cases[] = {
        {"iosim", "01 dc", "jpdb 0 15\n", 0},  // the simulated lines
        {"1351", "19 d4", "", 1},               // the mouse's pot X, noise of one step
        {"cx85", "01 dc", "", 0},               // the keypad's idle lines
    };
    for (const Case &c : cases) {
        std::string stop = std::string("bk 0840\ng\n> fb ") + c.pointer + "\n" + c.setup;
        Outcome unbroken = run(stop + "g\n", {"-controlport1device", c.device});
        EXPECT_NE(unbroken.log.find("DBGCART: exit("), std::string::npos) << unbroken.log;
        Outcome none = run(stop + "g\n", {});
        EXPECT_NE(unbroken.status, none.status) << c.device << ": the device shows";

        std::string snap = okra_test::make_temp_dir("portsnapfile") + "/s.vsf";
        Outcome dumped = run(stop + "dump \"" + snap + "\"\nq\n", {"-controlport1device", c.device});
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.device << "\n" << dumped.log;
        Outcome restored = run("undump \"" + snap + "\"\ng\n", {});
        EXPECT_NEAR(restored.status, unbroken.status, c.noise) << c.device << "\n" << restored.log;
    }
}

}  // namespace
