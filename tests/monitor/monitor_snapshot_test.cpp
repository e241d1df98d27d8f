// Snapshots read while the monitor has the machine stopped: checkpoints stop
// again afterwards (the file brings each CPU's interrupt state, and the
// monitor's traps are switched on again, for the main CPU and the drive CPU),
// and an autostarted snapshot comes back to the monitor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct RearmCase {
    const char *checkpoint;  // set after the dump, before the undump
    const char *hit;         // what the stop prints
};

const RearmCase rearm_cases[] = {
    {"break ff48", "#1 (Stop on  exec ff48) "},
    {"watch store 00a2", "#1 (Stop on store 00a2) "},
    {"break 8:0000 ffff", "#1 (Stop on  exec "},
};

// okra stopped at $FCE2 at start-up, playing the commands.
okra_test::RunResult run_commands(const std::string &dir, const std::string &commands)
{
    okra_test::write_file(dir + "/cmds", commands);
    return okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                                "-initbreak", "0xfce2", "-moncommands", dir + "/cmds", "-limitcycles",
                                "40000000"});
}

}  // namespace

TEST(MonitorSnapshot, CheckpointsStopAfterAnUndump)
{
    std::string dir = okra_test::make_temp_dir("monsnap");
    for (const RearmCase &c : rearm_cases) {
        // The start-up break is deleted before the dump: the snapshot is
        // written while no checkpoint wants the CPUs' monitor traps.
        okra_test::RunResult r = run_commands(dir, std::string("delete 1\n") + "dump \"" + dir + "/s.osf\"\n" +
                                                       c.checkpoint + "\n" + "undump \"" + dir + "/s.osf\"\n" +
                                                       "x\n" + "q\n");
        EXPECT_EQ(r.status, 0) << c.checkpoint << r.out << r.err;
        size_t undump = r.out.find("undump");
        ASSERT_NE(undump, std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.hit, undump), std::string::npos) << c.checkpoint << r.out;
    }
}

// "autostart" of a snapshot resets, restores the file at the READY prompt
// and comes back to the monitor, where the command file goes on.
TEST(MonitorSnapshot, AutostartedSnapshotReturnsToTheMonitor)
{
    std::string dir = okra_test::make_temp_dir("monsnap");
    okra_test::RunResult r = run_commands(dir, "delete\n"
                                               "> c000 5a\n"
                                               "dump \"" + dir + "/s.osf\"\n"
                                               "> c000 00\n"
                                               "autostart \"" + dir + "/s.osf\"\n"
                                               "m c000 c000\n"
                                               "q\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Returning to Monitor."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">C:c000  5a "), std::string::npos) << r.out;
}

// An autostart that fails leaves the monitor open at the same stop: the
// next line of the command file runs at once.
TEST(MonitorSnapshot, FailedAutostartStaysInTheMonitor)
{
    std::string dir = okra_test::make_temp_dir("monsnap");
    okra_test::RunResult r = run_commands(dir, "autostart \"" + dir + "/none.prg\"\nr\nq\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\n.;fce2 "), std::string::npos) << r.out;
}

// A failed dump or undump says so, with the snapshot layer's reason where a
// module gave one (a cartridge without snapshot support), else the file's.
TEST(MonitorSnapshot, AFailedDumpOrUndumpSaysWhy)
{
    std::string dir = okra_test::make_temp_dir("monsnap");
    okra_test::write_file(dir + "/junk.osf", std::string(100, 'x'));
    const struct {
        const char *what;
        std::vector<std::string> args;
        std::string command;
        std::string says;
    } cases[] = {
        {"a cartridge that cannot be saved", {"-rrnet"}, "dump \"" + dir + "/rr.osf\"",
         "Cannot write snapshot '" + dir + "/rr.osf': Snapshots are not implemented for module CARTETHERNET.\n"},
        {"no such folder", {}, "dump \"" + dir + "/none/x.osf\"",
         "Cannot write snapshot '" + dir + "/none/x.osf': No such file or directory.\n"},
        {"no such file", {}, "undump \"" + dir + "/none.osf\"",
         "Cannot read snapshot '" + dir + "/none.osf': Cannot open snapshot " + dir + "/none.osf for reading.\n"},
        {"not a snapshot", {}, "undump \"" + dir + "/junk.osf\"",
         "Cannot read snapshot '" + dir + "/junk.osf': Magic string mismatch in snapshot " + dir + "/junk.osf.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        okra_test::write_file(dir + "/cmds", c.command + "\nr\nx\n");
        std::vector<std::string> args = {"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                                         "-initbreak", "0xfce2", "-moncommands", dir + "/cmds", "-limitcycles",
                                         "3000000"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        okra_test::RunResult r = okra_test::run_okra(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("  ADDR A  X  Y  SP"), std::string::npos) << "the monitor went on\n" << r.out;
    }
    EXPECT_FALSE(okra_test::file_exists(dir + "/rr.osf"));
}
