// The command loop on a flat-RAM monitor fed by a scripted line reader:
// what happens to typed lines and to the lines of a command file.
#include <string>
#include <vector>

#include "framework/core/lib.h"
#include "monitor_fixture.h"
#include "support/test_support.h"
#include "ui/monitor/uimon.h"

namespace {

// The lines the console "types", then the end of input.
std::vector<std::string> script;
size_t script_at = 0;

char *scripted_reader(const char *prompt)
{
    (void)prompt;
    return script_at < script.size() ? lib_strdup(script[script_at++].c_str()) : nullptr;
}

class TypedLines : public FlatMonitor {
protected:
    void TearDown() override
    {
        uimon_set_line_reader(nullptr);
        script.clear();
        FlatMonitor::TearDown();
    }

    // Runs the command loop over the lines; returns what it printed.
    std::string type(const std::vector<std::string> &lines)
    {
        script = lines;
        script_at = 0;
        uimon_set_line_reader(scripted_reader);
        // The console the monitor keeps between two stops.
        static console_t console = {80, 25, 0, 0};
        console_log = &console;
        testing::internal::CaptureStdout();
        monitor_open(MEMSPACE_DEFAULT);
        return testing::internal::GetCapturedStdout();
    }

    static size_t count_of(const std::string &text, const std::string &needle)
    {
        size_t n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
            ++n;
        }
        return n;
    }
};

}  // namespace

TEST_F(TypedLines, EmptyLinesRepeatTypedCommandsButNotTheLinesOfACommandFile)
{
    std::string dir = okra_test::make_temp_dir("montyped");
    okra_test::write_file(dir + "/cmds", "m 0 3\n\n\n");
    const struct {
        std::vector<std::string> lines;
        size_t dumps;
    } cases[] = {
        {{"m 0 3", "", ""}, 3},
        {{"pb \"" + dir + "/cmds\""}, 1},
    };
    for (const auto &c : cases) {
        std::string out = type(c.lines);
        EXPECT_EQ(count_of(out, ">C:0000  00 00 00 00"), c.dumps) << c.lines[0] << "\n" << out;
    }
}

TEST_F(TypedLines, ARecordingHoldsTheTypedLinesAndNotThePlayedOnes)
{
    std::string dir = okra_test::make_temp_dir("monrec");
    okra_test::write_file(dir + "/cmds", "> 1000 01\nm 0 3\n");
    const std::string play = "pb \"" + dir + "/cmds\"";
    type({"rec \"" + dir + "/rec\"", "  " + play + "  ", "stop"});
    EXPECT_EQ(okra_test::read_file(dir + "/rec"), play + "\n");

    // Playing the recording runs the file's lines once.
    ram[0x1000] = 0;
    std::string out = type({"pb \"" + dir + "/rec\""});
    EXPECT_EQ(count_of(out, ">C:0000  00 00 00 00"), 1u) << out;
    EXPECT_EQ(ram[0x1000], 0x01);
}
