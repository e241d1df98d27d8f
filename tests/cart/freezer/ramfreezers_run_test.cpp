// The real program with the Expert Cartridge and the ISEPIC: their switch and
// NMI mapping run by test programs (the monitor turns the switch on at the
// program's wait loop), their images created, read and written back as raw or
// .crt, left alone when they did not read, after a snapshot load and when the
// write is cut by the file size limit.
#include <gtest/gtest.h>

#include <filesystem>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

constexpr size_t kSize = 0x2000;

std::vector<std::string> base_args(void)
{
    return debugcart_run::args("20000000");
}

okra_test::RunResult run(const std::string &commands, const std::vector<std::string> &extra)
{
    return debugcart_run::run_commands("expertmon", base_args(), commands, extra);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

std::string program(void)
{
    return okra_test::read_file(okra_test::fixture("cart", "expert"));
}

// The monitor turns the switch on once the program waits for it.
const std::string kSwitchOn = "bk 0803\ng\nresset \"ExpertCartridgeMode\" \"2\"\ndel\ng\n";

// The image the program leaves: its stores at $9FF1 (prg mode) and $9FF2
// (each NMI), the read-only store to $9FF3 lost.
std::string after_run(std::string image)
{
    image[0x1ff1] = 0x5a;
    image[0x1ff2] = 0x02;
    return image;
}

std::string crt_of(const std::string &data, uint16_t type = 6, uint8_t game = 0)
{
    crt_test::Crt c;
    c.type = type;
    c.exrom = 1;
    c.game = game;
    crt_test::Chip chip;
    chip.type = 2;
    chip.data = crt_test::Bytes(data.begin(), data.end());
    c.chips.push_back(chip);
    return crt_test::text(crt_test::build(c));
}

// The RAM of a .crt as the cartridge writes it: type 6, one 8 KiB packet of
// chip type 2 at $8000; empty when the file is not that.
std::string crt_ram(const std::string &file, unsigned type = 6, char game = 0, size_t size = kSize)
{
    auto be16 = [&file](size_t at) { return (unsigned)(uint8_t)file[at] << 8 | (uint8_t)file[at + 1]; };
    if (file.size() != 0x40 + 0x10 + size || file.compare(0, 16, "C64 CARTRIDGE   ") != 0
        || be16(0x16) != type || file[0x18] != 1 || file[0x19] != game || file.compare(0x40, 4, "CHIP") != 0
        || be16(0x48) != 2 || be16(0x4a) != 0 || be16(0x4c) != 0x8000 || be16(0x4e) != size) {
        return "";
    }
    return file.substr(0x50);
}

TEST(ExpertRun, SwitchAndNmiMapping)
{
    std::string dir = okra_test::make_temp_dir("expertmap");
    std::string image = dir + "/expert.bin";
    okra_test::write_file(image, program());
    std::vector<std::string> args = {"-expert", "-expertimagename", image, "-expertmode", "1"};
    auto r = run(kSwitchOn, args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "Reading Expert Cartridge image " + image + ".")) << r.out << r.err;
    // Left in "prg", the program waits for ever.
    r = run("", args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Switched off instead, no NMI maps the RAM and the freeze button is refused.
    r = run("bk 0803\ng\nresset \"ExpertCartridgeMode\" \"0\"\ndel\ncartfreeze\ng\n", args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // Attached as an image the cartridge is enabled with the switch at "on":
    // the reset maps the RAM, so the program starts from its own vector; its
    // two register accesses hide the RAM and show it again, so it waits.
    r = run("bk 0803\ng\ndel\ng\n", {"-cartexpert", image});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r, "(Stop on  exec 0803)")) << r.out;
    // A mode above "on" is refused.
    r = run("", {"-expertmode", "3"});
    EXPECT_NE(r.status, 0) << r.out << r.err;
}

TEST(ExpertImages, WriteBackFollowsTheSettingAndTheFormat)
{
    std::string dir = okra_test::make_temp_dir("expertwb");
    struct Case {
        const char *what;
        std::string contents;  // the file before
        bool crt;
    };
    const Case cases[] = {{"raw", program(), false}, {"crt", crt_of(program()), true}};
    for (const Case &c : cases) {
        for (bool allowed : {false, true}) {
            std::string image = dir + "/image" + (c.crt ? ".crt" : ".bin");
            okra_test::write_file(image, c.contents);
            auto r = run(kSwitchOn, {"-expert", "-expertimagename", image, "-expertmode", "1",
                                     allowed ? "-expertimagerw" : "+expertimagerw"});
            ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
            std::string after = okra_test::read_file(image);
            if (!allowed) {
                EXPECT_TRUE(after == c.contents) << c.what;
                continue;
            }
            EXPECT_TRUE(has(r, "Writing Expert Cartridge image " + image + ".")) << r.out;
            std::string ram = c.crt ? crt_ram(after) : after;
            EXPECT_TRUE(ram == after_run(program())) << c.what << " size " << after.size();
        }
    }
}

