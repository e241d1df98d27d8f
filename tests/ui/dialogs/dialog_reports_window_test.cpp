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

}  // namespace
