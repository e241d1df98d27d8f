// The CPU history ring and the memory map: on a flat memory with entries
// stored by hand, and in the real program after a run.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "monitor/mon_memmap.h"
#include "monitor_fixture.h"
#include "support/test_support.h"

TEST_F(FlatMonitor, HistoryRingKeepsItsCapacityAndFiltersByMemspace)
{
    // Ten lines are asked for, yet the ring holds 50701 entries, so the twelve stored below fit
    // without overwriting one another.
    ASSERT_EQ(monitor_cpuhistory_allocate(10), 0);
    EXPECT_EQ(monitor_cpuhistory_capacity(), 50701u);
    testing::internal::CaptureStderr();
    // A refused count must leave the ring usable, since the entries below go in without another
    // allocation.
    EXPECT_EQ(monitor_cpuhistory_allocate(0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "monitor_cpuhistory_allocate(): illegal cpuhistory line count: 0\n");
    // Computer and drive 8 instructions interleaved.
    for (unsigned int i = 0; i < 12; ++i) {
        // Odd i go to drive 8, which gets $1001 to $100b at clocks 101 to 111. The flags byte $a3
        // has bits 7, 5, 1 and 0 set, shown as N.-...ZC.
        monitor_cpuhistory_store(100 + i, 0x1000 + i, 0xea, 0, 0, 1, 2, 3, 0xf0, 0xa3,
                                 (i & 1) ? MEMSPACE_DRIVE8 : MEMSPACE_COMPUTER);
    }
    // The count applies after the memspace filter: the ring's last two entries are i = 10 and 11,
    // just one of them the drive's, yet i = 9 and 11 are listed.
    std::string out = run("chis 2 8:");
    EXPECT_EQ(out, ".8:1009  EA          NOP            A:01 X:02 Y:03 SP:f0 N.-...ZC          109\n"
                   ".8:100b  EA          NOP            A:01 X:02 Y:03 SP:f0 N.-...ZC          111\n");
    out = run("chis");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6) << "all computer entries, fewer than the line count";
    EXPECT_EQ(out.rfind(".C:1000  ", 0), 0u);
}

TEST_F(FlatMonitor, MemoryMapShowsAccessKindsAndUninitializedUse)
{
    monitor_memmap_zap();
    monitor_memmap_store(0x1000, MEMMAP_RAM_X);
    monitor_memmap_store(0x1001, MEMMAP_RAM_R);
    monitor_memmap_store(0x1002, MEMMAP_RAM_R | MEMMAP_NOT_DUMMY);
    monitor_memmap_store(0x1003, MEMMAP_RAM_W);
    // Kinds add up per address. The write stored first makes this read an initialized one, so
    // $1003 shows rw- without the note that $1002 gets.
    monitor_memmap_store(0x1003, MEMMAP_RAM_R | MEMMAP_NOT_DUMMY);
    monitor_memmap_store(0x1004, MEMMAP_RAM_X | MEMMAP_NOT_DUMMY);
    monitor_memmap_store(0xd020, MEMMAP_I_O_W);
    monitor_memmap_store(0xe000, MEMMAP_ROM_R);
    EXPECT_EQ(run("mmsh"), "addr: IO  ROM RAM\n"
                           "1000: --- --- --x\n"
                           "1001: --- --- r-- (dummy)\n"
                           "1002: --- --- r-- (uninitialized read)\n"
                           "1003: --- --- rw-\n"
                           "1004: --- --- --x (uninitialized exec)\n"
                           "d020: -w- --- ---\n"
                           "e000: --- r-- ---\n");
}

TEST(MonitorProgram, HistoryAndMemoryMapOfARun)
{
    std::string dir = okra_test::make_temp_dir("mon");
    // The second g takes the jump at $1008 and goes round the loop once more, so the last
    // instructions before the stop are lda, sta and inc.
    okra_test::write_file(dir + "/cmds", "a 1000 lda #$01 : sta $d020 : inc $2000 : jmp $1000\n"
                                         "r pc=1000\nbk 1008\ng\ng\n"
                                         "chis 3\n"
                                         "mmsh 1 1000 100f\n"
                                         "mmsave \"" + dir + "/map.png\" 2\n"
                                         "mmzap\nmmsh 1 1000 100f\nq\n");
    okra_test::RunResult r =
        okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                             "-initbreak", "ready", "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    size_t chis = r.out.find("command: chis 3\n");
    ASSERT_NE(chis, std::string::npos) << r.out;
    std::string shown = r.out.substr(chis);
    EXPECT_NE(shown.find("\n.C:1002  8D 20 D0    STA $D020      A:01 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n.C:1005  EE 00 20    INC $2000      A:01 "), std::string::npos) << shown;
    EXPECT_NE(shown.find("addr: IO  ROM RAM\n1000: --- --- rwx (dummy)\n1002: "), std::string::npos) << shown;
    // The next playback line follows the header at once: after mmzap the range has no rows.
    EXPECT_NE(shown.find("mmzap\nMonitor playback command: mmsh 1 1000 100f\naddr: IO  ROM RAM\nMonitor"),
              std::string::npos)
        << shown;
    // The command yields 0 only if pngcheck accepts the image and grep finds the size; 256 x 256
    // is 65536 pixels, as many as a 64 KiB space has addresses.
    std::string check = "pngcheck -q " + dir + "/map.png >/dev/null && file " + dir + "/map.png | grep -q '256 x 256'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}