TEST(ExpertImages, MissingCreatedUnreadableKept)
{
    std::string dir = okra_test::make_temp_dir("expertnew");
    std::string image = dir + "/new.bin";
    auto r = run("", {"-expert", "-expertimagename", image, "-limitcycles", "300000"});
    std::string made = okra_test::read_file(image);
    ASSERT_EQ(made.size(), kSize) << r.out << r.err;
    EXPECT_EQ(made.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
    EXPECT_TRUE(has(r, "Reading Expert Cartridge image " + image + " failed.")) << r.out;
    // A file that exists but is no image is never replaced by the RAM.
    for (const std::string &old : {std::string(kSize + 1, '\x11'), std::string(100, '\x22'),
                                   crt_of(std::string(0x1000, '\x33'))}) {
        std::string other = dir + "/other.bin";
        okra_test::write_file(other, old);
        r = run("", {"-expert", "-expertimagename", other, "-expertimagerw", "-limitcycles", "300000"});
        EXPECT_TRUE(okra_test::read_file(other) == old) << old.size() << "\n" << r.out << r.err;
        EXPECT_TRUE(has(r, "Expert Cartridge image " + other + " is not written back.")) << r.out;
    }
}

TEST(ExpertImages, WriteBackCutByTheSizeLimitKeepsTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("expertlimit");
    std::string image = dir + "/image.bin";
    okra_test::write_file(image, program());
    std::string command = "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\"";
    std::string cmds = dir + "/cmds";
    okra_test::write_file(cmds, kSwitchOn);
    std::vector<std::string> args{"-c", command, OKRA_BINARY};
    std::vector<std::string> rest = base_args();
    args.insert(args.end(), rest.begin(), rest.end());
    args.insert(args.end(), {"-moncommands", cmds, "-expert", "-expertimagename", image,
                             "-expertmode", "1", "-expertimagerw"});
    auto r = okra_test::run_program("/bin/bash", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "Writing Expert Cartridge image " + image + " failed.")) << r.out << r.err;
    EXPECT_TRUE(okra_test::read_file(image) == program());
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        files += e.path().filename() != "cmds";
    }
    EXPECT_EQ(files, 1);  // no temporary file beside it
}

