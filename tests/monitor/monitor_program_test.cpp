// The monitor in the real program: a command file given with -moncommands
// assembles a program, sets registers, a watchpoint on $D020 and a
// conditional breakpoint, steps, and shows memory at each stop.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// The main loop lies at $1000 (lda), $1002 (sta), $1005 (jsr), $1008 (inx) and $1009 (jmp). The
// store stops with the PC already at $1005; two z steps then enter the subroutine and reach its
// rts, and ret comes out at $1008. Setting the PC back to $1005 lets n cover the same call in one
// step. X is still 0 there, so the first pass of $1009 has X = 1 and goes on, and the second has X
// = 2 and stops.
const char *const commands =
    "f 1000 1030 0\n"
    "a 1000 lda #$01 : sta $d020 : jsr $1010 : inx : jmp $1000\n"
    "a 1010 ldy #$07 : rts\n"
    "r pc=1000, x=0\n"
    "w store d020\n"
    "g\n"
    "r\n"
    "del\n"
    "z\n"
    "z\n"
    "ret\n"
    "r pc=1005\n"
    "n\n"
    "bk 1009 if x == 2\n"
    "g\n"
    "m 1000 100f\n"
    "mc 1000\n"
    "i 1000 1027\n"
    "h 1000 1013 a9 01\n"
    "c 1000 1004 1010\n"
    "m 1000 zz\n"
    "q\n"
    "r\n";

}  // namespace

// Plays the whole script in one run and checks the output as a sequence, since later commands
// depend on the registers, memory and checkpoints left by earlier ones.
TEST(MonitorProgram, CommandFileDrivesTheMachineAndQuitEndsIt)
{
    std::string dir = okra_test::make_temp_dir("mon");
    okra_test::write_file(dir + "/cmds", commands);
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string &out = r.out;
    const char *const expected[] = {
        "WATCH: 1  C:$d020  (Stop on store)\n",
        "#1 (Stop on store d020) ",
        "\n.C:1002  8D 20 D0    STA $D020      - A:01 X:00 Y:00 SP:",
        "  ADDR A  X  Y  SP 00 01 NV-BDIZC LIN CYC  STOPWATCH\n.;1005 01 00 00 ",
        "Deleting all checkpoints\n",
        "\n.C:1010  A0 07       LDY #$07  ",
        "\n.C:1012  60          RTS    ",
        "\n.C:1008  E8          INX    ",
        "BREAK: 1  C:$1009  (Stop on exec)\nSetting checkpoint 1 condition to: X == $02\n",
        "#1 (Stop on  exec 1009) ",
        "\n.C:1009  4C 00 10    JMP $1000      - A:01 X:02 Y:07 ",
        ">C:1000  a9 01 8d 20  d0 20 10 10  e8 4c 00 10  00 00 00 00   .a. P pp.L@p@@@@\n",
        ">C:1000 #.#.#..# a9\n>C:1001 .......# 01\n",
        ">C:1000  .a. P pp.L@p@@@@ g`@@@@@@@@@@@@@@@@@@@@@\n",
        "\n1000\n",
        "\n$1000 $1010: a9 a0\n$1001 $1011: 01 07\n",
        "ERROR -- Unexpected token:\n  m 1000 zz\n         ^\n",
    };
    size_t at = 0;
    for (const char *e : expected) {
        size_t found = out.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\n" << out;
        // Resuming at the start of the hit, not at its end, lets a newline that closes one
        // expected text also open the next.
        at = found;
    }
    // "q" ends the program: the line after it never runs.
    EXPECT_EQ(out.find("ADDR", out.find("m 1000 zz")), std::string::npos);
}

TEST(MonitorProgram, MissingCommandFileFailsTheOption)
{
    // The cycle limit keeps the run from going on without end if the option were accepted after
    // all.
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-moncommands", "/nonexistent/cmds",
         "-limitcycles", "100000"});
    EXPECT_NE(r.status, 0);
    // The message may arrive on either stream, so both are searched.
    EXPECT_NE((r.out + r.err).find("Cannot open '/nonexistent/cmds'."), std::string::npos) << r.out << r.err;
}

TEST(MonitorProgram, InitialBreakpointAcceptsTheUsualNumberForms)
{
    std::string dir = okra_test::make_temp_dir("mon");
    okra_test::write_file(dir + "/cmds", "r\nq\n");
    // One address in hexadecimal, decimal and octal: 0xe5cd is 14 * 4096 + 5 * 256 + 12 * 16 + 13
    // = 58829, and the leading 0 makes 0162715 octal for the same number.
    for (const char *value : {"0xe5cd", "58829", "0162715"}) {
        okra_test::RunResult r =
            okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                                 "-initbreak", value, "-moncommands", dir + "/cmds"});
        EXPECT_EQ(r.status, 0) << value << r.out << r.err;
        EXPECT_NE(r.out.find("BREAK: 1  C:$e5cd  (Stop on exec)\n"), std::string::npos) << value << r.out;
        EXPECT_NE(r.out.find("#1 (Stop on  exec e5cd) "), std::string::npos) << value << r.out;
        EXPECT_NE(r.out.find("\n.;e5cd "), std::string::npos) << value << r.out;
    }
    // 0x10000 is one past the highest 16-bit address, and "soon" is neither a number nor a known
    // word. Such values must fail the start instead of being cut to 16 bits or ignored.
    for (const char *value : {"0x10000", "soon", ""}) {
        okra_test::RunResult r = okra_test::run_okra(
            {"-console", "-default", "-directory", okra_test::testdata("roms"), "-initbreak", value,
             "-limitcycles", "1000"});
        EXPECT_NE(r.status, 0) << value;
    }
}

