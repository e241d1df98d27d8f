// The monitor console window under the test's X display: "-initbreak reset"
// opens "OKRA monitor", a line typed into it runs, Up recalls it, Tab
// completes, closing it resumes the machine.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "ui/window_support.h"

namespace {

// The monitor creates the file and then writes it: wait for all of it.
bool saved_whole(const std::string &path, size_t size)
{
    for (int i = 0; i < 600; ++i) {
        if (okra_test::file_exists(path) && okra_test::read_file(path).size() == size) {
            return true;
        }
        okra_window::sh("sleep 0.1");
    }
    return false;
}

}  // namespace

TEST(MonitorWindow, TypedLineRunsAndClosingResumesTheMachine)
{
    if (!okra_window::have_display()) {
        GTEST_SKIP() << "no X display";
    }
    std::string dir = okra_test::make_temp_dir("monwin");
    okra_window::Okra okra({"-default", "-directory", okra_test::testdata("roms") + ":$$", "+sound",
                            "+confirmonexit", "-initbreak", "reset", "-limitcycles", "3000000"});
    std::string id = okra.window("OKRA monitor");
    ASSERT_NE(id, "") << okra.log() << okra.err();
    {
        okra_window::FocusLock lock;
        okra_window::sh("xdotool windowfocus --sync " + id + " type --delay 20 'bs \"" + dir +
                        "/out.bin\" 0 1000 100f' 2>&1");
        okra_window::sh("xdotool windowfocus --sync " + id + " key Return 2>&1");
    }
    ASSERT_TRUE(saved_whole(dir + "/out.bin", 16)) << okra.log();
    // The line comes back with Up; a shorter range saves a second file.
    {
        okra_window::FocusLock lock;
        // Up, then remove `.bin" 0 1000 100f` (17 characters).
        std::string keys = " key Up";
        for (int i = 0; i < 17; ++i) {
            keys += " BackSpace";
        }
        okra_window::sh("xdotool windowfocus --sync " + id + keys + " 2>&1");
        okra_window::sh("xdotool windowfocus --sync " + id + " type --delay 20 '2.bin\" 0 1000 1007' 2>&1");
        okra_window::sh("xdotool windowfocus --sync " + id + " key Return 2>&1");
    }
    ASSERT_TRUE(saved_whole(dir + "/out2.bin", 8)) << okra.log();
    // Tab completes the command word; after the blank it opens the file
    // name's quote.
    {
        okra_window::FocusLock lock;
        okra_window::sh("xdotool windowfocus --sync " + id + " type --delay 20 'bsav' 2>&1");
        okra_window::sh("xdotool windowfocus --sync " + id + " key Tab space Tab 2>&1");
        okra_window::sh("xdotool windowfocus --sync " + id + " type --delay 20 '" + dir +
                        "/out3.bin\" 0 1000 1003' 2>&1");
        okra_window::sh("xdotool windowfocus --sync " + id + " key Return 2>&1");
    }
    ASSERT_TRUE(saved_whole(dir + "/out3.bin", 4)) << okra.log();
    EXPECT_TRUE(okra.running()) << "the machine waits in the monitor";
    // The factory font is the registered Commodore font.
    EXPECT_NE(okra.log().find("'C64 Pro*' font found, enabling PETSCII output."), std::string::npos)
        << okra.log();
    EXPECT_NE(okra.log().find("using font 'C64 Pro Mono"), std::string::npos) << okra.log();
    okra_window::close_window(id);
    // The machine runs on to its cycle limit.
    EXPECT_EQ(okra.wait(120), 1) << okra.log();
    EXPECT_NE(okra.err().find("cycle limit reached"), std::string::npos) << okra.err();
}

// "NativeMonitor" asks for the terminal the program was started from; with
// standard input not a terminal nobody could type, so the console is
// refused and the machine runs on.
TEST(MonitorWindow, TheNativeConsoleNeedsATerminalOnStandardInput)
{
    if (!okra_window::have_display()) {
        GTEST_SKIP() << "no X display";
    }
    okra_window::Okra okra({"-default", "-directory", okra_test::testdata("roms"), "+sound", "+confirmonexit",
                            "-nativemonitor", "-initbreak", "reset", "-limitcycles", "3000000"});
    EXPECT_EQ(okra.wait(120), 1) << okra.log();
    EXPECT_NE(okra.log().find("native_console_open: stdin is not a tty."), std::string::npos) << okra.log();
    EXPECT_NE(okra.log().find("monitor_open: could not open monitor console."), std::string::npos) << okra.log();
    EXPECT_NE(okra.log().find("cycle limit reached"), std::string::npos) << okra.log();
}
