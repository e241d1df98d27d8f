// The whole program with a host folder on unit 8: a PRG made by acme loads
// through the KERNAL serial traps and runs, and SAVE writes the host file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/screen_text.h"

namespace {

// Runs okra with unit 8 on `folder` (and `options`), typing `keys`; the exit
// screen's rows joined by '|'. With `file_blocks`, files may not grow beyond
// that many 512-byte blocks (the shell's ulimit -f), as on a nearly full disk.
std::string run_on_folder(const std::string &folder, const std::vector<std::string> &options,
                          const std::string &keys, int file_blocks = 0)
{
    // Kept in a directory of its own, so the picture never appears among the files of the folder
    // under test.
    std::string shot = okra_test::make_temp_dir("shot") + "/screen.png";
    // Both +drive8truedrive and -trapdevice8 are needed for unit 8 to use the folder. The cycle
    // limit ends the run, and the screenshot is taken at that exit.
    std::vector<std::string> args{"-console", "-default", "+drive8truedrive", "-directory", okra_test::testdata("roms"),
                                  "-warp", "-limitcycles", "30000000", "-exitscreenshot", shot,
                                  "-trapdevice8", "-fs8", folder, "-keybuf", keys};
    args.insert(args.end(), options.begin(), options.end());
    okra_test::RunResult r;
    if (file_blocks > 0) {
        // After -c and its script, sh takes the next argument as $0, here the program, and the
        // rest as "$@". The exec replaces the shell, so the program inherits the limit and
        // r.status is its own. With 8 blocks the limit is 8 * 512 = 4096 bytes.
        args.insert(args.begin(), {"-c", "ulimit -f " + std::to_string(file_blocks) + "; exec \"$0\" \"$@\"",
                                   OKRA_BINARY});
        r = okra_test::run_program("/bin/sh", args);
    } else {
        r = okra_test::run_okra(args);
    }
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    okra_test::Picture picture;
    if (!okra_test::load_png(shot, picture)) {
        // ASSERT_* can't be used in a function that returns a value, so the failure is recorded
        // and an empty screen returned.
        ADD_FAILURE() << "no screenshot\n" << r.out;
        return "";
    }
    // The character ROM supplies the glyph shapes by which the picture is turned back into text.
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    okra_test::ScreenText text;
    EXPECT_TRUE(okra_test::read_screen_text(picture, std::vector<uint8_t>(rom.begin(), rom.end()), text));
    std::string screen;
    for (const std::string &row : text.rows) {
        // The separator keeps a search from matching text that runs from the end of one row into
        // the next.
        screen += row + "|";
    }
    return screen;
}

std::string fixture_prg()
{
    return okra_test::read_file(okra_test::fixture("storage", "fsdevice_prog"));
}

}  // namespace

TEST(FsDeviceEndToEnd, LoadRunAndSaveThroughAHostFolder)
{
    std::string folder = okra_test::make_temp_dir("fs8");
    std::string prg = fixture_prg();
    ASSERT_FALSE(prg.empty());
    okra_test::write_file(folder + "/prog.prg", prg);
    // The doubled backslash hands the program a backslash and an n, which -keybuf types as Return.
    std::string screen = run_on_folder(folder, {}, "load\"prog.prg\",8\\nrun\\nsave\"copy\",8\\n");
    EXPECT_NE(screen.find("SEARCHING FOR PROG.PRG"), std::string::npos) << screen;
    EXPECT_NE(screen.find("LOADED FROM A FOLDER"), std::string::npos) << screen;
    EXPECT_NE(screen.find("SAVING COPY"), std::string::npos) << screen;
    // The program saved back is the one loaded (SYS made no variables).
    EXPECT_EQ(okra_test::read_file(folder + "/copy"), prg);
}

TEST(FsDeviceEndToEnd, SaveAsP00AndListTheFolder)
{
    std::string folder = okra_test::make_temp_dir("fs8");
    std::string prg = fixture_prg();
    okra_test::write_file(folder + "/prog.prg", prg);
    // The save has to come before load"$", because the listing replaces the program in BASIC
    // memory.
    std::string screen = run_on_folder(folder, {"-fs8savep00"},
                                       "load\"prog.prg\",8\\nsave\"saved\",8\\nload\"$\",8\\nlist\\n");
    std::string p00 = okra_test::read_file(folder + "/SAVED.P00");
    // The container is a 26-byte header followed by the unchanged program. The header begins with
    // "C64File" and a zero, 8 bytes, then the Commodore name, so the first 13 bytes reach to the
    // end of SAVED.
    ASSERT_EQ(p00.size(), 26 + prg.size());
    EXPECT_EQ(p00.substr(0, 13), std::string("C64File\0SAVED", 13));
    EXPECT_EQ(p00.substr(26), prg);
    EXPECT_NE(screen.find("1    \"PROG.PRG\"         PRG"), std::string::npos) << screen;
    // Listed under the name stored in the header, not as SAVED.P00, while the raw file above shows
    // its host name.
    EXPECT_NE(screen.find("1    \"SAVED\"            PRG"), std::string::npos) << screen;
    EXPECT_NE(screen.find("65535 BLOCKS FREE."), std::string::npos) << screen;
}

