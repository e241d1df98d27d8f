// The filesystem device in-process: LOAD, SAVE, listings, short names, P00
// files (checked against cbmconvert), relative files and the settings.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "storage/file_size_limit.h"
#include "fsdevice_support.h"
#include "storage/fsdevice/fsdevice_fileio.h"
#include "tape_encoder.h"

using fsdevice_test::FsDeviceTest;
using fsdevice_test::listing_lines;
using fsdevice_test::Read;
using okra_test::file_exists;
using okra_test::read_file;
using okra_test::write_file;

namespace {

int shell(const std::string &cmd)
{
    return std::system(cmd.c_str());
}

// While it lives, permission bits bind this thread even as root: the
// capabilities that pass over them are dropped from its effective set (and
// given back from the permitted set afterwards).
class PermissionsBind {
public:
    PermissionsBind()
    {
        have_ = syscall(SYS_capget, &header_, saved_) == 0;
        if (have_) {
            __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
            memcpy(data, saved_, sizeof data);
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                data[cap / 32].effective &= ~(1u << (cap % 32));
            }
            have_ = syscall(SYS_capset, &header_, data) == 0;
        }
    }
    ~PermissionsBind()
    {
        if (have_) {
            syscall(SYS_capset, &header_, saved_);
        }
    }
    PermissionsBind(const PermissionsBind &) = delete;
    PermissionsBind &operator=(const PermissionsBind &) = delete;
    bool active() const { return have_; }

private:
    __user_cap_header_struct header_ = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
    bool have_ = false;
};

}  // namespace

TEST_F(FsDeviceTest, LoadDeliversTheFileWithTheEndOnItsLastByte)
{
    write_file(host("game.prg"), std::string("\x01\x08" "ABC", 5));
    Read r = load("GAME.PRG");
    EXPECT_EQ(r.data, std::string("\x01\x08" "ABC", 5));
    EXPECT_EQ(r.last_status, 0x40);
    EXPECT_EQ(status(), "00, OK,00,00");
    // Wildcards pick the first match; a missing file is DOS 62 with status 2.
    EXPECT_EQ(load("GA*").data.size(), 5u);
    EXPECT_EQ(load("NOPE").last_status, 2);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00");
    // Reading on after the end answers 0xC7 with the end flag.
    ASSERT_EQ(open(2, "GAME.PRG"), 0);
    read_all(2);
    uint8_t b = 0;
    EXPECT_EQ(dev()->getf(vdrive, &b, 2), 0x40);
    EXPECT_EQ(b, 0xc7);
}

TEST_F(FsDeviceTest, TapeImageInTheFolderLoadsItsFirstProgram)
{
    std::vector<uint8_t> first = tape_test::basic_print("FIRST");
    write_file(host("games.t64"), tape_test::t64_file({{"ONE", 0x0801, first},
                                                        {"TWO", 0xc000, {1, 2, 3}}}));
    Read r = load("GAMES.T64");
    EXPECT_EQ(r.data, std::string("\x01\x08", 2) + std::string(first.begin(), first.end()));
    EXPECT_EQ(r.last_status, 0x40);
    EXPECT_EQ(status(), "00, OK,00,00");
    // after its end the channel answers 0xC7 with the end flag
    ASSERT_EQ(open(2, "GAMES.T64"), 0);
    read_all(2);
    uint8_t b = 0;
    EXPECT_EQ(dev()->getf(vdrive, &b, 2), 0x40);
    EXPECT_EQ(b, 0xc7);
    EXPECT_EQ(dev()->closef(vdrive, 2), 0);
}

