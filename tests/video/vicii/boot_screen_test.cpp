// The whole machine from the command line: boot, type, and read the screen
// back from the exit screenshot.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "support/screen_text.h"

namespace {

std::vector<uint8_t> chargen()
{
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    return std::vector<uint8_t>(rom.begin(), rom.end());
}

// Runs okra for `cycles` in warp with the given extra options and decodes the
// exit screenshot.
okra_test::ScreenText run_and_read(const std::vector<std::string> &extra, const char *cycles,
                                   okra_test::Picture &picture)
{
    std::string shot = okra_test::make_temp_dir("shot") + "/screen.png";
    std::vector<std::string> args{"-console", "-default", "-directory",
                                  okra_test::testdata("roms"), "-warp", "-limitcycles", cycles,
                                  "-exitscreenshot", shot};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = okra_test::run_okra(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    okra_test::ScreenText text;
    EXPECT_TRUE(okra_test::load_png(shot, picture)) << r.out;
    EXPECT_TRUE(okra_test::read_screen_text(picture, chargen(), text));
    return text;
}

}  // namespace

TEST(BootScreen, PowerUpScreenShowsTheBannerAndReady)
{
    okra_test::Picture picture;
    auto text = run_and_read({}, "3000000", picture);
    ASSERT_EQ(text.rows.size(), 25u);
    // The default border mode shows 32 pixels of side border and 35 lines above.
    EXPECT_EQ(picture.width, 384u);
    EXPECT_EQ(picture.height, 272u);
    EXPECT_EQ(text.left, 32u);
    EXPECT_EQ(text.top, 35u);
    EXPECT_EQ(text.rows[1], "    **** COMMODORE 64 BASIC V2 ****     ");
    EXPECT_EQ(text.rows[3], " 64K RAM SYSTEM  38911 BASIC BYTES FREE ");
    EXPECT_EQ(text.rows[5].substr(0, 6), "READY.");
    // Light blue border and text on blue: the text is drawn in the border colour.
    EXPECT_NE(text.border, text.background);
    uint32_t ink = picture.at(text.left + 8 * 4 + 1, text.top + 8 + 3);  // inside the first '*'
    EXPECT_EQ(ink, text.border);
    uint32_t b = text.background;
    EXPECT_GT(b & 0xff, (b >> 16) & 0xff) << "background is not blue";
}

TEST(BootScreen, TypedTextReachesBasic)
{
    okra_test::Picture picture;
    auto text = run_and_read({"-keybuf", "print 6*7\\n"}, "5000000", picture);
    ASSERT_EQ(text.rows.size(), 25u);
    EXPECT_EQ(text.rows[6].substr(0, 9), "PRINT 6*7");
    EXPECT_EQ(text.rows[7].substr(0, 3), " 42");
    EXPECT_EQ(text.rows[9].substr(0, 6), "READY.");
}

// The KERNAL blinks the cursor from its 60 Hz timer interrupt (CIA1 timer A):
// over a second the cell below READY. shows both phases.
TEST(BootScreen, CursorBlinksFromTheTimerInterrupt)
{
    bool seen_on = false, seen_off = false;
    for (const char *cycles : {"3000000", "3150000", "3300000", "3450000", "3600000", "3750000"}) {
        okra_test::Picture picture;
        auto text = run_and_read({}, cycles, picture);
        ASSERT_EQ(text.rows.size(), 25u);
        int reversed = 0;
        okra_test::ScreenText again;
        ASSERT_TRUE(okra_test::read_screen_text(picture, chargen(), again, &reversed));
        EXPECT_LE(reversed, 1) << cycles;
        (reversed == 1 ? seen_on : seen_off) = true;
    }
    EXPECT_TRUE(seen_on);
    EXPECT_TRUE(seen_off);
}
