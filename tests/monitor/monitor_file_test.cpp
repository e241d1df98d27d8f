// The monitor's file and drive commands in the real program: host files on
// device 0, a disk image on unit 8 and a filesystem device on unit 9.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

// Runs the real program with a file of monitor commands and checks three things: the printed
// answers, the exit status, and the files left on the host. Each test builds its own temporary
// directory with the inputs and the command file before the program starts. The first test covers
// loading, saving, verifying and disk access; its commands build on each other, since later ones
// use memory and files left by earlier ones. The other two start the program through a shell that
// limits the file size, so that writes fail part of the way.
TEST(MonitorFiles, LoadSaveVerifyBlocksDiskCommandsAndAttach)
{
    std::string dir = okra_test::make_temp_dir("monfile");
    // The length is needed because the data starts with a zero byte. The first two bytes are the
    // load address $1000, low byte first, and six bytes of contents follow, hence "1000 to 1005
    // (0006 bytes)" in the answers.
    std::string prog("\x00\x10\xa9\x01\x8d\x20\xd0\x60", 8);
    okra_test::write_file(dir + "/prog.prg", prog);
    // Lies one level above the device's directory, so "../secret.prg" names a file that exists.
    // The expected refusal therefore comes from the path and not from a missing file.
    okra_test::write_file(dir + "/secret.prg", prog);
    std::string fs = dir + "/fs";
    ASSERT_EQ(std::system(("mkdir " + fs + " && cp " + dir + "/prog.prg " + fs + "/p.prg").c_str()), 0);
    // The test needs the cc1541 tool on the host; without it the assertion below ends the test
    // here.
    std::string mk = "cc1541 -q -n TEST -f PROG -w " + dir + "/prog.prg " + dir + "/disk.d64 >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    const std::string q = "\"";
    // "bl" takes the file as it is, so all eight bytes, load address included, land at $2000 to
    // $2007. "bv" then compares from $2001, one byte off: memory has 10 where the file has 00, and
    // all eight positions differ. The "br" numbers are hexadecimal: 12 is track 18, and 40 is
    // track 64, which the image does not have.
    okra_test::write_file(dir + "/cmds",
                          "l " + q + dir + "/prog.prg" + q + " 0\n"
                          "s " + q + dir + "/out.prg" + q + " 0 1000 10ff\n"
                          "bs " + q + dir + "/out.bin" + q + " 0 1000 10ff\n"
                          "v " + q + dir + "/prog.prg" + q + " 0\n"
                          "bl " + q + dir + "/prog.prg" + q + " 0\n"
                          "bl " + q + dir + "/prog.prg" + q + " 0 2000\n"
                          "bv " + q + dir + "/prog.prg" + q + " 0 2001\n"
                          "s " + q + dir + "/x.prg" + q + " 0 1005 1000\n"
                          "s " + q + dir + "/x.prg" + q + " 0\n"
                          "attach " + q + dir + "/disk.d64" + q + " 8\n"
                          "@i\n"
                          "br 12 0\n"
                          "br 40 0\n"
                          "l \"PROG\" 8 3000\n"
                          "m 3000 3005\n"
                          "s \"NEW\" 8 1000 1005\n"
                          "list\n"
                          "l \"p.prg\" 9\n"
                          "l \"../secret.prg\" 9\n"
                          "s \"sub/x.prg\" 9 1000 1005\n"
                          "s \"..\" 9 1000 1005\n"
                          "s \"q.prg\" 9 1000 1005\n"
                          "attach \"x\" 2\n"
                          "detach 7\n"
                          "l prog 0\n"
                          "q\n");
    okra_test::RunResult r =
        okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"), "-fs9", fs,
                             "-trapdevice9", "+drive9truedrive", "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The "Monitor" after the first verify is the beginning of the next prompt; standing directly
    // behind the line, it shows that no difference was printed. The 662 free blocks are the 664 of
    // an empty disk less one each for PROG and NEW.
    const std::string expected[] = {
        "Loading '" + dir + "/prog.prg' from 1000 to 1005 (0006 bytes)\n",
        "Saving file '" + dir + "/out.prg' from $1000 to $10ff\n",
        "Verifying '" + dir + "/prog.prg' from 1000 to 1005 (0006 bytes)\nMonitor",
        "ERROR -- Expecting an address.\n",
        "Loading '" + dir + "/prog.prg' from 2000 to 2007 (0008 bytes)\n",
        "Verifying '" + dir + "/prog.prg' from 2001 \naddr:mem file\n2001: 10 00\n",
        "to 2008 (0008 bytes)\n8 byte(s) different\n",
        "Start address must be below end address.\n",
        "ERROR -- Expecting an address.\n",
        "00, ok,00,00\n",
        ">0000  12 01 41 00  ",
        ">00f0  00 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00\n",
        "Error reading track 64 sector 0\n",
        "Loading 'PROG' from 3000 to 3005 (0006 bytes)\n",
        ">C:3000  a9 01 8d 20  d0 60 ",
        "Saving file 'NEW' from $1000 to $1005\n",
        "1    \"PROG\"             PRG \n",
        "1    \"NEW\"              PRG \n",
        "662 blocks free.\n",
        "Loading 'p.prg' from 1000 to 1005 (0006 bytes)\n",
        "Cannot open '../secret.prg'.\n",
        "Cannot open 'sub/x.prg'.\n",
        "Cannot open '..'.\n",
        "Saving file 'q.prg' from $1000 to $1005\n",
        "Unimplemented.\n",
        "Unknown device 7.\n",
        "ERROR -- Expecting a filename:\n  l prog 0\n    ^\n",
    };
    size_t at = 0;
    for (const std::string &e : expected) {
        size_t found = r.out.find(e, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << e << "\n" << r.out;
        // The next search starts at this match, so the answers must appear in the order of the
        // commands. A text that occurs twice, such as "Expecting an address.", has to be found
        // again after the answers between.
        at = found;
    }
    // $1000 to $10ff are 256 bytes. "s" puts the two bytes of the load address in front, "bs" does
    // not.
    EXPECT_EQ(okra_test::read_file(dir + "/out.prg").size(), 258u);
    EXPECT_EQ(okra_test::read_file(dir + "/out.bin").size(), 256u);
    EXPECT_EQ(okra_test::read_file(dir + "/out.bin").substr(0, 6), prog.substr(2));
    // Saving $1000 to $1005 writes the load address and the six bytes again, so the result equals
    // the original file.
    EXPECT_EQ(okra_test::read_file(fs + "/q.prg"), prog);
    // Both saves to this name were refused, one for its reversed range and one for lacking
    // addresses, and neither may leave a file behind.
    EXPECT_FALSE(okra_test::file_exists(dir + "/x.prg"));
}

TEST(MonitorFiles, AFailedDumpOrScreenshotSaysWhatAndWhyAndKeepsTheOldFile)
{
    std::string dir = okra_test::make_temp_dir("monfail");
    const std::string fifo = dir + "/fifo";
    const std::string exit_fifo = dir + "/exitfifo";
    // Opening a FIFO for writing normally waits for a reader, and none exists here. The program
    // has to notice that the target is no regular file, or the test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(exit_fifo.c_str(), 0600), 0);
    okra_test::write_file(dir + "/good.vsf", "good");
    okra_test::write_file(dir + "/good.bmp", "good");
    // Files may not grow beyond 8 KiB: a snapshot or a BMP of the screen
    // fails in the middle, as on a full disk.
    const struct {
        std::string command;
        std::string says;
    } cases[] = {
        {"dump \"" + dir + "/none/x.vsf\"", "Cannot write snapshot '" + dir + "/none/x.vsf': No such file or directory.\n"},
        {"dump \"" + fifo + "\"", "Cannot write snapshot '" + fifo + "': not a regular file.\n"},
        {"dump \"" + dir + "/good.vsf\"", "Cannot write snapshot '" + dir + "/good.vsf': File too large.\n"},
        {"screenshot \"" + dir + "/none/x\"", "Saving failed: '" + dir + "/none/x': No such file or directory\n"},
        {"screenshot \"" + fifo + "\"", "Saving failed: '" + fifo + "': not a regular file\n"},
        {"screenshot \"" + dir + "/good\"", "Saving failed: '" + dir + "/good': File too large\n"},
    };
    std::string commands;
    for (const auto &c : cases) {
        commands += c.command + "\n";
    }
    // "x" leaves the monitor and the machine runs on to its cycle limit, so the exit status is 1
    // and not the 0 that "q" gives. The exit screenshot is attempted at that end.
    okra_test::write_file(dir + "/cmds", commands + "x\n");
    // An ignored signal stays ignored across exec, so a write over the limit returns an error to
    // the program instead of killing it. The first argument after the script becomes $0, which is
    // why exec starts the program with the remaining ones.
    okra_test::RunResult r = okra_test::run_program(
        "/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" \"$@\"", OKRA_BINARY, "-console", "-default",
                    "-directory", okra_test::testdata("roms"), "-warp", "-limitcycles", "2000000", "-moncommands",
                    dir + "/cmds", "-exitscreenshot", exit_fifo});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The monitor's own answers and the log's error lines (standard error).
    const std::string shown = r.out + r.err;
    for (const auto &c : cases) {
        EXPECT_NE(shown.find(c.says), std::string::npos) << c.command << "\n" << shown;
    }
    EXPECT_NE(r.err.find("Saving failed: '" + exit_fifo + "': not a regular file\n"), std::string::npos) << r.err;
    EXPECT_EQ(okra_test::read_file(dir + "/good.vsf"), "good");
    EXPECT_EQ(okra_test::read_file(dir + "/good.bmp"), "good");
    // The exact listing, hidden names included, would also show a temporary file left beside a
    // target.
    std::string left = okra_test::run_program("/bin/ls", {"-A", dir}).out;
    EXPECT_EQ(left, "cmds\nexitfifo\nfifo\ngood.bmp\ngood.vsf\n") << "no partial or stray files";
}

