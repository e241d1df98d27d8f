// The user interface's options and settings from the command line (console
// mode: the options exist without a window).
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace {

// Runs the program without a window, with its settings folder under `config`. The cycle limit ends
// a run that gets going, and the extra options come last, after -default.
okra_test::RunResult run_console(const std::vector<std::string> &extra, const std::string &config)
{
    std::vector<std::string> args{"-console", "-default", "-warp", "-limitcycles", "100000"};
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args, {"XDG_CONFIG_HOME=" + config});
}

TEST(UiOptions, MinimizedAndMaximizedTogetherRefuseTheSecond)
{
    std::string config = okra_test::make_temp_dir("cfg");
    auto r = run_console({"-minimized", "-maximized", "-saveres"}, config);
    // Both streams are searched, so it does not matter which one carries the message.
    EXPECT_NE((r.out + r.err).find("cannot request both minimized and maximized window."),
              std::string::npos)
        << r.out << r.err;
    // The refused option stops the start like any invalid option.
    EXPECT_NE((r.out + r.err).find("Option '-maximized' not valid."), std::string::npos);
    EXPECT_NE(r.status, 1);

    // The same option is accepted on its own, which shows that the combination was refused and not
    // -maximized itself.
    auto alone = run_console({"-maximized", "-saveres"}, config);
    std::string saved = okra_test::read_file(config + "/okra/okrarc");
    EXPECT_NE(saved.find("StartMaximized=1"), std::string::npos) << saved << alone.out;
}

TEST(UiOptions, GeometryNumbersTakeAnyBaseAndRefuseTrailingTextAndOverflow)
{
    std::string config = okra_test::make_temp_dir("cfg");
    auto r = run_console({"-windowxpos", "0x40", "-windowypos", "010", "-saveres"}, config);
    std::string saved = okra_test::read_file(config + "/okra/okrarc");
    // The prefix sets the base: 0x40 is 4 * 16 = 64, and 010 is octal, so 8.
    EXPECT_NE(saved.find("Window0Xpos=64"), std::string::npos) << saved << r.out;
    EXPECT_NE(saved.find("Window0Ypos=8"), std::string::npos) << saved;

    // Trailing text, and numbers beyond an int (which would be cut).
    for (const char *arg : {"12a", "4294967360", "-2147483649"}) {
        // A new folder for each value, so a settings file found there could only come from this
        // run.
        std::string other = okra_test::make_temp_dir("cfg");
        auto bad = run_console({"-windowxpos", arg, "-saveres"}, other);
        EXPECT_NE(bad.status, 0) << arg;
        EXPECT_NE(bad.status, 1) << arg << ": a refused option stops the start, not the run";
        EXPECT_FALSE(okra_test::file_exists(other + "/okra/okrarc")) << arg;
    }
}

TEST(UiOptions, MonitorColoursMustBeColours)
{
    std::string config = okra_test::make_temp_dir("cfg");
    // The good foreground comes first, so the refusal must be due to the background's unknown
    // colour name.
    auto r = run_console({"-monitorfg", "#123456", "-monitorbg", "nocolour", "-saveres"}, config);
    EXPECT_NE(r.status, 1) << "the refused colour stops the start";
    auto ok = run_console({"-monitorfg", "#123456", "-saveres"}, config);
    std::string saved = okra_test::read_file(config + "/okra/okrarc");
    // The colour is saved as a string in quotes, unlike the bare numbers of the window position.
    EXPECT_NE(saved.find("MonitorFG=\"#123456\""), std::string::npos) << saved << ok.out;
}

}  // namespace
