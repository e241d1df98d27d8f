// The whole program with a disk image on unit 8 and the KERNAL serial traps:
// typed BASIC commands go through the virtual drive, and the screen is read
// back from the exit screenshot.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "disk_fixture.h"
#include "support/test_support.h"
#include "support/screen_text.h"

namespace {

std::vector<uint8_t> chargen()
{
    std::string rom = okra_test::read_file(okra_test::testdata("roms/C64/chargen-901225-01.bin"));
    return std::vector<uint8_t>(rom.begin(), rom.end());
}

struct Screen {
    okra_test::RunResult result;
    okra_test::Picture picture;
    std::vector<std::string> rows;
    std::string screen;  // all rows joined by '|'
};

// Runs okra in warp with the given options, typing `keys`, and decodes the
// exit screen.
Screen run_typed(const std::vector<std::string> &options, const std::string &keys,
              const char *cycles = "12000000", bool free_roms = false)
{
    Screen run;
    std::string shot = okra_test::make_temp_dir("shot") + "/screen.png";
    std::vector<std::string> args{"-console", "-default", "+drive8truedrive", "-seed", "1234", "-directory",
                                  okra_test::testdata("roms"), "-warp", "-limitcycles", cycles,
                                  "-exitscreenshot", shot};
    if (free_roms) {
        for (const char *rom : {"-kernal", "kernal_generic.rom", "-basic", "basic_generic.rom",
                                "-chargen", "chargen_openroms.rom"}) {
            args.push_back(rom[0] == '-' ? rom : okra_test::testdata(std::string("open-roms/") + rom));
        }
    }
    args.insert(args.end(), options.begin(), options.end());
    if (!keys.empty()) {
        args.push_back("-keybuf");
        args.push_back(keys);
    }
    run.result = okra_test::run_okra(args);
    EXPECT_EQ(run.result.status, 1) << run.result.out << run.result.err;
    okra_test::ScreenText text;
    if (!okra_test::load_png(shot, run.picture)) {
        ADD_FAILURE() << "no screenshot\n" << run.result.out;
        return run;
    }
    if (free_roms) {
        return run;  // its character set is its own: compare pictures instead
    }
    EXPECT_TRUE(okra_test::read_screen_text(run.picture, chargen(), text));
    run.rows = text.rows;
    for (const std::string &row : text.rows) {
        run.screen += row + "|";
    }
    return run;
}

// The first row that starts with `prefix`, or "" when none does.
std::string row_starting(const Screen &run, const std::string &prefix)
{
    for (const std::string &row : run.rows) {
        if (row.compare(0, prefix.size(), prefix) == 0) {
            return row;
        }
    }
    return "";
}

class DiskEndToEnd : public ::testing::Test {
protected:
    std::string dir = okra_test::make_temp_dir("disk");
    std::string image = dir + "/disk.d64";

