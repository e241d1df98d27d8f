// The screenshot front end and the driver registry: look-up, the quicksave
// setting and names, the completion of the record, line conversion and the
// single video recording.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "framework/settings/cmdline.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/core/vsync.h"
#include "screenshot_test_support.h"
#include "support/test_support.h"
#include "video_test_support.h"

namespace {

using shot_test::Picture;

// Each test gets a new registry with the screenshot settings, the output drivers and an emptied
// log. Set-up runs from the bottom up: the registry and command line come first, then the
// settings, then the drivers whose names the settings refer to. Tear-down ends a running recording
// first, while its driver is still registered, and then undoes the rest. Tests judge results by
// return values, by the log and, in the derived fixture, by the calls that reach a probe driver.
class ScreenshotTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        video_test::fresh_registry();
        cmdline_init();
        ASSERT_EQ(screenshot_resources_init(), 0);
        gfxoutput_early_init(0);
        // the factory values are applied once the drivers exist
        resources_set_defaults();
        // The log settings have to follow resources_set_defaults(), which would put their factory
        // values back.
        resources_set_int("LogToMonitor", 1);
        resources_set_int("LogToStdout", 0);
        resources_set_int("LogLimit", 255);
        ASSERT_EQ(screenshot_cmdline_options_init(), 0);
        gfxoutput_init();
        screenshot_init();
        // Messages logged during set-up must not satisfy a logged() check in a test.
        video_test::log_lines().clear();
    }
    void TearDown() override
    {
        // Stopping may call the driver's close function, so it comes before the drivers and the
        // registry go.
        screenshot_stop_recording();
        vsync_set_warp_mode(0);
        screenshot_shutdown();
        gfxoutput_shutdown();
        cmdline_shutdown();
        video_test::end_registry();
    }
    static std::string quicksave_format()
    {
        const char *value = nullptr;
        resources_get_string("QuicksaveScreenshotFormat", &value);
        // A std::string must not be built from a null pointer, and the marker keeps an unset value
        // distinct from an empty one.
        return value != nullptr ? value : "(null)";
    }
};

// Walks the driver iterator and checks it against the reported count, then looks drivers up by
// both of their names.
TEST_F(ScreenshotTest, DriversAreFoundByExactNameOrDisplayName)
{
    std::vector<std::string> names;
    for (gfxoutput_driver_t *d = gfxoutput_drivers_iter_init(); d != nullptr;
         d = gfxoutput_drivers_iter_next()) {
        names.push_back(d->name);
    }
    ASSERT_EQ((int)names.size(), gfxoutput_num_drivers());
    // Only the first five entries are compared, in registration order, so drivers that follow them
    // do not affect the check.
    std::vector<std::string> bitmap(names.begin(), names.begin() + 5);
    EXPECT_EQ(bitmap, (std::vector<std::string>{"PNG", "BMP", "IFF", "PCX", "PPM"}));

    EXPECT_NE(gfxoutput_get_driver("PNG"), nullptr);
    EXPECT_EQ(gfxoutput_get_driver("PPM screenshot"), gfxoutput_get_driver("PPM"));
    // Look-up is case-sensitive. Whoever takes a name in lower case has to convert it first, as
    // the -quicksaveformat option does.
    EXPECT_EQ(gfxoutput_get_driver("png"), nullptr);
    EXPECT_TRUE(video_test::logged("Requested graphics output driver png not found."));
}

TEST_F(ScreenshotTest, HelpModeRegistersOnlyDriversWithSettings)
{
    // SetUp has already registered the full set, so it is dropped before the drivers are
    // registered again with the help flag set to 1.
    gfxoutput_shutdown();
    gfxoutput_early_init(1);
    for (const char *name : {"PNG", "BMP", "IFF", "PCX", "PPM"}) {
        EXPECT_EQ(gfxoutput_find_driver(name), nullptr) << name;
    }
}

