// The whole program writing through a true 1541-II (and reading a 1571 in
// its own mode): a SAVE goes over the
// serial lines to the drive's DOS, which writes the GCR surface under the
// head; the written tracks are in the D64 when the program ends, and a second
// run loads the program back. A read-only image gets the DOS's write-protect
// error and stays byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/screen_text.h"
#include "support/test_support.h"

namespace {

bool sh(const std::string &command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The screen rows at the end of a run with typed keys.
std::vector<std::string> run_typed(const std::vector<std::string> &options, const std::string &keys,
                                   const char *cycles = "90000000")
{
    std::string shot = okra_test::make_temp_dir("writeshot") + "/screen.png";
    std::vector<std::string> args{"-console", "-default", "-seed", "1", "-directory",
                                  okra_test::testdata("roms"), "-warp", "-limitcycles",
                                  cycles, "-exitscreenshot", shot, "-keybuf", keys};
    args.insert(args.end(), options.begin(), options.end());
    okra_test::RunResult result = okra_test::run_okra(args);
    okra_test::Picture picture;
    if (!okra_test::load_png(shot, picture)) {
        ADD_FAILURE() << "no screenshot\n" << result.out << result.err;
        return {};
    }
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::ScreenText text;
    EXPECT_TRUE(okra_test::read_screen_text(
        picture, std::vector<uint8_t>(rom.begin(), rom.end()), text));
    return text.rows;
}

bool has_row(const std::vector<std::string> &rows, const std::string &prefix)
{
    for (const std::string &row : rows) {
        if (row.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

class TrueDriveWrite : public ::testing::Test {
protected:
    std::string dir = okra_test::make_temp_dir("drivewrite");
    std::string d64 = dir + "/disk.d64";
    std::string g64 = dir + "/disk.g64";

    void SetUp() override
    {
        okra_test::write_file(dir + "/one.prg", std::string("\x01\x08\x00\x00\x00", 5));
        const std::string files = " -n 'write disk' -i 'wd 2a' -f one -w '" + dir + "/one.prg' ";
        ASSERT_TRUE(sh("cc1541 -q" + files + "'" + d64 + "'"));
        ASSERT_TRUE(sh("cc1541 -q -g '" + g64 + "'" + files + "'" + dir + "/tmp.d64'"));
    }
};

TEST_F(TrueDriveWrite, ASavedProgramIsInTheImageAndLoadsBack)
{
    for (const std::string &image : {d64, g64}) {
        SCOPED_TRACE(image);
        const std::string before = okra_test::read_file(image);
        auto rows = run_typed({"-8", image}, "10 print\"written by the drive\"\nsave\"new\",8\n");
        EXPECT_TRUE(has_row(rows, "SAVING NEW"));
        EXPECT_NE(okra_test::read_file(image), before);
        if (image == d64) {
            // cc1541 reads the directory the drive wrote.
            std::string listing = dir + "/listing.txt";
            ASSERT_EQ(std::system(("cc1541 '" + d64 + "' > '" + listing + "' 2>&1").c_str()), 0);
            const std::string text = okra_test::read_file(listing);
            EXPECT_NE(text.find("\"new\""), std::string::npos) << text;
            EXPECT_NE(text.find("\"one\""), std::string::npos) << text;
        }
        rows = run_typed({"-8", image}, "load\"new\",8\nlist\n");
        EXPECT_TRUE(has_row(rows, "10 PRINT\"WRITTEN BY THE DRIVE\""));
    }
}

// The 1571 in its own mode polls byte-ready on VIA1 with BIT, which clears V
// on every pass: a byte that arrives during the BIT must stay pending.
TEST_F(TrueDriveWrite, A1571InItsOwnModeReadsBothSides)
{
    const std::string d71 = dir + "/double.d71";
    okra_test::write_file(dir + "/far.prg", std::string("\x01\x08\x09\x08\x0a\x00\x99\x22"
                                                        "FAR\x22\x00\x00\x00", 15));
    ASSERT_TRUE(sh("cc1541 -q -n 'double' -i 'ds 2a' -f near -w '" + dir + "/one.prg' -r 36 -f far -w '"
                   + dir + "/far.prg' '" + d71 + "'"));
    auto rows = run_typed({"-drive8type", "1571", "-8", d71},
                          "open15,8,15,\"u0>m1\":close15\nload\"$\",8\nlist\n"
                          "load\"far\",8\nlist\n", "200000000");
    EXPECT_TRUE(has_row(rows, "1344 BLOCKS FREE."));
    EXPECT_TRUE(has_row(rows, "10 PRINT\"FAR\""));
}

// "N:" writes every track whole: SYNC and gap bytes, then the measured
// sector layout, each read back for its SYNCs before the next track. A blank
// D64 (all zero, no sector readable), a cc1541 G64 and, on a 1571 in its own
// mode, a blank D71 (both sides) come out with the new header, on the screen
// and in the image file.
TEST_F(TrueDriveWrite, FormattingWritesANewDisk)
{
    const std::string blank = dir + "/blank.d64";
    const std::string blank71 = dir + "/blank.d71";
    okra_test::write_file(blank, std::string(174848, '\0'));
    okra_test::write_file(blank71, std::string(349696, '\0'));
    struct Case {
        std::string image;
        std::vector<std::string> options;
        std::string mode;  // a program line before the format
        const char *free;  // the DOS's count; cc1541's for a D64
    };
    const Case cases[] = {
        {blank, {}, "", "664"},
        {g64, {}, "", "664"},
        {blank71, {"-drive8type", "1571"}, "5 open1,8,15,\"u0>m1\":close1\n", "1328"},
    };
    // Each format runs for minutes of emulated time: the three side by side.
    auto format = [&](const Case &c) {
        SCOPED_TRACE(c.image);
        std::vector<std::string> options = c.options;
        options.insert(options.end(), {"-8", c.image});
        auto rows = run_typed(options,
                              c.mode + "10 open15,8,15,\"n:fresh disk,fd\":input#15,a,b$:print a;b$\n"
                              "run\nload\"$\",8\nlist\n",
                              "400000000");
        EXPECT_TRUE(has_row(rows, " 0 OK"));
        EXPECT_TRUE(has_row(rows, "0 \"FRESH DISK      \" FD 2A"));
        EXPECT_TRUE(has_row(rows, std::string(c.free) + " BLOCKS FREE."));
        if (c.image != g64) {
            std::string listing = c.image + ".txt";
            ASSERT_EQ(std::system(("cc1541 '" + c.image + "' > '" + listing + "' 2>&1").c_str()), 0);
            const std::string text = okra_test::read_file(listing);
            EXPECT_NE(text.find("\"fresh disk      \" fd 2a"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string(c.free) + " blocks free"), std::string::npos) << text;
        }
        // A second run reads the header from the written image.
        rows = run_typed(options, "load\"$\",8\nlist\n");
        EXPECT_TRUE(has_row(rows, "0 \"FRESH DISK      \" FD 2A"));
        EXPECT_FALSE(has_row(rows, "1 "));
    };
    std::vector<std::thread> runs;
    for (const Case &c : cases) {
        runs.emplace_back(format, std::cref(c));
    }
    for (std::thread &t : runs) {
        t.join();
    }
}

TEST_F(TrueDriveWrite, AReadOnlyImageGetsWriteProtectOn)
{
    const std::string before = okra_test::read_file(d64);
    auto rows = run_typed({"-attach8ro", "-8", d64},
                          "10 print\"x\"\nsave\"new\",8\n20 open1,8,15:input#1,a,b$:print a;b$\n"
                          "run 20\n");
    EXPECT_TRUE(has_row(rows, " 26 WRITE PROTECT ON"));
    EXPECT_EQ(okra_test::read_file(d64), before);
}

}  // namespace