TEST_F(FsDeviceTest, SaveCreatesReplacesAndRefusesAnExistingName)
{
    EXPECT_EQ(save("NEW", "\x01\x08xyz"), 0);
    EXPECT_EQ(read_file(host("new")), "\x01\x08xyz");
    EXPECT_EQ(save("NEW", "other"), 2);
    EXPECT_EQ(status(), "63,FILE EXISTS,00,00");
    EXPECT_EQ(read_file(host("new")), "\x01\x08xyz");
    EXPECT_EQ(save("@0:NEW", "second"), 0);
    EXPECT_EQ(read_file(host("new")), "second");
    resources_set_int("FSDeviceOverwrite", 1);
    EXPECT_EQ(save("NEW", "third"), 0);
    EXPECT_EQ(read_file(host("new")), "third");
    // Wildcards in a name for writing; a sequential file appended to.
    EXPECT_EQ(save("A*", "x"), 2);
    EXPECT_EQ(status(), "33,SYNTAX ERROR,00,00");
    EXPECT_EQ(save("LOG,S,W", "one"), 0);
    EXPECT_EQ(open(2, "LOG,S,A"), 0);
    EXPECT_EQ(write(2, "two"), 0);
    dev()->closef(vdrive, 2);
    EXPECT_EQ(read_file(host("log")), "onetwo");
}

using storage_test::FileSizeLimit;

TEST_F(FsDeviceTest, SaveTheHostCannotHoldIsAWriteErrorAndLeavesNoFile)
{
    write_file(host("old"), "old contents");
    const struct {
        const char *name;
        size_t bytes;
        int save_p00;
        const char *failed_host_file;  // the file that must not be there or keep its contents
        const char *before;            // its contents before, nullptr for none
    } cases[] = {
        {"NEW", 40, 0, "new", nullptr},            // fails at the close's flush
        {"BIG", 100000, 0, "big", nullptr},        // fails at a byte on the way
        {"@0:OLD", 40, 0, "old", "old contents"},  // a replaced file keeps its contents
        {"P", 40, 1, "P.P00", nullptr},            // the container's header fits, the data not
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resources_set_int("FSDevice8SaveP00", c.save_p00);
        okra_test::LogCapture log(okra_test::LogCapture::to_terminal);
        int st = 0;
        {
            FileSizeLimit limit(32);
            ASSERT_EQ(open(1, c.name), 0);
            st = write(1, std::string(c.bytes, 'x'));
            st |= dev()->closef(vdrive, 1);
        }
        EXPECT_EQ(st, 2);
        EXPECT_EQ(status(), "25,WRITE ERROR,00,00");
        EXPECT_NE(log.text().find("Fsdevice: Writing `"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("failed: File too large"), std::string::npos) << log.text();
        if (c.before != nullptr) {
            EXPECT_EQ(read_file(host(c.failed_host_file)), c.before);
        } else {
            EXPECT_FALSE(file_exists(host(c.failed_host_file)));
        }
        // Nothing else was left behind, no temporary either.
        EXPECT_EQ(okra_test::run_program("/bin/ls", {"-A", root}).out, "old\n");
        // The next save works and reports success.
        EXPECT_EQ(save("@0:OK", "fine"), 0);
        EXPECT_EQ(status(), "00, OK,00,00");
        ASSERT_EQ(unlink(host(c.save_p00 ? "OK.P00" : "ok").c_str()), 0);
    }
}

// A folder that may not be written refuses every new file with 26, WRITE
// PROTECT ON (with the host's reason in the log); 63 stays for a name that
// is there.
TEST_F(FsDeviceTest, AFolderThatMayNotBeWrittenIsWriteProtected)
{
    write_file(host("old"), "old contents");
    const struct {
        const char *name;
        int save_p00;
        const char *message;
    } cases[] = {
        {"BIG", 0, "26,WRITE PROTECT ON,00,00"},
        {"@0:OLD", 0, "26,WRITE PROTECT ON,00,00"},
        {"P", 1, "26,WRITE PROTECT ON,00,00"},
        {"OLD", 0, "63,FILE EXISTS,00,00"},
    };
    ASSERT_EQ(chmod(root.c_str(), 0555), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        resources_set_int("FSDevice8SaveP00", c.save_p00);
        okra_test::LogCapture log(okra_test::LogCapture::to_terminal);
        {
            PermissionsBind bind;
            ASSERT_TRUE(bind.active());
            EXPECT_EQ(open(1, c.name), 2);
            dev()->closef(vdrive, 1);
        }
        EXPECT_EQ(status(), c.message);
        bool refused = c.message[1] == '6';
        EXPECT_EQ(log.text().find("Fsdevice: Creating `") != std::string::npos, refused) << log.text();
        if (refused) {
            EXPECT_NE(log.text().find("failed: Permission denied"), std::string::npos) << log.text();
        }
        EXPECT_EQ(read_file(host("old")), "old contents");
        EXPECT_EQ(okra_test::run_program("/bin/ls", {"-A", root}).out, "old\n");
    }
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
}

TEST_F(FsDeviceTest, ListingShowsHostFilesP00NamesDirectoriesAndShortForms)
{
    write_file(host("small.prg"), std::string(300, 'x'));
    write_file(host("averylongfilename.prg"), "ab");
    write_file(host("averylongfilenamf.seq"), "cd");
    write_file(host("my_game.p00"), std::string("C64File\0MY GAME\0\0\0\0\0\0\0\0\0\0\0", 26) + "\x01\x08");
    ASSERT_EQ(mkdir(host("sub").c_str(), 0755), 0);
    ASSERT_EQ(open(0, "$"), 0);
    Read r = read_all(0);
    EXPECT_EQ(r.last_status, 0x40);
    auto lines = listing_lines(r.data);
    ASSERT_EQ(lines.size(), 7u) << r.data;
    EXPECT_EQ(lines[0].substr(0, 3), "1 \x12");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 7), "\"  #8:0");
    EXPECT_EQ(lines[1], "0    \"SUB\"              DIR  ");
    EXPECT_EQ(lines[2], "1    \"AVERYLONGFILEN1/\" PRG  ");
    EXPECT_EQ(lines[3], "1    \"AVERYLONGFILEN2/\" PRG  ");
    EXPECT_EQ(lines[4], "1    \"MY GAME\"          PRG  ");
    EXPECT_EQ(lines[5], "2    \"SMALL.PRG\"        PRG  ");
    EXPECT_EQ(lines[6], "65535 BLOCKS FREE.             ");
    EXPECT_EQ(r.data.substr(r.data.size() - 3), std::string(3, '\0'));
    // The short form loads its host file; a pattern filters the listing.
    EXPECT_EQ(load("AVERYLONGFILEN2/").data, "cd");
    dev()->closef(vdrive, 0);
    ASSERT_EQ(open(0, "$0:S*"), 0);
    lines = listing_lines(read_all(0).data);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[1].find("\"SUB\""), std::string::npos);
    EXPECT_NE(lines[2].find("\"SMALL.PRG\""), std::string::npos);
    dev()->closef(vdrive, 0);
    // Only secondary 0 lists.
    EXPECT_EQ(open(2, "$"), 2);
    EXPECT_EQ(status(), "60,WRITE FILE OPEN,00,00");
}

