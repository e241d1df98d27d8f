// The CPU history and the memory map as the program records them while the
// monitor is closed, against what the same fixed run recorded before the
// recording paths were reworked for speed: every entry (clock, address,
// opcode, operands, registers) and every access kind must stay as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/test_support.h"

// From power-up with the true drive (its instructions enter the ring too) to
// READY, then a program with every kind of access: zero page, the stack, an
// indirect store, a read-modify-write of I/O, ROM reads, a KERNAL call, and
// a subroutine the CPU itself never wrote.
TEST(MonitorRecorded, HistoryAndMapMatchTheRecordedRun)
{
    std::string dir = okra_test::make_temp_dir("monrec");
    okra_test::write_file(dir + "/cmds",
                          "a 1000 ldx #$20 : ldy #$00 : lda $e000,x : sta ($fb),y : pha : pla : inc $d020 : "
                          "lda $3000 : jsr $ffe4 : dex : bne $1004 : jsr $4000 : brk\n"
                          ">00fb 00 50\n"
                          "a 4000 nop : rts\n"
                          "r pc=1000\nbk 101a\ng\n"
                          "chis 1500\n"
                          "chis 600 8:\n"
                          "mmsh 1ff 0000 ffff\n"
                          "q\n");
    std::string map;
    for (int run = 0; run < 2; ++run) {
        okra_test::RunResult r = okra_test::run_okra(
            {"-console", "-default", "-seed", "1", "-warp", "-directory", okra_test::testdata("roms"),
             "-sounddev", "dummy", "-limitcycles", "20000000", "-initbreak", "ready",
             "-moncommands", dir + "/cmds"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string computer = okra_test::monitor_section(r.out, "chis 1500", "chis 600 8:");
        std::string drive = okra_test::monitor_section(r.out, "chis 600 8:", "mmsh");
        std::string shown = okra_test::monitor_section(r.out, "mmsh", "q");
        ASSERT_NE(computer.find("BNE $1004"), std::string::npos) << computer;
        ASSERT_NE(drive.find("\n.8:"), std::string::npos) << drive;
        ASSERT_NE(shown.find("\n4000: --- --- rwx"), std::string::npos) << "memory map";
        ASSERT_NE(shown.find("\nd020: rw- --- ---"), std::string::npos) << "memory map";
        EXPECT_EQ(okra_test::fnv1a(computer), 10616763816733733437uLL) << "computer history";
        EXPECT_EQ(okra_test::fnv1a(drive), 4745787537955140917uLL) << "drive history";
        EXPECT_EQ(okra_test::fnv1a(shown), 14591394543404526359uLL) << "memory map";
        if (run == 1) {
            EXPECT_EQ(shown, map) << "two runs differ";
        }
        map = shown;
    }
}
