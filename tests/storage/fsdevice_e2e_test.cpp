// The whole program with a host folder on unit 8: a PRG made by acme loads
// through the KERNAL serial traps and runs, and SAVE writes the host file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "video/screen_text.h"

TEST(FsDeviceEndToEnd, LoadRunAndSaveThroughAHostFolder)
{
    std::string folder = okra_test::make_temp_dir("fs8");
    std::string prg = okra_test::read_file(okra_test::fixture("storage", "fsdevice_prog"));
    ASSERT_FALSE(prg.empty());
    okra_test::write_file(folder + "/prog.prg", prg);
    std::string shot = okra_test::make_temp_dir("shot") + "/screen.png";
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-warp", "-limitcycles", "30000000", "-exitscreenshot", shot,
                                  "-trapdevice8", "-fs8", folder, "-keybuf",
                                  "load\"prog.prg\",8\\nrun\\nsave\"copy\",8\\n"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;

    okra_test::Picture picture;
    ASSERT_TRUE(okra_test::load_png(shot, picture)) << r.out;
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::ScreenText text;
    ASSERT_TRUE(okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()), text));
    std::string screen;
    for (const std::string &row : text.rows) {
        screen += row + "|";
    }
    EXPECT_NE(screen.find("SEARCHING FOR PROG.PRG"), std::string::npos) << screen;
    EXPECT_NE(screen.find("LOADED FROM A FOLDER"), std::string::npos) << screen;
    EXPECT_NE(screen.find("SAVING COPY"), std::string::npos) << screen;
    // The program saved back is the one loaded (SYS made no variables).
    EXPECT_EQ(okra_test::read_file(folder + "/copy"), prg);
}