TEST_F(FsDeviceTest, P00FilesAgreeWithCbmconvert)
{
    // cbmconvert's P00 of a native file loads under its stored name.
    std::string work = okra_test::make_temp_dir("cbmconvert");
    write_file(work + "/my game.prg", "\x01\x08" "DATA");
    ASSERT_EQ(shell("cd '" + work + "' && cbmconvert -v0 -P -n 'my game.prg' >/dev/null 2>&1"), 0);
    ASSERT_TRUE(file_exists(work + "/my_game.p00"));
    ASSERT_EQ(shell("cp '" + work + "/my_game.p00' '" + host("game.p00") + "'"), 0);
    EXPECT_EQ(load("MY GAME").data, "\x01\x08" "DATA");
    EXPECT_EQ(load("MY G*").data, "\x01\x08" "DATA");
    // Under its host name only as a raw file: the container as it is.
    EXPECT_EQ(load("GAME.P00").data.size(), 32u);

    // Saved as P00: the 8.3 name of the Part's rule, cbmconvert extracts it.
    resources_set_int("FSDevice8SaveP00", 1);
    EXPECT_EQ(save("HELLO WORLD", "\x01\x08hi"), 0);
    EXPECT_EQ(save("HELLO-WORLD", "\x01\x08ho"), 0);
    ASSERT_TRUE(file_exists(host("HELLWRLD.P00")));
    ASSERT_TRUE(file_exists(host("HELLWRLD.P01")));
    std::string out = okra_test::make_temp_dir("extract");
    // cbmconvert knows the suffix in lower case only.
    ASSERT_EQ(shell("cp '" + host("HELLWRLD.P00") + "' '" + out + "/h.p00'"), 0);
    ASSERT_EQ(shell("cd '" + out + "' && cbmconvert -v0 -N -p h.p00 >/dev/null 2>&1"), 0);
    // It shows the stored name's zero padding as dashes.
    EXPECT_EQ(read_file(out + "/hello world-----.prg"), "\x01\x08hi");
    EXPECT_EQ(load("HELLO-WORLD").data, "\x01\x08ho");

    // A P00 without the magic is only a raw file under its host name.
    write_file(host("bad.p00"), std::string(30, 'z'));
    EXPECT_EQ(load("BAD.P00").data, std::string(30, 'z'));
    // HideCBMFiles hides raw files; it is refused while ConvertP00 is off.
    resources_set_int("FSDevice8HideCBMFiles", 1);
    EXPECT_EQ(load("BAD.P00").last_status, 2);
    EXPECT_EQ(load("MY GAME").data.size(), 6u);
    resources_set_int("FSDevice8HideCBMFiles", 0);
    resources_set_int("FSDevice8ConvertP00", 0);
    EXPECT_LT(resources_set_int("FSDevice8HideCBMFiles", 1), 0);
}

