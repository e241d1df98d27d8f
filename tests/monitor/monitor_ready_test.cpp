// "-initbreak ready" opens the monitor at the READY prompt that follows the
// typed start-up text, not at one it passes while text is still queued.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// The screen lines the monitor's "sc" printed, without their trailing blanks
// and the address in front.
std::vector<std::string> screen_lines(const std::string &out)
{
    std::vector<std::string> lines;
    std::istringstream in(okra_test::monitor_section(out, "sc", "q"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("*C:", 0) != 0 || line.size() < 9) {
            continue;
        }
        line = line.substr(9);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

struct ReadyCase {
    const char *keybuf;
    std::vector<std::string> last_lines;  // the end of the screen's text, READY included
};

}  // namespace

TEST(MonitorReady, ReadyBreakWaitsForTheTypedText)
{
    const ReadyCase cases[] = {
        {"\\nprint 1\\n", {"PRINT 1", " 1", "", "READY."}},
        {"print 123\\nprint 4\\n", {"PRINT 4", " 4", "", "READY."}},
    };
    std::string dir = okra_test::make_temp_dir("monready");
    okra_test::write_file(dir + "/cmds", "sc\nq\n");
    for (const ReadyCase &c : cases) {
        okra_test::RunResult r =
            okra_test::run_okra({"-console", "-default", "-warp", "-directory", okra_test::testdata("roms"),
                                 "-initbreak", "ready", "-keybuf", c.keybuf, "-moncommands", dir + "/cmds"});
        EXPECT_EQ(r.status, 0) << c.keybuf << r.out << r.err;
        std::vector<std::string> lines = screen_lines(r.out);
        while (!lines.empty() && lines.back().empty()) {
            lines.pop_back();
        }
        ASSERT_GE(lines.size(), c.last_lines.size()) << c.keybuf << r.out;
        std::vector<std::string> tail(lines.end() - static_cast<long>(c.last_lines.size()), lines.end());
        EXPECT_EQ(tail, c.last_lines) << c.keybuf << r.out;
    }
}
