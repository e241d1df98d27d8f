// The real program's option handling: the help listing, the feature list,
// option errors and their exit status, and the settings file read at start-up
// as seen through "-dumpconfig".

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using okra_test::read_file;
using okra_test::run_okra;
using okra_test::write_file;

// Looks for whole fragments with their newlines and tabs, so the layout is checked along with the
// names.
TEST(OkraOptions, HelpListsTheOptionsOfEveryModuleAndExitsNormally)
{
    auto r = run_okra({ "-help" });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\nAvailable command-line options:\n\n"), std::string::npos) << r.out;
    // Each entry opens with a newline, so an option matches only at the start of its own line and
    // not inside another option's description.
    for (const char *line : { "\n-help\n\tShow a list of the available options and exit normally\n",
                              "\n-autostart <Name>\n", "\n-8d1 <Name>\n", "\n-limitcycles <value>\n",
                              "\n+core\n\tDo not produce core dumps\n", "\n-logfile <Name>\n" }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    }
}

// The count is exact: adding or dropping a feature row means changing the number here as well.
TEST(OkraOptions, FeaturesListsFortyNineRows)
{
    auto r = run_okra({ "-console", "-features" });
    EXPECT_EQ(r.status, 0) << r.err;
    size_t at = r.out.find("Compile time options:\n");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Skips past the heading itself, so that reading starts with what follows it.
    std::istringstream rest(r.out.substr(at + strlen("Compile time options:\n")));
    int rows = 0;
    std::string line;
    while (std::getline(rest, line)) {
        // Only lines with a yes or no cell count. Both patterns are six characters wide because
        // the shorter word is padded to the same column; blank or other lines are passed over.
        if (line.find(" yes  ") != std::string::npos || line.find(" no   ") != std::string::npos) {
            rows++;
        }
    }
    EXPECT_EQ(rows, 49) << r.out;
    EXPECT_NE(r.out.find("USE_OKRA_THREAD           yes  UI and emu each on different threads."),
              std::string::npos);
}

// Each row is one kind of mistake: unknown, ambiguous, missing its parameter, or one argument too
// many. The message goes to standard error.
TEST(OkraOptions, BadOptionsEndStartUpWithStatus255)
{
    struct Case {
        std::vector<std::string> args;
        const char *error;
    };
    const Case cases[] = {
        { { "-console", "-nosuchoption" }, "Unknown option '-nosuchoption'.\n" },
        { { "-console", "-s" }, "Option '-s' is ambiguous.\n" },
        { { "-console", "-limitcycles" }, "Option '-limitcycles' requires a parameter.\n" },
        { { "-console", "-autostart", "a.d64", "b.d64" },
          "Extra arguments on command-line:  b.d64\n" },
    };
    for (const Case &c : cases) {
        auto r = run_okra(c.args);
        // The label is the second argument, so every row needs at least two.
        EXPECT_EQ(r.status, 255) << c.args[1];
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

// Only the section of the running machine counts: [C128] sets DoCoreDump to 0 and [C64] sets it to
// 1, and the dump must show 1. The garbage line stands before the good one, which proves that
// reading goes on after an error.
TEST(OkraOptions, StartUpReadsTheSettingsFileAndReportsBadLines)
{
    const std::string dir = okra_test::home_dir() + "/.config/okra";
    std::filesystem::create_directories(dir);
    const std::string rc = dir + "/okrarc";
    write_file(rc, "[Version]\nConfigVersion=3.10\n\n[C128]\nDoCoreDump=0\n\n"
                   "[C64]\nthis line is garbage\nDoCoreDump=1\n\n");
    const std::string dump = okra_test::make_temp_dir("dump") + "/dump.cfg";
    auto r = run_okra({ "-console", "-dumpconfig", dump, "-features" });
    // Removed before the checks, so that a failing check cannot leave the settings behind for a
    // later run.
    std::filesystem::remove(rc);

    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(rc + ": Unknown resource specification at line 8."), std::string::npos)
        << r.out;
    const std::string text = read_file(dump);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the dump begins with the section header.
    EXPECT_EQ(text.rfind("[C64]\n", 0), 0u) << text;
    EXPECT_NE(text.find("\nDoCoreDump=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nLogLimit="), std::string::npos) << text;
}

}  // namespace