// Saving as P00 knows the Commodore names already there: a SAVE of one
// answers 63, "@0:" replaces it (in its own host file when the type is the
// same), and LOAD then gets the new contents.
TEST_F(FsDeviceTest, SavingAsP00ReplacesOrRefusesAnExistingName)
{
    resources_set_int("FSDevice8SaveP00", 1);
    const struct {
        const char *name;
        const char *data;
        int status;
        const char *message;
        const char *files;   // the folder afterwards
        const char *loaded;  // what LOAD"PROG" then gives
    } steps[] = {
        {"PROG", "\x01\x08one", 0, "00, OK,00,00", "PROG.P00\n", "\x01\x08one"},
        {"PROG", "\x01\x08two", 2, "63,FILE EXISTS,00,00", "PROG.P00\n", "\x01\x08one"},
        {"@0:PROG", "\x01\x08three", 0, "00, OK,00,00", "PROG.P00\n", "\x01\x08three"},
        {"@:PROG,S", "four", 0, "00, OK,00,00", "PROG.S00\n", "four"},  // another type: another host file
        {"PROG!", "\x01\x08other", 0, "00, OK,00,00", "PROG.P00\nPROG.S00\n", "four"},  // another name, same base
        {"PROG,P", "\x01\x08five", 2, "63,FILE EXISTS,00,00", "PROG.P00\nPROG.S00\n", "four"},
    };
    for (const auto &c : steps) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(save(c.name, c.data), c.status);
        EXPECT_EQ(status(), c.message);
        EXPECT_EQ(okra_test::run_program("/bin/ls", {"-A", root}).out, c.files);
        EXPECT_EQ(load("PROG").data, c.loaded);
    }
    // With FSDeviceOverwrite a plain SAVE replaces too.
    resources_set_int("FSDeviceOverwrite", 1);
    EXPECT_EQ(save("PROG!", "\x01\x08six"), 0);
    EXPECT_EQ(load("PROG!").data, "\x01\x08six");
    EXPECT_EQ(okra_test::run_program("/bin/ls", {"-A", root}).out, "PROG.P00\nPROG.S00\n");
}

TEST(FsDeviceP00, BaseNamesAndHeaders)
{
    struct Case {
        const char *cbm;
        unsigned int type;
        const char *host;
    };
    const Case cases[] = {
        {"HELLO WORLD", 2, "HELLWRLD.P00"}, {"A", 1, "A.S00"},        {"", 3, "_.U00"},
        {"!!!", 4, "_.R00"},                {"ABCDEFGHIJKLMNOPQRS", 0, "BCDFGHJK.D00"},
        {"1234567890", 2, "12345678.P00"},  {"abc", 9, "ABC."},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(p00_name_from_cbm(c.cbm, c.type), c.host) << c.cbm;
    }
    EXPECT_EQ(p00_type_from_name("x.r07"), 4);
    EXPECT_EQ(p00_type_from_name("x.P0"), -1);
    EXPECT_EQ(p00_type_from_name("x.Q00"), -1);
    EXPECT_EQ(p00_type_from_name("noext"), -1);
    uint8_t header[26] = {'C', '6', '4', 'F', 'i', 'l', 'e', 0, 'N', 0};
    header[25] = 7;
    uint8_t name[16];
    int reclen = 0;
    EXPECT_EQ(p00_check_header(header, sizeof header, name, &reclen), 0);
    EXPECT_EQ(reclen, 7);
    EXPECT_EQ(p00_check_header(header, 25, name, &reclen), -1);
    header[7] = 'x';
    EXPECT_EQ(p00_check_header(header, sizeof header, name, &reclen), -1);
}