    void SetUp() override
    {
        ASSERT_TRUE(disk_fixture::make_listing_disk(image, dir));
    }
};

TEST_F(DiskEndToEnd, DirectoryListingShowsHeaderFilesMarksAndFreeBlocks)
{
    Screen run = run_typed({"-trapdevice8", "-8", image}, "load\"$\",8\\nlist\\n");
    // The header line is reversed on the screen; the reader shows it plain.
    EXPECT_NE(row_starting(run, "0 \"TEST DISK       \" AB 2A"), "") << run.screen;
    EXPECT_NE(row_starting(run, "1    \"PROG\"             PRG"), "") << run.screen;
    EXPECT_NE(row_starting(run, "1    \"LOCKED\"           PRG<"), "") << run.screen;
    EXPECT_NE(row_starting(run, "1    \"OPEN\"            *SEQ"), "") << run.screen;
    EXPECT_NE(row_starting(run, "661 BLOCKS FREE."), "") << run.screen;
}

TEST_F(DiskEndToEnd, LoadAndRunAnAssembledProgram)
{
    Screen run = run_typed({"-trapdevice8", "-8", image}, "load\"prog\",8,1\\nrun\\n");
    EXPECT_NE(run.screen.find("SEARCHING FOR PROG"), std::string::npos) << run.screen;
    EXPECT_NE(run.screen.find("LOADING"), std::string::npos) << run.screen;
    EXPECT_NE(row_starting(run, "ACME PROGRAM RAN"), "") << run.screen;
}

TEST_F(DiskEndToEnd, CommandChannelGivesThePowerUpMessageAfterAttach)
{
    Screen run = run_typed({"-trapdevice8", "-8", image},
                        "10 open1,8,15:input#1,a,b$,c,d:close1:printa;b$;c;d\\nrun\\n");
    EXPECT_NE(row_starting(run, " 73 VIRTUAL DRIVE EMULATION V3.5 0  0"), "") << run.screen;
}

// The lines of a `cc1541 -v` listing that name files, and its free count, in
// upper case and without the hash column: as OKRA's "$" shows them.
std::vector<std::string> cc1541_listing(const std::string &image)
{
    std::string out_file = image + ".txt";
    std::vector<std::string> lines;
    if (!disk_fixture::run("(cc1541 -v '" + image + "' > '" + out_file + "')")) {
        return lines;
    }
    std::string text = okra_test::read_file(out_file);
    size_t start = text.rfind("\n0 ");
    if (start == std::string::npos) {
        return lines;
    }
    size_t pos = text.find('\n', start + 1);
    while (pos != std::string::npos && pos + 1 < text.size()) {
        size_t end = text.find('\n', pos + 1);
        std::string line = text.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
        pos = end;
        size_t hash = line.find(" [$");
        if (hash != std::string::npos) {
            line = line.substr(0, hash);
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        for (char &c : line) {
            c = (char)std::toupper((unsigned char)c);
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

TEST_F(DiskEndToEnd, SaveAndDiskCommandsLeaveAnImageOtherToolsRead)
{
    const std::string keys =
        "open1,8,15,\"n:okra disk,ok\":close1\n"
        "10 print\"hi\"\n"
        "save\"new\",8\n"
        "save\"gone\",8\n"
        "open1,8,15,\"r:renamed=new\":close1\n"
        "open1,8,15,\"c:copy=renamed\":close1\n"
        "open1,8,15,\"l:copy\":close1\n"
        "new\n"
        "print chr$(147)\n"
        "10 open1,8,15,\"s:gone\":input#1,a,b$,c,d:close1:printa;b$;c;d\n"
        "run\n"
        "open1,8,15,\"v\":close1\n"
        "load\"$\",8\n"
        "list\n";
    Screen run = run_typed({"-trapdevice8", "-8", image}, keys, "60000000");
    EXPECT_NE(run.screen.find(" 1 FILES SCRATCHED 1  0"), std::string::npos) << run.screen;
    EXPECT_NE(row_starting(run, "0 \"OKRA DISK       \" OK 2A"), "") << run.screen;
    EXPECT_NE(row_starting(run, "1    \"RENAMED\"          PRG"), "") << run.screen;
    EXPECT_NE(row_starting(run, "1    \"COPY\"             PRG<"), "") << run.screen;
    EXPECT_NE(row_starting(run, "662 BLOCKS FREE."), "") << run.screen;
    EXPECT_EQ(run.screen.find("\"GONE\""), std::string::npos) << run.screen;

    // cc1541 lists what OKRA lists: names, types, blocks and the free count.
    std::string copy = dir + "/copy.d64";
    ASSERT_TRUE(disk_fixture::run("cp '" + image + "' '" + copy + "'"));
    std::vector<std::string> theirs = cc1541_listing(copy);
    ASSERT_EQ(theirs.size(), 3u) << ::testing::PrintToString(theirs)
                                 << okra_test::read_file(copy + ".txt");
    for (const std::string &line : theirs) {
        EXPECT_NE(row_starting(run, line), "") << line << "\n" << run.screen;
    }

    // cbmconvert extracts our files byte for byte, also after cc1541 added one.
    const std::string program("\x01\x08\x0b\x08\x0a\x00\x99\x22\x48\x49\x22\x00\x00\x00", 14);
    okra_test::write_file(dir + "/added.bin", std::string(600, 'A'));
    ASSERT_TRUE(disk_fixture::run("cc1541 -q -f added -w '" + dir + "/added.bin' '" + copy + "'"));
    std::string out = okra_test::make_temp_dir("extract");
    ASSERT_TRUE(disk_fixture::run("cd '" + out + "' && cbmconvert -d -N '" + copy + "'"));
    EXPECT_EQ(okra_test::read_file(out + "/renamed.prg"), program);
    EXPECT_EQ(okra_test::read_file(out + "/copy.prg"), program);
    EXPECT_EQ(okra_test::read_file(out + "/added.prg"), std::string(600, 'A'));
}

TEST_F(DiskEndToEnd, ReadOnlyAttachRefusesWritesAndKeepsTheBytes)
{
    std::string before = okra_test::read_file(image);
    Screen run = run_typed({"-trapdevice8", "-attach8ro", "-8", image},
                           "10 open1,8,15:input#1,a,b$,c,d:close1:printa;b$;c;d\\n"
                           "save\"new\",8\\nrun\\n");
    EXPECT_NE(row_starting(run, " 26 WRITE PROTECT ON 0  0"), "") << run.screen;
    EXPECT_TRUE(okra_test::read_file(image) == before);
}

TEST_F(DiskEndToEnd, WithoutTrapsOrWithFreeRomsTheDiskIsNotThere)
{
    // Without the traps the KERNAL finds no drive on the lines: the LOAD
    // goes as it goes without an image, to the KERNAL's error.
    Screen plain = run_typed({"-8", image}, "load\"$\",8\\n");
    Screen nothing = run_typed({}, "load\"$\",8\\n");
    EXPECT_NE(plain.screen.find("SEARCHING FOR $"), std::string::npos) << plain.screen;
    EXPECT_NE(plain.screen.find("?DEVICE NOT PRESENT"), std::string::npos) << plain.screen;
    EXPECT_EQ(plain.screen, nothing.screen);

    // The free KERNAL has other bytes at the trap addresses: no trap installs,
    // and the LOAD ends as it ends with no drive at all.
    Screen with_disk = run_typed({"-trapdevice8", "-8", image}, "load\"$\",8\\n", "12000000", true);
    Screen no_disk = run_typed({"-trapdevice8"}, "load\"$\",8\\n", "12000000", true);
    EXPECT_NE(with_disk.result.err.find("Incorrect checkbyte for trap `SerialListen'"),
              std::string::npos)
        << with_disk.result.err;
    EXPECT_FALSE(with_disk.picture.pixels.empty());
    EXPECT_EQ(with_disk.picture.pixels, no_disk.picture.pixels);
}

}  // namespace
