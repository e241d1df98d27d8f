// The monitor's file and drive commands in the real program: host files on
// device 0, a disk image on unit 8 and a filesystem device on unit 9.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(MonitorFiles, LoadSaveVerifyBlocksDiskCommandsAndAttach)
{
    std::string dir = okra_test::make_temp_dir("monfile");
    std::string prog("\x00\x10\xa9\x01\x8d\x20\xd0\x60", 8);
    okra_test::write_file(dir + "/prog.prg", prog);
    okra_test::write_file(dir + "/secret.prg", prog);
    std::string fs = dir + "/fs";
    ASSERT_EQ(std::system(("mkdir " + fs + " && cp " + dir + "/prog.prg " + fs + "/p.prg").c_str()), 0);
    std::string mk = "cc1541 -q -n TEST -f PROG -w " + dir + "/prog.prg " + dir + "/disk.d64 >/dev/null";
    ASSERT_EQ(std::system(mk.c_str()), 0);
    const std::string q = "\"";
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
        "1    \"PROG\"             prg \n",
        "1    \"NEW\"              prg \n",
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
        at = found;
    }
    EXPECT_EQ(okra_test::read_file(dir + "/out.prg").size(), 258u);
    EXPECT_EQ(okra_test::read_file(dir + "/out.bin").size(), 256u);
    EXPECT_EQ(okra_test::read_file(dir + "/out.bin").substr(0, 6), prog.substr(2));
    EXPECT_EQ(okra_test::read_file(fs + "/q.prg"), prog);
    EXPECT_FALSE(okra_test::file_exists(dir + "/x.prg"));
}