TEST(MonitorProgram, SettingsKeepTheirLimits)
{
    std::string dir = okra_test::make_temp_dir("mon");
    // Each value is set and read back in the same run: 5 comes back as 10, and -7 as -1. The log
    // file name is only read, so it shows what a start with -default gives.
    okra_test::write_file(dir + "/cmds",
                          "resset \"MonitorChisLines\" \"5\"\nresget \"MonitorChisLines\"\n"
                          "resset \"MonitorScrollbackLines\" \"-7\"\nresget \"MonitorScrollbackLines\"\n"
                          "resget \"MonitorLogFileName\"\nq\n");
    okra_test::RunResult r = okra_test::run_okra(
        {"-console", "-default", "-directory", okra_test::testdata("roms"), "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("MonitorChisLines=10\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MonitorScrollbackLines=-1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("MonitorLogFileName=\"monitor.log\"\n"), std::string::npos) << r.out;
}

// The typed lines come from standard input: record takes what is typed.
TEST(MonitorProgram, RecordingPlaysBackAndTheLogKeepsTheOutput)
{
    std::string dir = okra_test::make_temp_dir("mon");
    // The second write to $2000 comes after stop, so it is not recorded and sets the byte to 00.
    // The 11 that m shows afterwards can therefore only come from the playback.
    okra_test::write_file(dir + "/typed", "rec \"" + dir + "/rec.txt\"\n"
                                          "> 2000 11\n"
                                          "stop\n"
                                          "> 2000 00\n"
                                          "pb \"" + dir + "/rec.txt\"\n"
                                          "m 2000 2000\n"
                                          "log\n"
                                          "q\n");
    // The shell is there for the input redirection. With -c, the first argument after the script
    // becomes $0, here the program, and the rest become $@; exec then replaces the shell, so the
    // status checked is the program's own.
    okra_test::RunResult r = okra_test::run_program(
        "/bin/sh", {"-c", "exec \"$0\" \"$@\" < \"" + dir + "/typed\"", OKRA_BINARY, "-console", "-default",
                    "-directory", okra_test::testdata("roms"), "-monlogname", dir + "/mon.log", "-monlog",
                    "-initbreak", "reset"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The file holds the typed command alone: neither rec nor the stop that ends the recording is
    // in it.
    EXPECT_EQ(okra_test::read_file(dir + "/rec.txt"), "> 2000 11\n");
    EXPECT_NE(r.out.find("Closed file " + dir + "/rec.txt.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(">C:2000  11 "), std::string::npos) << r.out;
    std::string log = okra_test::read_file(dir + "/mon.log");
    EXPECT_NE(log.find(">C:2000  11 "), std::string::npos) << log;
    EXPECT_NE(log.find("Logging to '" + dir + "/mon.log' is enabled.\n"), std::string::npos) << log;
}

TEST(MonitorProgram, StepOverAndOutSurviveTheKernalInterrupt)
{
    // The subroutine runs for about 22000 cycles, longer than the KERNAL's
    // interrupt period, with interrupts enabled at the READY prompt.
    std::string dir = okra_test::make_temp_dir("mon");
    // Y starts at 0, so the first dey wraps to $ff and the inner loop takes 256 passes; X gives 16
    // rounds, 4096 passes in all. The three parts try n over the call, z into it with ret back
    // out, and n 2, which covers the call and the first nop and so ends at $1004.
    okra_test::write_file(dir + "/cmds",
                          "a 1000 jsr $1010 : nop : nop\n"
                          "a 1010 ldy #0 : ldx #$10 : dey : bne $1014 : dex : bne $1014 : rts\n"
                          "r pc=1000\nn\n"
                          "r pc=1000\nz\nret\n"
                          "r pc=1000\nn 2\nq\n");
    okra_test::RunResult r =
        okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                             "-initbreak", "0xe5cd", "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const char *const expected[] = {
        "\n.C:1003  EA          NOP ",
        "\n.C:1010  A0 00       LDY #$00 ",
        "\n.C:1003  EA          NOP ",
        "Nexting through the next 2 instruction(s).\n",
        "\n.C:1004  EA          NOP ",
    };
    size_t at = 0;
    for (const char *e : expected) {
        size_t found = r.out.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\n" << r.out;
        // The stop at $1003 is expected twice, once after n and once after ret; moving past each
        // hit makes the second one need output of its own.
        at = found + 1;
    }
    // $ff48 is where the KERNAL's interrupt handler begins, the place a step would show if it
    // counted the interrupt's instructions as the program's.
    EXPECT_EQ(r.out.find(".C:ff48"), std::string::npos) << "a step stopped inside the interrupt";
}

TEST(MonitorProgram, ReadyBreakOpensAtThePromptAndScreenShowsIt)
{
    std::string dir = okra_test::make_temp_dir("mon");
    okra_test::write_file(dir + "/cmds", "sc\nq\n");
    okra_test::RunResult r =
        okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                             "-initbreak", "ready", "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Displaying 40x25 screen at $0400:\n*C:0400  "), std::string::npos) << r.out;
    // Rows are 40 bytes apart: $0428 is $0400 + 40, the second row, and $04c8 is $0400 + 200, the
    // sixth. Finding READY. there shows that the monitor opened after the start-up text was on the
    // screen.
    EXPECT_NE(r.out.find("\n*C:0428      **** COMMODORE 64 BASIC V2 ****     \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n*C:04c8  READY.  "), std::string::npos) << r.out;
}