// A snapshot taken in the NMI-mapped phase runs on to the same verdict in a
// fresh okra, and nothing goes back to the image afterwards.
TEST(ExpertRun, SnapshotRoundTripWritesNothingBack)
{
    std::string dir = okra_test::make_temp_dir("expertsnap");
    std::string image = dir + "/expert.bin";
    okra_test::write_file(image, program());
    std::string snap = dir + "/s.vsf";
    auto r = run("bk 0803\ng\nresset \"ExpertCartridgeMode\" \"2\"\ndel\nbk 08a9\ng\nio de00\ndump \""
                     + snap + "\"\nq\n",
                 {"-expert", "-expertimagename", image, "-expertmode", "1"});
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    EXPECT_TRUE(has(r, "Cartridge mode: on, Register is enabled\n")) << r.out;
    EXPECT_TRUE(has(r, "RAM: not mapped in, readonly\n")) << r.out;
    std::string other = dir + "/other.bin";
    okra_test::write_file(other, std::string(kSize, '\x44'));
    r = run("undump \"" + snap + "\"\ng\n",
            {"-expert", "-expertimagename", other, "-expertimagerw"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(okra_test::read_file(other) == std::string(kSize, '\x44'));
}

constexpr size_t kIsepicSize = 0x800;
constexpr unsigned kIsepicType = 0xff99;

std::string isepic_image(void)
{
    return okra_test::read_file(okra_test::fixture("cart", "isepic"));
}

// The test program as a .prg to autostart.
std::string isepic_main(void)
{
    std::string prg = okra_test::make_temp_dir("isepicprg") + "/isepic.prg";
    okra_test::write_file(prg, std::string("\x01\x08", 2)
                                   + okra_test::read_file(okra_test::fixture("cart", "isepic_main")));
    return prg;
}

const std::string kIsepicOn = "bk 0820\ng\ndel\nresset \"IsepicSwitch\" \"1\"\n";

// The switch presses the freeze button: the NMI vector and handler come from
// the current page, the program then selects pages through $DE00-$DE07.
TEST(IsepicRun, SwitchFreezesIntoThePage)
{
    std::string dir = okra_test::make_temp_dir("isepicrun");
    std::string image = dir + "/isepic.bin";
    okra_test::write_file(image, isepic_image());
    std::string crt = dir + "/isepic.crt";
    okra_test::write_file(crt, crt_of(isepic_image(), kIsepicType, 1));
    struct Case {
        std::vector<std::string> args;
        std::string commands;
        int status;
    };
    const Case cases[] = {
        {{"-cartisepic", image}, kIsepicOn + "g\n", 0},
        {{"-cartcrt", crt}, kIsepicOn + "g\n", 0},
        {{"-isepic", "-isepicimagename", image}, kIsepicOn + "g\n", 0},
        {{"-cartisepic", image}, "", 1},  // no switch, no NMI
        // A reset with the switch on ends the mapping: the NMI vector is the KERNAL's.
        {{"-cartisepic", image}, kIsepicOn + "reset\nbk 0820\ng\ndel\ng\n", 1},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-autostart", isepic_main()});
        auto r = run(c.commands, args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << c.commands << r.out << r.err;
    }
}

// The image goes back when the name changes (here at the program's verdict),
// as raw or .crt, only with writing allowed.
TEST(IsepicImages, WriteBackOnNameChange)
{
    std::string dir = okra_test::make_temp_dir("isepicwb");
    std::string expected = isepic_image();
    expected[4 * 256 + 1] = 0x5c;
    for (bool crt : {false, true}) {
        for (bool allowed : {false, true}) {
            std::string image = dir + (crt ? "/i.crt" : "/i.bin");
            std::string before = crt ? crt_of(isepic_image(), kIsepicType, 1) : isepic_image();
            okra_test::write_file(image, before);
            std::string next = dir + "/next.bin";
            std::filesystem::remove(next);
            auto r = run(kIsepicOn + "bk 0826\ng\nresset \"Isepicfilename\" \"" + next + "\"\ng\n",
                         {crt ? "-cartcrt" : "-cartisepic", image, "-autostart", isepic_main(),
                          allowed ? "-isepicimagerw" : "+isepicimagerw"});
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            std::string after = okra_test::read_file(image);
            if (!allowed) {
                EXPECT_TRUE(after == before) << crt;
                continue;
            }
            EXPECT_TRUE(has(r, "Writing ISEPIC Cartridge image " + image + ".")) << r.out;
            std::string ram = crt ? crt_ram(after, kIsepicType, 1, kIsepicSize) : after;
            EXPECT_TRUE(ram == expected) << crt << " size " << after.size();
            // the new name's missing file is created
            EXPECT_EQ(okra_test::read_file(next).size(), kIsepicSize);
        }
    }
    // An existing file that does not read is left alone.
    std::string other = dir + "/other.bin";
    std::string old(100, '\x55');
    okra_test::write_file(other, old);
    auto r = run("resset \"Isepicfilename\" \"" + dir + "/n2.bin\"\n",
                 {"-isepic", "-isepicimagename", other, "-isepicimagerw", "-limitcycles", "300000"});
    EXPECT_TRUE(okra_test::read_file(other) == old) << r.out << r.err;
    EXPECT_TRUE(has(r, "Reading ISEPIC image " + other + " failed.")) << r.out;
}

// A snapshot at the wait loop goes on to the same verdict in a fresh okra.
TEST(IsepicRun, SnapshotRoundTrip)
{
    std::string dir = okra_test::make_temp_dir("isepicsnap");
    std::string image = dir + "/isepic.bin";
    okra_test::write_file(image, isepic_image());
    std::string snap = dir + "/s.vsf";
    auto r = run("bk 0820\ng\nio de00\ndump \"" + snap + "\"\nq\n",
                 {"-cartisepic", image, "-autostart", isepic_main()});
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    EXPECT_TRUE(has(r, "Page: 0, Switch: 0\n")) << r.out;
    r = run("undump \"" + snap + "\"\nresset \"IsepicSwitch\" \"1\"\ng\n", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
