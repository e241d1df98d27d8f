// The profile command in the real program: a run of two labelled
// subroutines, then the flat list, the graph, one function's callers and
// callees, its instruction report and clearing. The output is read in the C
// locale, where "%'13u" prints no group separators.
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(MonitorProgram, ProfilerListsTheSubroutinesByLabel)
{
    std::string dir = okra_test::make_temp_dir("mon");
    okra_test::write_file(dir + "/cmds",
                          "a 1000 jsr $1020 : jsr $1030 : jmp $1000\n"
                          "a 1020 ldx #$20 : dex : bne $1022 : rts\n"
                          "a 1030 jsr $1020 : ldy #$40 : dey : bne $1035 : rts\n"
                          "al 1020 .inner\nal 1030 .outer\n"
                          "prof off\nprof on\nprof on\n"
                          "bk 1000\nignore 1 50\ng 1000\ndel\n"
                          "prof off\nprof\nprof flat\nprof graph\nprof func .inner\n"
                          "prof disass .outer\nprof context 9999\nprof clear .inner\nprof flat 1\nq\n");
    okra_test::RunResult r =
        okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                             "-initbreak", "ready", "-moncommands", dir + "/cmds"},
                            {"LC_ALL=C"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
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
