// The profile command in the real program: a run of two labelled
// subroutines, then the flat list, the graph, one function's callers and
// callees, its instruction report and clearing; and the one instruction
// report of a function run in two contexts and two memory configurations.
// The output is read in the C locale, where "%'13u" prints no group
// separators.
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// The program at the READY prompt running the monitor commands; each loop
// round of the program at $1000 is profiled, 80 rounds in all.
okra_test::RunResult run_profiled(const std::string &program, const std::string &reports)
{
    std::string dir = okra_test::make_temp_dir("mon");
    okra_test::write_file(dir + "/cmds", program + "bk 1000\nignore 1 50\ng 1000\ndel\n" + reports + "q\n");
    okra_test::RunResult r =
        okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                             "-initbreak", "ready", "-moncommands", dir + "/cmds"},
                            {"LC_ALL=C"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
}

}  // namespace

TEST(MonitorProgram, ProfilerListsTheSubroutinesByLabel)
{
    okra_test::RunResult r = run_profiled("a 1000 jsr $1020 : jsr $1030 : jmp $1000\n"
                                          "a 1020 ldx #$20 : dex : bne $1022 : rts\n"
                                          "a 1030 jsr $1020 : ldy #$40 : dey : bne $1035 : rts\n"
                                          "al 1020 .inner\nal 1030 .outer\n"
                                          "prof off\nprof on\nprof on\n",
                                          "prof off\nprof\nprof flat\nprof graph\nprof func .inner\n"
                                          "prof disass .outer\nprof context 9999\nprof clear .inner\nprof flat 1\n");
    const char *const expected[] = {
        "Profiling not started.\n",
        "Profiling started.\n",
        "Profiling restarted.\n",
        "Profiling stopped.\n",
        "Profiling data available.\nUse \"help prof\" for more information.\n",
        "        Total      %          Self      %\n------------- ------ ------------- ------\n",
        "        26720  ",
        "% .inner                                  \n",
        "% .outer                                  \n",
        "    [1] START ",
        "] RST  -> fce2 ",
        "                                          Callers\n",
        "% .outer                                  \n",
        "%     .inner                                  \n",
        "\nFunction .outer ",
        "   Entered                80 times\n   Exited                 80 times\n",
        "   Memory Banking Config: ",
        " 80 173.5       *.C:1030  .outer: 20 20 10    JSR .inner\n",
        "          5120 3.0  98.4% .C:1036  D0 FD       BNE $1035\n",
        "Invalid context. Use \"prof graph\" to list contexts.\n",
        "% .outer                                  \n",
    };
    size_t at = 0;
    for (const char *e : expected) {
        size_t found = r.out.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\n" << r.out;
        at = found + 1;
    }
    EXPECT_EQ(r.out.find(".inner", r.out.find("command: prof flat 1")), std::string::npos)
        << "a cleared function has no self cycles left";
}

// A subroutine called from two places, once with BASIC banked in and once
// without: its instruction report is one, over both contexts and both
// memory configurations.
TEST(MonitorProgram, ProfilerDisassemblyAddsTheContextsOfAFunction)
{
    okra_test::RunResult r =
        run_profiled("a 1000 jsr $1020 : lda #$36 : sta $01 : jsr $1020 : lda #$37 : sta $01 : jmp $1000\n"
                     "a 1020 ldx #$20 : dex : bne $1022 : rts\n"
                     "al 1020 .inner\nprof on\n",
                     "prof off\nprof disass .inner\nprof func 10000\nprof disass $10000\nprof clear 10000\n");
    std::string disass = okra_test::monitor_section(r.out, "prof disass .inner", "prof func");
    auto count_of = [&disass](const std::string &needle) {
        size_t n = 0;
        for (size_t at = disass.find(needle); at != std::string::npos; at = disass.find(needle, at + 1)) {
            ++n;
        }
        return n;
    };
    EXPECT_EQ(count_of("\nFunction .inner"), 1u) << disass;
    EXPECT_EQ(count_of("   Entered "), 1u) << disass;
    EXPECT_NE(disass.find("   Entered               160 times\n"), std::string::npos) << disass;
    const std::string banks = "   Memory Banking Configs: 7 6\n"
                              "   Note: Disassembly represents multiple memory configs.\n\n";
    EXPECT_NE(disass.find(banks), std::string::npos) << disass;
    EXPECT_EQ(count_of(".C:1020  "), 1u) << disass;
    for (const char *form : {"prof func 10000", "prof disass $10000", "prof clear 10000"}) {
        std::string out = okra_test::monitor_section(r.out, form, "");
        EXPECT_NE(out.find("\nInvalid address space\n"), std::string::npos) << form << "\n" << out;
        EXPECT_EQ(out.find("ERROR"), std::string::npos) << form << "\n" << out;
    }
}
