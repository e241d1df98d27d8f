// The filesystem device's channel 15: status messages, DOS commands, and the
// folder as a boundary no name or command leaves.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <dirent.h>
#include <set>

#include "fsdevice_support.h"

using fsdevice_test::FsDeviceTest;
using okra_test::file_exists;
using okra_test::read_file;
using okra_test::write_file;

namespace {

// Resolves symlinks with realpath, since after a CD the device reports the resolved folder and the
// temporary directory's own path may run through a link. A path that can't be resolved gives "".
std::string real(const std::string &path)
{
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) != nullptr ? buf : "";
}

// Takes a snapshot of a folder as a set, so two of them compare equal whatever order readdir
// delivers. "." and ".." are in it too; a folder that can't be opened gives an empty set.
std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    // Starts from nullptr when opendir failed, so readdir and closedir are not called without a
    // stream.
    for (dirent *e = d != nullptr ? readdir(d) : nullptr; e != nullptr; e = readdir(d)) {
        names.insert(e->d_name);
    }
    if (d != nullptr) {
        closedir(d);
    }
    return names;
}

}  // namespace

// SetUp has already attached the unit and read its message, so this attach is a fresh one whose 73
// is again waiting. Reading a message uses it up: the second read gives 00.
TEST_F(FsDeviceTest, AttachMessageThenOk)
{
    ASSERT_EQ(fsdevice_attach(8, 0, "FS Drive"), 0);
    EXPECT_EQ(status(), "73,OKRA FS DRIVER V2.0,00,00");
    EXPECT_EQ(status(), "00, OK,00,00");
    // A pending error survives the attach and a later failure until it was read.
    EXPECT_EQ(load("NOPE").last_status, 2);
    ASSERT_EQ(fsdevice_attach(8, 0, "FS Drive"), 0);
    // Made on the host behind the device's back, so both MD commands below fail with 63. The first
    // still answers the unread 62 from the load; only once that was read does the second show its
    // own error.
    ASSERT_EQ(mkdir(host("sub").c_str(), 0755), 0);
    EXPECT_EQ(command("MD:SUB"), "62,FILE NOT FOUND,00,00");
    EXPECT_EQ(command("MD:SUB"), "63,FILE EXISTS,00,00");
}

TEST_F(FsDeviceTest, CommandsAnswerTheirCodes)
{
    write_file(host("old"), "1");
    write_file(host("keep"), "2");
    write_file(host("gone"), "3");
    ASSERT_EQ(mkdir(host("full").c_str(), 0755), 0);
    write_file(host("full/x"), "4");
    struct Case {
        std::string command;
        std::string answer;
    };
    // The order matters: the cases share one folder and one pair of message numbers. U1 leaves
    // 18,05, which XYZ and U0 still show although UJ in between prints 00,00. The first B-A takes
    // block 18,0, so the second answers 65 with the next one, 18,01, until B-F gives it back.
    // S:GONE leaves its count 01 for the bare S, and R:NEW2=OLD fails because OLD was renamed just
    // before.
    const std::vector<Case> cases = {
        {"I", "00, OK,00,00"},
        {"U1:2 0 18 5", "00, OK,00,00"},
        {"XYZ", "30,SYNTAX ERROR,18,05"},  // the U1 numbers stay for the next message
        {"UJ", "73,OKRA FS DRIVER V2.0,00,00"},
        {"U0", "30,SYNTAX ERROR,18,05"},
        {"B-A 0 18 0", "00, OK,00,00"},
        {"B-A 0 18 0", "65,NO BLOCK,18,01"},
        {"B-F 0 18 0", "00, OK,00,00"},
        {"B-A 0 18 0", "00, OK,00,00"},
        {"B-R 2 0 17 3", "00, OK,00,00"},
        {"S:NOTHING", "01,FILES SCRATCHED,00,00"},
        {"S:GONE", "01,FILES SCRATCHED,01,00"},
        {"S", "30,SYNTAX ERROR,01,00"},  // no scratch: the numbers stay
        {"R:NEW=OLD", "00, OK,00,00"},
        {"R:NEW2=OLD", "62,FILE NOT FOUND,00,00"},
        {"R:KEEP=NEW", "63,FILE EXISTS,00,00"},
        {"R:NEW", "30,SYNTAX ERROR,00,00"},
        {"C:A=B", "30,SYNTAX ERROR,00,00"},
        {"MD:DIR", "00, OK,00,00"},
        {"MD", "30,SYNTAX ERROR,00,00"},
        {"RD:FULL", "80,DIRECTORY NOT EMPTY,00,00"},
        {"RD:DIR", "00, OK,00,00"},
        {"N:DISK,ID", "00, OK,00,00"},
        {std::string(1100, 'I'), "32,SYNTAX ERROR,01,00"},
        {"V", "00, OK,00,00"},
    };
    for (const Case &c : cases) {
        // command() also reads the answer, so no error stays pending to mask the next case's. The
        // label is cut to 20 characters because one command is 1100 long.
        EXPECT_EQ(command(c.command), c.answer) << c.command.substr(0, 20);
    }
    // The answers alone don't prove the work was done, so the host files are checked: the contents
    // of old now sit in new, and keep survived the refused rename onto it.
    EXPECT_FALSE(file_exists(host("gone")));
    EXPECT_EQ(read_file(host("new")), "1");
    EXPECT_EQ(read_file(host("keep")), "2");
    EXPECT_FALSE(file_exists(host("dir")));
    // A command given as the name of the channel-15 open.
    EXPECT_EQ(open(15, "MD:VIA OPEN"), 0);
    // Ends the command as command() does, but with the text coming from the open's name instead of
    // written bytes.
    dev()->flushf(vdrive, 15);
    EXPECT_EQ(status(), "00, OK,00,00");
    EXPECT_TRUE(file_exists(host("via open")));
}

