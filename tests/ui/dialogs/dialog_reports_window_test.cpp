// What the dialogs say when something fails, and the video options of the
// media dialog, as a person meets them: the real program under the test's
// display, driven through the accessibility bus at a person's pace, the
// settings read back through the text remote monitor. Every test skips
// without a display.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "ui/dialog_window.h"
#include "ui/window_support.h"

namespace {

using namespace okra_dialogs;

const char *const kMedia = "Record media file";

// The video page of the media dialog: switching the driver builds the new
// driver's options, whose format then changes that driver's format setting
// (the other way round too). The program runs on throughout; the settings
// file written at the end keeps both formats.
TEST_F(DialogWindow, MediaDialogVideoOptionsFollowTheDriver)
{
    Okra okra(args({"-saveres", "+confirmonexit"}), env());
    start(okra);
    ASSERT_STEP("menu", "Snapshot|Save/Record media...");
    ASSERT_STEP("wait", kMedia);
    ASSERT_STEP("button", kMedia, "Video recording");
    struct Case {
        const char *driver_from, *driver_to, *format_from, *format_to, *saved;
    };
    const Case cases[] = {
        {"ZMBV (Library)", "FFMPEG (Executable)", "mp4", "matroska", "FFMPEGFormat=\"matroska\"\n"},
        {"FFMPEG (Executable)", "ZMBV (Library)", "avi", "raw", "ZMBVFormat=\"raw\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.driver_to);
        ASSERT_STEP("combo", kMedia, c.driver_from, c.driver_to);
        ASSERT_STEP("combo", kMedia, c.format_from, c.format_to);
        ASSERT_TRUE(okra.running()) << okra.err();
    }
    ASSERT_STEP("button", kMedia, "Close");
    ASSERT_STEP("gone", kMedia);
    okra_window::close_window(okra.window());
    ASSERT_EQ(okra.wait(30), 0) << okra.err();
    std::string saved = okra_test::read_file(dir_ + "/okrarc");
    for (const Case &c : cases) {
        EXPECT_NE(saved.find(c.saved), std::string::npos) << saved;
    }
}

// A report made while a chooser answers is still there when the chooser has
// gone: a refused drive type (a warning; the disk is made and attached),
// a tape that cannot be attached, a disk and an empty file that cannot be
// autostarted, a video file that cannot be written.
TEST_F(DialogWindow, ReportsStayAfterTheirChooserCloses)
{
    okra_test::write_file(dir_ + "/junk.tap", std::string(500, '\x33'));
    okra_test::write_file(dir_ + "/broken.d64", std::string(1000, '\x55'));
    okra_test::write_file(dir_ + "/empty.prg", "");
    using Steps = std::vector<std::vector<std::string>>;
    struct Case {
        const char *name;
        Steps steps;        // the last one closes the chooser
        const char *gone;   // the window that goes with it
        std::string report;
    };
    const std::string create = "Create and attach a new disk image";
    const std::string tape = "Attach a tape image to port #1";
    const std::string disk = "Attach a disk image";
    const std::string smart = "Smart-attach a file";
    const std::string video = "Save ZMBV file";
    const Case cases[] = {
        {"drive type",
         {{"menu", "File/Create and attach an empty disk image..."},
          {"wait", create},
          {"type", create, dir_ + "/typed"},
          {"combo", create, "d64", "g64"},
          {"check", create, "Set proper drive type when attaching image"},
          {"button", create, "Save"}},
         "Create and attach a new disk image", "Failed to set drive type to 100"},
        {"tape",
         {{"menu", "File/Attach datasette image..."},
          {"wait", tape},
          {"type", tape, dir_ + "/junk.tap"},
          {"file", tape, "junk.tap"},
          {"button", tape, "Attach / Load"}},
         "Attach a tape image to port #1",
         "Attaching tape '" + dir_ + "/junk.tap' to port #1 failed."},
        {"disk autostart",
         {{"menu", "File/Attach disk image/Drive #8"},
          {"wait", disk},
          {"type", disk, dir_ + "/broken.d64"},
          {"file", disk, "broken.d64"},
          {"button", disk, "Autostart"}},
         "Attach a disk image", "Autostarting disk image '" + dir_ + "/broken.d64' failed."},
        {"smart autostart",
         {{"menu", "File/Smart attach..."},
          {"wait", smart},
          {"type", smart, dir_ + "/empty.prg"},
          {"file", smart, "empty.prg"},
          {"button", smart, "Autostart"}},
         "Smart-attach a file", "Failed to smart attach '" + dir_ + "/empty.prg'"},
        {"video file",
         {{"menu", "Snapshot|Save/Record media..."},
          {"wait", kMedia},
          {"button", kMedia, "Video recording"},
          {"button", kMedia, "Save"},
          {"wait", video},
          {"type", video, "/proc/okra.avi"},
          {"button", video, "Save"}},
         kMedia, "Failed to write video file '/proc/okra.avi'"},
    };
    Okra okra(args(), env());
    start(okra);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::vector<std::string> &s : c.steps) {
            Step done = step(okra, s);
            ASSERT_EQ(done.status, 0) << s[0] << " " << s.back() << ": " << done.out;
        }
        ASSERT_STEP("gone", c.gone);
        Step alert = step(okra, {"alerts"});
        EXPECT_NE(alert.out.find(c.report), std::string::npos) << alert.out;
        if (alert.status == 0) {
            ASSERT_STEP("close-alerts");
        }
        EXPECT_TRUE(okra.running()) << okra.err();
    }
}

// A file named on the command line that cannot be started: the window says
// why, as the log does, and the program ends with status 1 once the report
// is closed; until then it waits for the person to read it.
TEST_F(DialogWindow, AStartFileThatCannotStartSaysWhyBeforeTheEnd)
{
    ASSERT_EQ(mkdir((dir_ + "/somedir").c_str(), 0755), 0);
    for (const char *file : {"nosuch.d64", "somedir"}) {
        SCOPED_TRACE(file);
        const std::string why = std::string("Failed to autostart '") + file + "'";
        Okra okra(args(), env(), file);
        start(okra);
        Step alert = step(okra, {"alerts"});
        ASSERT_EQ(alert.status, 0) << okra.log();
        EXPECT_NE(alert.out.find(why), std::string::npos) << alert.out;
        sleep(2);
        ASSERT_TRUE(okra.running()) << "the report is not read yet";
        ASSERT_STEP("close-alerts");
        EXPECT_EQ(okra.wait(30), 1);
        EXPECT_NE(okra.log().find(why), std::string::npos) << okra.log();
    }
}

}  // namespace