TEST(MonitorFiles, WritesPastTheFileSizeLimitFailAndTheSessionGoesOn)
{
    std::string dir = okra_test::make_temp_dir("monfsize");
    okra_test::write_file(dir + "/good.vsf", "good");
    okra_test::write_file(dir + "/good.prg", "good");
    const std::string q = "\"";
    // Saving $0000 to $ffff writes 65,536 bytes plus the load address, which has to be more than
    // the limit set below. One target exists already and one does not, so both keeping the old
    // file and leaving no new one are covered. The "r" afterwards shows that commands are still
    // carried out.
    okra_test::write_file(dir + "/cmds", "dump " + q + dir + "/good.vsf" + q + "\n"
                                         "s " + q + dir + "/good.prg" + q + " 0 0000 ffff\n"
                                         "s " + q + dir + "/new.prg" + q + " 0 0000 ffff\n"
                                         "r\nx\n");
    // No trap for SIGXFSZ here: the program itself must not die of it.
    okra_test::RunResult r = okra_test::run_program(
        "/bin/sh", {"-c", "ulimit -f 100; exec \"$0\" \"$@\"", OKRA_BINARY, "-console", "-default", "-directory",
                    okra_test::testdata("roms"), "-warp", "-limitcycles", "2000000", "-moncommands", dir + "/cmds"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("Cannot write snapshot '" + dir + "/good.vsf': File too large.\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Saving for '" + dir + "/good.prg' failed.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Saving for '" + dir + "/new.prg' failed.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  ADDR A  X  Y  SP"), std::string::npos) << "the monitor went on\n" << r.out;
    EXPECT_EQ(okra_test::read_file(dir + "/good.vsf"), "good");
    EXPECT_EQ(okra_test::read_file(dir + "/good.prg"), "good");
    EXPECT_EQ(okra_test::run_program("/bin/ls", {"-A", dir}).out, "cmds\ngood.prg\ngood.vsf\n")
        << "no partial or temporary file";
}