TEST_F(FsDeviceTest, RelativeFileRecordsOnTheHost)
{
    // Record length 4: write records 1 and 3, read them back.
    ASSERT_EQ(open(2, std::string("DATA,L,\x04", 8)), 0);
    EXPECT_EQ(command(std::string("P\x62\x01\x00\x01", 5)), "00, OK,00,00");
    EXPECT_EQ(write(2, "AB"), 0);
    command(std::string("P\x62\x03\x00\x01", 5));
    EXPECT_EQ(write(2, "WXYZ"), 0);
    EXPECT_EQ(write(2, "Q"), 2);  // beyond the record
    EXPECT_EQ(status(), "51,OVERFLOW IN RECORD,00,00");
    dev()->closef(vdrive, 2);
    // With P00 support on, a new relative file is a P00 holding the record length.
    std::string rel = read_file(host("DATA.R00"));
    ASSERT_EQ(rel.size(), 26u + 12u);
    EXPECT_EQ(rel.substr(0, 12), std::string("C64File\0DATA", 12));
    EXPECT_EQ(rel[25], 4);
    EXPECT_EQ(rel.substr(26), std::string("AB\0\0\xff\0\0\0WXYZ", 12));

    ASSERT_EQ(open(2, "DATA,L"), 0);
    command(std::string("P\x62\x01\x00\x01", 5));
    Read r = read_all(2, 10);
    EXPECT_EQ(r.data, "AB");  // up to the last non-zero byte
    EXPECT_EQ(r.last_status, 0x40);
    EXPECT_EQ(command(std::string("P\x62\x09\x00\x01", 5)), "50,RECORD NOT PRESENT,00,00");
    EXPECT_EQ(command(std::string("P\x62\x01\x00\x09", 5)), "51,OVERFLOW IN RECORD,00,00");
    EXPECT_EQ(command("P"), "70,NO CHANNEL,00,00");
    dev()->closef(vdrive, 2);
    // A record length other than the stored one refuses the open.
    EXPECT_EQ(open(2, std::string("DATA,L,\x05", 8)), 2);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00");
}

TEST_F(FsDeviceTest, OpenNamesThatOpenNothing)
{
    write_file(host("a"), "x");
    // A 0 byte inside the name; "#" block buffers need a disk image.
    EXPECT_EQ(open(2, std::string("A\0B", 3)), 2);
    EXPECT_EQ(status(), "62,FILE NOT FOUND,00,00");
    EXPECT_EQ(open(3, "#"), 0);
    EXPECT_EQ(status(), "00, OK,00,00");
    // A pipe in the folder is neither opened nor listed (it would wait for a writer).
    ASSERT_EQ(mkfifo(host("pipe").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(host("pipe.p00").c_str(), 0600), 0);
    EXPECT_EQ(load("PIPE").last_status, 2);
    EXPECT_EQ(load("P*E").last_status, 2);
    ASSERT_EQ(open(0, "$"), 0);
    EXPECT_EQ(listing_lines(read_all(0).data).size(), 3u);
    dev()->closef(vdrive, 0);
    // A channel already holding a file.
    ASSERT_EQ(open(4, "A"), 0);
    EXPECT_EQ(open(4, "A"), 2);
}

TEST_F(FsDeviceTest, DirectorySettingAndOptions)
{
    const char *path = fsdevice_get_path(8);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), root + "/");
    EXPECT_EQ(fsdevice_get_path(12), nullptr);
    fsdevice_set_directory("/elsewhere", 7);  // logged and ignored
    EXPECT_EQ(std::string(fsdevice_get_path(8)), root + "/");
}
