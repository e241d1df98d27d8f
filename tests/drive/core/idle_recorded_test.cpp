// A LOAD through the true 1541-II under each idle method, against what the
// same run recorded before the drive's idle and stepping paths were reworked
// for speed: the computer's last instructions (their clocks show every wait
// on the serial lines), the loaded bytes and the screen stay as they were,
// and so do the drive's own instructions. (Skipping the idle drive's cycles
// ends this load eight cycles sooner than running them: each method keeps
// its own record.)
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace {

// A six-block program at $C000: a border store and RTS, then filler bytes.
std::string make_disk(const std::string &dir)
{
    std::string prg = {'\x00', '\xc0', '\xa9', '\x05', '\x8d', '\x20', '\xd0', '\x60'};
    uint32_t x = 12345;
    while (prg.size() < 2 + 6 * 254) {
        x = x * 1103515245u + 12345u;
        prg.push_back(char(x >> 24));
    }
    okra_test::write_file(dir + "/prog.prg", prg);
    std::string d64 = dir + "/idle.d64";
    std::string cmd = "cc1541 -q -n 'idle' -i 'id' -f prog -w '" + dir + "/prog.prg' '" + d64 + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return d64;
}

struct Case {
    const char *idle;
    uint64_t computer, drive, memory;
};

}  // namespace

TEST(DriveIdleRecorded, LoadUnderEachIdleMethodMatchesTheRecordedRun)
{
    const Case cases[] = {
        {"0", 2069388282142686931uLL, 6742582443636642938uLL, 17802113223725788193uLL},
        {"1", 3768539588435598879uLL, 15791956405882730590uLL, 17802113223725788193uLL},
    };
    std::string dir = okra_test::make_temp_dir("idlerec");
    std::string d64 = make_disk(dir);
    okra_test::write_file(dir + "/cmds", "chis 3000\nchis 1000 8:\nm 0400 07e7\nm c000 c5ff\nq\n");
    for (const Case &c : cases) {
        okra_test::RunResult r = okra_test::run_okra(
            {"-console", "-default", "-seed", "1", "-warp", "-directory", okra_test::testdata("roms"),
             "-drive8idle", c.idle, "-8", d64, "-sounddev", "dummy", "-limitcycles", "60000000",
             "-initbreak", "0xc000", "-moncommands", dir + "/cmds",
             "-keybuf", "load\"prog\",8,1\\nsys49152\\n"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string computer = okra_test::monitor_section(r.out, "chis 3000", "chis 1000 8:");
        std::string drive = okra_test::monitor_section(r.out, "chis 1000 8:", "m 0400");
        std::string memory = okra_test::monitor_section(r.out, "m 0400", "q");
        ASSERT_NE(computer.find(".C:"), std::string::npos) << r.out;
        ASSERT_NE(memory.find(">C:c000  a9 05 8d 20  d0 60"), std::string::npos) << memory;
        EXPECT_EQ(okra_test::fnv1a(computer), c.computer) << "idle method " << c.idle << ": computer history";
        EXPECT_EQ(okra_test::fnv1a(drive), c.drive) << "idle method " << c.idle << ": drive history";
        EXPECT_EQ(okra_test::fnv1a(memory), c.memory) << "idle method " << c.idle << ": memory";
    }
}