// The setter reports success even for a name it cannot use and stores PNG instead, so callers
// learn of the replacement from the log alone. A display name is accepted and kept as it was
// given.
TEST_F(ScreenshotTest, QuicksaveFormatFallsBackToPng)
{
    EXPECT_EQ(quicksave_format(), "PNG");
    ASSERT_EQ(resources_set_string("QuicksaveScreenshotFormat", "BMP"), 0);
    EXPECT_EQ(quicksave_format(), "BMP");
    ASSERT_EQ(resources_set_string("QuicksaveScreenshotFormat", "PCX screenshot"), 0);
    EXPECT_EQ(quicksave_format(), "PCX screenshot");
    for (const char *native : {"KOALA", "ARTSTUDIO", "MINIPAINT", "4BT"}) {
        // The log is emptied in each round, so a message can come only from the name being tried.
        video_test::log_lines().clear();
        ASSERT_EQ(resources_set_string("QuicksaveScreenshotFormat", native), 0);
        EXPECT_EQ(quicksave_format(), native);
        EXPECT_FALSE(video_test::logged("defaulting to PNG")) << native;
    }
    for (const char *bad : {"FFMPEG", "ZMBV", "", "NOSUCH", "png"}) {
        // Starting from BMP proves that PNG was stored by this round. After the first bad name the
        // setting is already PNG, and a call that did nothing would look the same.
        resources_set_string("QuicksaveScreenshotFormat", "BMP");
        video_test::log_lines().clear();
        EXPECT_EQ(resources_set_string("QuicksaveScreenshotFormat", bad), 0) << bad;
        EXPECT_EQ(quicksave_format(), "PNG") << bad;
        EXPECT_TRUE(video_test::logged(
            "Invalid or unset autosave screenshot format, defaulting to PNG"))
            << bad;
    }
}

TEST_F(ScreenshotTest, QuicksaveOptionUpperCasesItsArgument)
{
    // The arguments are writable arrays because argv holds char pointers, and the list ends in a
    // null pointer that argc does not count. Left in lower case, "ppm" would match no driver and
    // the setting would fall back to PNG.
    char arg0[] = "okra", arg1[] = "-quicksaveformat", arg2[] = "ppm";
    char *argv[] = {arg0, arg1, arg2, nullptr};
    int argc = 3;
    ASSERT_EQ(cmdline_parse(&argc, argv), 0);
    EXPECT_EQ(quicksave_format(), "PPM");
}

TEST_F(ScreenshotTest, QuicksaveNames)
{
    // The caller owns the returned name and releases it with lib_free(). The name is a fixed
    // prefix, sixteen digits and the driver's extension; a format that cannot be used gives null.
    char *name = screenshot_create_quicksave_filename("BMP");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(std::regex_match(name, std::regex("okra-screen-[0-9]{16}\\.bmp"))) << name;
    lib_free(name);
    EXPECT_EQ(screenshot_create_quicksave_filename("ZMBV"), nullptr);
    EXPECT_EQ(screenshot_create_quicksave_filename("NOSUCH"), nullptr);
    EXPECT_TRUE(video_test::logged("Invalid or unsupported autosave screenshot format 'NOSUCH'!"));
    EXPECT_STREQ(screenshot_get_fext_for_format("IFF"), "iff");
    name = screenshot_create_quicksave_filename("KOALA");
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(std::regex_match(name, std::regex("okra-screen-[0-9]{16}\\.koa"))) << name;
    lib_free(name);
}