TEST_F(FsDeviceTest, MemoryCommandsUseTheUnitsDriveMemory)
{
    // Put straight into the drive's memory, so that the first M-R is checked without relying on
    // M-W.
    vdrive->ram[0x300] = 0x5a;
    // The address comes low byte first, then the count: 00 03 01 reads one byte at $0300. The
    // explicit length 6 keeps the zero byte, which would otherwise end the string. The bytes read
    // arrive in place of a status message.
    EXPECT_EQ(command(std::string("M-R\x00\x03\x01", 6)), "\x5a");
    EXPECT_EQ(command(std::string("M-W\x01\x03\x02\x11\x22", 8)), "00, OK,00,00");
    EXPECT_EQ(command(std::string("M-R\x01\x03\x02", 6)), "\x11\x22");
    EXPECT_EQ(command("M-W"), "30,SYNTAX ERROR,00,00");
}

TEST_F(FsDeviceTest, ChangeDirectoryMovesBelowTheRootOnly)
{
    ASSERT_EQ(mkdir(host("sub").c_str(), 0755), 0);
    write_file(host("sub/inner"), "in");
    EXPECT_EQ(command("CD:SUB"), "00, OK,00,00");
    EXPECT_EQ(std::string(fsdevice_get_path(8)), real(root) + "/sub");
    // Plain names are now looked up in the subfolder, as inner exists only there.
    EXPECT_EQ(load("INNER").data, "in");
    EXPECT_EQ(command("CD_"), "00, OK,00,00");
    EXPECT_EQ(std::string(fsdevice_get_path(8)), real(root));
    // At the root the parent forms stay there.
    for (const char *up : {"CD_", "CD:_", "CD:.."}) {
        EXPECT_EQ(command(up), "62,FILE NOT FOUND,00,00") << up;
        EXPECT_EQ(std::string(fsdevice_get_path(8)), real(root)) << up;
    }
    // "/:" is another spelling of CD: here. The failing CD after it answers the same 62 as a step
    // above the root.
    EXPECT_EQ(command("/:SUB"), "00, OK,00,00");
    EXPECT_EQ(std::string(fsdevice_get_path(8)), real(root) + "/sub");
    EXPECT_EQ(command("CD:NOWHERE"), "62,FILE NOT FOUND,00,00");
}