TEST(FsDeviceEndToEnd, ASaveTheDiskCannotHoldIsAWriteErrorAndLeavesNoFile)
{
    std::string folder = okra_test::make_temp_dir("fs8full");
    // Files may grow to 4 KiB (the exit screenshot fits); the program saved
    // reaches up to $5000.
    std::string screen = run_on_folder(folder, {},
                                       "10 open15,8,15:input#15,a,b$,c,d:printa;b$;c;d\\n"
                                       "poke46,80:save\"new\",8\\nrun\\n",
                                       8);
    // Poking 80 into location 46 moves the end of the program to 80 * 256 = $5000, so SAVE writes
    // about 18 KB from $0801, well over the 4 KiB allowed.
    EXPECT_NE(screen.find("SAVING NEW"), std::string::npos) << screen;
    // The typed RUN reads channel 15 after the failed save. PRINT puts a space before and after a
    // positive number, hence the spacing around 25 and the zeros.
    EXPECT_NE(screen.find(" 25 WRITE ERROR 0  0"), std::string::npos) << screen;
    // -A lists names that begin with a dot as well, so a hidden temporary would be seen.
    EXPECT_EQ(okra_test::run_program("/bin/ls", {"-A", folder}).out, "") << "no file, no temporary";
}

TEST(FsDeviceEndToEnd, AFolderTheUnitWillNotUseIsToldAtOnce)
{
    const std::string folder = okra_test::make_temp_dir("fsfolder");
    const std::string monitor = okra_test::make_temp_dir("fsmon") + "/cmds";
    // Sets the folder through the resource instead of an option. The path stays as given, which is
    // why the message for unit 10 has no slash after the folder, unlike those for -fs8 and -fs9.
    okra_test::write_file(monitor, "resourceset \"FSDevice10Dir\" \"" + folder + "\"\nx\n");
    // The message names just the settings that still stand in the way: both for a plain -fs8, one
    // once -trapdevice8 is given, and nothing when both are right.
    const struct {
        std::vector<std::string> options;
        std::string says;  // "" for nothing
    } cases[] = {
        {{"-fs8", folder},
         "Unit 8 is a true drive: the host folder `" + folder + "/' is used when its true drive emulation is off "
         "(\"+drive8truedrive\") and its virtual device traps are on (\"-trapdevice8\")."},
        {{"-fs8", folder, "-trapdevice8"},
         "Unit 8 is a true drive: the host folder `" + folder + "/' is used when its true drive emulation is off "
         "(\"+drive8truedrive\")."},
        {{"-fs8", folder, "-trapdevice8", "+drive8truedrive"}, ""},
        {{"-fs9", folder},
         "Unit 9 has no virtual device traps: the host folder `" + folder + "/' is used when they are on "
         "(\"-trapdevice9\")."},
        {{"-fs11", folder, "-trapdevice11"}, ""},
        // The setting itself, set while the machine runs.
        {{"-moncommands", monitor},
         "Unit 10 has no virtual device traps: the host folder `" + folder + "' is used when they are on "
         "(\"-trapdevice10\")."},
        {{}, ""},
    };
    for (const auto &c : cases) {
        // front() and back() need a non-empty vector, so the case without options gets a label of
        // its own.
        SCOPED_TRACE(c.options.empty() ? "factory" : c.options.front() + " " + c.options.back());
        // Unlike run_on_folder, no drive or trap options are given here, so the units start from
        // the defaults the messages speak of.
        std::vector<std::string> args{"-console", "-default", "-directory", okra_test::testdata("roms"),
                                      "-limitcycles", "100000"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        auto r = okra_test::run_okra(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        if (c.says.empty()) {
            // Searches for the words common to the messages above, so one about another unit would
            // fail the silent cases too.
            EXPECT_EQ(r.out.find("the host folder"), std::string::npos) << r.out;
        } else {
            EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        }
    }
}