TEST_F(ScreenshotTest, QuicksaveWritesIntoTheWorkingDirectory)
{
    std::string dir = okra_test::make_temp_dir("quick");
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Picture picture;
    {
        // A picture can be fetched only while a PictureSource lives, so the block's end takes the
        // picture away again.
        shot_test::PictureSource source(picture);
        resources_set_string("QuicksaveScreenshotFormat", "PPM");
        screenshot_auto_save(nullptr);
    }
    EXPECT_TRUE(video_test::logged("Autosaved PPM screenshot to okra-screen-"));
    {
        // the user's quicksave waits for the end of the frame
        shot_test::PictureSource source(picture);
        // The first autosave logged the same text, which would hide a user quicksave that ran too
        // early or not at all.
        video_test::log_lines().clear();
        screenshot_ui_auto_screenshot();
        EXPECT_FALSE(video_test::logged("Autosaved"));
        // Runs what was queued for the end of the frame, which is where the requested screenshot
        // is taken.
        vsync_on_vsync_flush();
        EXPECT_TRUE(video_test::logged("Autosaved PPM screenshot to okra-screen-"));
    }
    screenshot_auto_save(nullptr);     // no picture now
    EXPECT_TRUE(video_test::logged("Failed to autosave screenshot."));
    // The working directory belongs to the whole process, so later tests need the old one back.
    ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(ScreenshotTest, NoPictureMeansFailure)
{
    EXPECT_EQ(screenshot_save("PNG", "never", nullptr), -1);
    EXPECT_TRUE(video_test::logged("Retrieving screen geometry failed."));
    EXPECT_EQ(screenshot_save("NOSUCH", "never", nullptr), -1);
    Picture picture;
    // Both line numbers are inclusive, so the height is last - first + 1, which comes to 0 here.
    picture.last_line = picture.first_line - 1;   // no lines at all
    {
        shot_test::PictureSource source(picture);
        video_test::log_lines().clear();
        std::string dir = okra_test::make_temp_dir("empty");
        EXPECT_EQ(screenshot_save("BMP", (dir + "/empty").c_str(), nullptr), -1);
        EXPECT_TRUE(video_test::logged("Retrieving screen geometry failed."));
        // A refused picture must not leave an empty file behind.
        EXPECT_FALSE(okra_test::file_exists(dir + "/empty.bmp"));
    }
    EXPECT_EQ(screenshot_save_memmap("NOSUCH", "never", 1, 1, nullptr, nullptr), -1);
    EXPECT_EQ(screenshot_save("PNG", "", nullptr), -1);
    EXPECT_EQ(screenshot_save("PNG", nullptr, nullptr), -1);
}

// A driver that records what it was handed.
struct Probe {
    // A copy of the record, since the driver is lent the original only for the length of the call.
    // Pointers inside it are still borrowed.
    screenshot_t seen{};
    std::vector<uint8_t> line0, beyond;
    int saves = 0;
    int records = 0;
    int closes = 0;
    // Returned by probe_record(); a test sets it to -1 to make the next frame fail.
    int record_result = 0;
};
// The driver functions get no context argument, so they reach the current test's Probe through
// this pointer. It has to be set whenever a probe driver can be called, closing included.
Probe *probe = nullptr;

// Serves as the save function of all three probe drivers, so starting a recording counts as a save
// too. It converts one good line and then makes two requests that must be refused.
int probe_save(screenshot_t *s, const char *filename)
{
    (void)filename;
    ++probe->saves;
    probe->seen = *s;
    // The 0xaa filling makes bytes that the conversion skipped stand out.
    probe->line0.assign(s->width * 4, 0xaa);
    s->convert_line(s, probe->line0.data(), 0, SCREENSHOT_MODE_RGB32);
    probe->beyond.assign(s->width, 0xaa);
    // Lines count from 0, so the height itself is the first number past the end. This call and the
    // one with the unknown mode must both leave the buffer as it was.
    s->convert_line(s, probe->beyond.data(), s->height, SCREENSHOT_MODE_PALETTE);
    s->convert_line(s, probe->beyond.data(), 0, 7);
    return 0;
}

int probe_record(screenshot_t *s)
{
    (void)s;
    ++probe->records;
    return probe->record_result;
}

int probe_close(screenshot_t *s)
{
    (void)s;
    ++probe->closes;
    return 0;
}

// The initialisers go by position: the save function is ninth, and the video drivers below also
// fill the seventh with close and the eleventh with record.
gfxoutput_driver_t probe_bitmap = {GFXOUTPUT_TYPE_BITMAP, "PROBE", "Probe", "prb", nullptr,
                                   nullptr, nullptr, nullptr, probe_save, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr};
gfxoutput_driver_t probe_video = {GFXOUTPUT_TYPE_VIDEO, "MOVIE", "Movie", nullptr, nullptr,
                                  nullptr, probe_close, nullptr, probe_save, nullptr,
                                  probe_record, nullptr, nullptr, nullptr, nullptr};
// A second video driver shows that the limit of one recording holds across drivers. It shares its
// functions, and so its counters, with the first.
gfxoutput_driver_t probe_video2 = {GFXOUTPUT_TYPE_VIDEO, "MOVIE2", "Movie 2", nullptr, nullptr,
                                   nullptr, probe_close, nullptr, probe_save, nullptr,
                                   probe_record, nullptr, nullptr, nullptr, nullptr};

class ScreenshotProbeTest : public ScreenshotTest {
protected:
    void SetUp() override
    {
        ScreenshotTest::SetUp();
        gfxoutput_register(&probe_bitmap);
        gfxoutput_register(&probe_video);
        gfxoutput_register(&probe_video2);
        probe = &probe_;
    }
    void TearDown() override
    {
        // The base class stops a running recording, which calls probe_close(), so the pointer is
        // cleared only afterwards.
        ScreenshotTest::TearDown();
        probe = nullptr;
    }
    Probe probe_;
    video_canvas_t canvas_;
};

TEST_F(ScreenshotProbeTest, RecordIsCompletedBeforeTheDriverRuns)
{
    Picture picture;
    picture.max_width = 386;
    picture.line_size = 390;
    picture.build();
    shot_test::PictureSource source(picture);
    ASSERT_EQ(screenshot_save("PROBE", "x", nullptr), 0);
    // The driver is handed a width of 384 for a picture 386 pixels wide, so it must size its lines
    // by the record.
    EXPECT_EQ(probe_.seen.width, 384u);
    EXPECT_EQ(probe_.seen.height, 10u);
    EXPECT_EQ(probe_.seen.y_offset, 2u);
    // line 0 in mode 1: RGB of each pixel, then a 0 byte
    for (unsigned int x = 0; x < 384; ++x) {
        uint8_t rgb[3];
        shot_test::colour_of(picture.index_at(x, 0), rgb);
        // Each pixel takes four bytes: pixel 5 has its colour in bytes 20 to 22 and the 0 in byte
        // 23.
        ASSERT_EQ(memcmp(&probe_.line0[x * 4], rgb, 3), 0) << x;
        ASSERT_EQ(probe_.line0[x * 4 + 3], 0) << x;
    }
    EXPECT_EQ(probe_.beyond, std::vector<uint8_t>(384, 0xaa));
    EXPECT_TRUE(video_test::logged("Invalild line `10' request."));
    EXPECT_TRUE(video_test::logged("Invalid mode 7."));
}

TEST_F(ScreenshotProbeTest, OneRecordingAtATime)
{
    Picture picture;
    shot_test::PictureSource source(picture);
    ASSERT_EQ(screenshot_save("MOVIE", "movie", &canvas_), 0);
    EXPECT_EQ(screenshot_is_recording(), 1);
    EXPECT_EQ(screenshot_save("MOVIE2", "movie2", &canvas_), -1);
    EXPECT_TRUE(video_test::logged("Sorry. Multiple recording is not supported."));
    // a picture during the recording works and leaves it running
    EXPECT_EQ(screenshot_save("PROBE", "x", nullptr), 0);
    EXPECT_EQ(screenshot_record(), 0);
    EXPECT_EQ(probe_.records, 1);
    screenshot_stop_recording();
    EXPECT_EQ(screenshot_is_recording(), 0);
    // Neither the refused second recording nor the still picture closed the running one.
    EXPECT_EQ(probe_.closes, 1);
}

TEST_F(ScreenshotProbeTest, WarpRecordsNothingAndKeepsRecording)
{
    Picture picture;
    shot_test::PictureSource source(picture);
    ASSERT_EQ(screenshot_save("MOVIE", "movie", &canvas_), 0);
    // TearDown() switches warp off again, so the mode does not reach the next test.
    vsync_set_warp_mode(1);
    EXPECT_EQ(screenshot_record(), 0);
    EXPECT_EQ(probe_.records, 0);
    EXPECT_EQ(screenshot_is_recording(), 1);
}

TEST_F(ScreenshotProbeTest, FailedFrameEndsTheRecording)
{
    Picture picture;
    {
        shot_test::PictureSource source(picture);
        ASSERT_EQ(screenshot_save("MOVIE", "movie", &canvas_), 0);
    }
    // a frame without a picture is skipped, the recording goes on
    EXPECT_EQ(screenshot_record(), -1);
    EXPECT_EQ(screenshot_is_recording(), 1);

    shot_test::PictureSource source(picture);
    // The picture is available again, so this failure comes from the driver itself, and that kind
    // ends the recording.
    probe_.record_result = -1;
    EXPECT_EQ(screenshot_record(), -1);
    EXPECT_TRUE(video_test::logged("Recording failed..."));
    EXPECT_EQ(screenshot_is_recording(), 0);
    EXPECT_EQ(probe_.closes, 1);
}

TEST_F(ScreenshotProbeTest, ReopenRestartsTheLastRecording)
{
    Picture picture;
    shot_test::PictureSource source(picture);
    ASSERT_EQ(screenshot_save("MOVIE", "movie", &canvas_), 0);
    // Has to come before the stop, because it notes whether a recording is running. In the second
    // half the stop comes first, so there is nothing to reopen.
    screenshot_prepare_reopen();
    screenshot_stop_recording();
    screenshot_try_reopen();
    EXPECT_EQ(screenshot_is_recording(), 1);
    screenshot_stop_recording();
    screenshot_prepare_reopen();
    screenshot_try_reopen();
    EXPECT_EQ(screenshot_is_recording(), 0);
}

TEST_F(ScreenshotProbeTest, RecordingThatOutlivesTheSoundRestartRunsOn)
{
    // the sound side never opened, so closing sound did not end the recording
    Picture picture;
    shot_test::PictureSource source(picture);
    ASSERT_EQ(screenshot_save("MOVIE", "movie", &canvas_), 0);
    video_test::log_lines().clear();
    screenshot_prepare_reopen();
    screenshot_try_reopen();
    EXPECT_FALSE(video_test::logged("Sorry. Multiple recording is not supported."));
    EXPECT_EQ(screenshot_is_recording(), 1);
    // The one save is the start of the recording; a reopen would have made it two.
    EXPECT_EQ(probe_.saves, 1);
    EXPECT_EQ(probe_.closes, 0);
    EXPECT_EQ(screenshot_record(), 0);
    EXPECT_EQ(probe_.records, 1);
}

}  // namespace