// A root, a sentinel beside it and symlinks inside pointing out: no name, no
// command reaches outside, and nothing outside changes.
TEST_F(FsDeviceTest, TheFolderIsABoundary)
{
    // SetUp puts root one level inside a fresh temporary directory, so the parent belongs to this
    // test alone and can be compared as a whole.
    std::string parent = root.substr(0, root.rfind('/'));
    std::string sentinel = parent + "/sentinel";
    write_file(sentinel, "precious");
    // Empty on purpose: an RD that got through to it would succeed and show up as a missing entry.
    ASSERT_EQ(mkdir((parent + "/x").c_str(), 0755), 0);
    ASSERT_EQ(symlink(sentinel.c_str(), host("outlink").c_str()), 0);
    ASSERT_EQ(symlink(parent.c_str(), host("updir").c_str()), 0);
    // Points at a file that doesn't exist, so a save that followed the link would create "made" in
    // the parent.
    ASSERT_EQ(symlink((parent + "/made").c_str(), host("dangling").c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(sentinel.c_str(), &before), 0);
    // Taken after the sentinel and x were made; from here on the parent's entries must not change.
    std::set<std::string> parent_entries = entries(parent);
    char cwd_before[PATH_MAX];
    ASSERT_NE(getcwd(cwd_before, sizeof cwd_before), nullptr);

    for (const std::string &name : {std::string("../SENTINEL"), sentinel, std::string("OUTLINK"),
                                    std::string("UPDIR"), std::string("0:../SENTINEL")}) {
        EXPECT_EQ(load(name).last_status, 2) << name;
        EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00") << name;
    }
    for (const std::string &name : {std::string("@0:../SENTINEL"), std::string("@0:OUTLINK"),
                                    std::string("DANGLING"), std::string("@0:DANGLING"),
                                    std::string("../MADE"), "@0:" + sentinel}) {
        EXPECT_EQ(save(name, "overwritten"), 2) << name;
        EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00") << name;
    }
    ASSERT_EQ(open(2, "../SENTINEL,S,A"), 2);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00");
    for (const std::string &listing : {std::string("$../"), std::string("$../*"), "$" + parent + "/*",
                                       std::string("$UPDIR/*")}) {
        EXPECT_EQ(open(0, listing), 2) << listing;
        EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00") << listing;
    }
    // Even S, which answers 01 with a count of 0 for a name that is merely absent, must answer 62
    // when the name leads outside.
    for (const std::string &cmd : {std::string("S:../SENTINEL"), std::string("S:OUTLINK"),
                                   std::string("R:../X=Y"), std::string("R:Y=../SENTINEL"),
                                   std::string("R:Y=OUTLINK"), std::string("CD:.."), std::string("CD:UPDIR"),
                                   "CD:" + parent, std::string("MD:../X2"), std::string("RD:../X"),
                                   std::string("RD:UPDIR/X"), std::string("/:..")}) {
        std::string answer = command(cmd);
        EXPECT_EQ(answer.substr(0, 3), "62,") << cmd << ": " << answer;
        // Still the spelling SetUp set, with its slash at the end: a CD that had moved would have
        // put a resolved path here.
        EXPECT_EQ(std::string(fsdevice_get_path(8)), root + "/") << cmd;
    }
    // A pattern passes over the refused links that sort first and finds the
    // file behind them.
    write_file(host("plain"), "\x01\x08P");
    for (const std::string &pattern : {std::string("*"), std::string("?*"), std::string("P*")}) {
        EXPECT_EQ(load(pattern).data, "\x01\x08P") << pattern;
        EXPECT_EQ(status(), "00, OK,00,00") << pattern;
    }

    struct stat after;
    ASSERT_EQ(stat(sentinel.c_str(), &after), 0);
    EXPECT_EQ(read_file(sentinel), "precious");
    // The modification time, down to the nanosecond, also catches a rewrite with the same bytes.
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(entries(parent), parent_entries);
    // S:OUTLINK must not have removed the link itself either.
    EXPECT_TRUE(file_exists(host("outlink")));
    char cwd_after[PATH_MAX];
    ASSERT_NE(getcwd(cwd_after, sizeof cwd_after), nullptr);
    // The process's own working directory must not follow the unit's CD commands.
    EXPECT_STREQ(cwd_after, cwd_before);
}
