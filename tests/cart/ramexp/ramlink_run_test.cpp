// The real program with RAMLink: the test ROM boots in place of the KERNAL
// (raw, .crt, through the BIOS setting), the refusals of a missing ROM, the
// RAM card's image file and its write-back, and a snapshot taken mid-program.
#include <gtest/gtest.h>

#include <filesystem>

#include "crt_builder.h"
#include "support/test_support.h"

namespace {

std::string rom(void)
{
    return okra_test::fixture("cart", "ramlink_rom");
}

std::vector<std::string> base_args(void)
{
    return {"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
            "-limitcycles", "20000000", "-debugcart"};
}

okra_test::RunResult run(const std::vector<std::string> &extra)
{
    std::vector<std::string> args = base_args();
    args.insert(args.end(), extra.begin(), extra.end());
    return okra_test::run_okra(args);
}

bool has(const okra_test::RunResult &r, const std::string &text)
{
    return r.out.find(text) != std::string::npos || r.err.find(text) != std::string::npos;
}

// The ROM as a .crt of eight 8 KiB packets (bank n at n × 8 KiB).
std::string rom_crt(const std::string &dir, int first_bank = 0)
{
    std::string data = okra_test::read_file(rom());
    crt_test::Crt c;
    c.type = 73;
    for (int bank = 0; bank < 8; bank++) {
        crt_test::Bytes chip(data.begin() + bank * 0x2000, data.begin() + (bank + 1) * 0x2000);
        c.chips.push_back({.bank = (uint16_t)(bank + first_bank), .data = chip});
    }
    std::string path = dir + "/ramlink" + std::to_string(first_bank) + ".crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(c)));
    return path;
}

TEST(RamLinkRun, TestRomBootsInPlaceOfTheKernal)
{
    std::string dir = okra_test::make_temp_dir("rlboot");
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"-ramlinkbios", rom(), "-ramlink"}, 0},
        {{"-cartramlink", rom()}, 0},
        {{"-cartcrt", rom_crt(dir)}, 0},
        {{"-ramlinkbios", rom_crt(dir), "-ramlink"}, 0},
        {{"-cartcrt", rom_crt(dir, 1)}, 255},  // a bank past 7
    };
    for (const Case &c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << "\n" << r.out << r.err;
    }
}

TEST(RamLinkRun, WithoutARomTheEnableIsRefused)
{
    auto r = run({"-ramlink"});
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_TRUE(has(r, "-ramlinkbios <Name>")) << r.out << r.err;
    std::string missing = okra_test::make_temp_dir("rlmiss") + "/nothing.bin";
    r = run({"-ramlinkbios", missing, "-ramlink"});
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_TRUE(has(r, "CART: could not attach '" + missing + "'.")) << r.out << r.err;
}

// The test ROM sends $A5 with a strobe through the PPI to a CMD HD running
// a test boot ROM that answers the complement; the acknowledge and the
// reply flag come back on port C. Without the cable the drive stays off the
// bus and no acknowledge comes.
TEST(RamLinkRun, StrobedByteReachesACmdHdAndItsAcknowledgeReturns)
{
    struct Case {
        std::vector<std::string> cable;
        int status;
    };
    const Case cases[] = {{{"-parallel8", "1"}, 0}, {{}, 30}};
    for (const Case &c : cases) {
        std::vector<std::string> args = {"-drive8type", "4844", "-dosCMDHD",
                                         okra_test::fixture("cart", "cmdhd_echo"), "-ramlinkbios",
                                         okra_test::fixture("cart", "ramlink_cmdhd"), "-ramlink"};
        args.insert(args.end(), c.cable.begin(), c.cable.end());
        auto r = run(args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
    }
}

// The card of 4 MiB: the program leaves $5C at card address $00341200.
constexpr size_t kCard = 4 << 20;
constexpr size_t kWritten = 0x341200;

std::vector<std::string> card_args(const std::string &image)
{
    return {"-ramlinkbios", rom(), "-ramlinksize", "4", "-ramlinkimage", image, "-ramlink"};
}

int files_in(const std::string &dir)
{
    int n = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        n++;
    }
    return n;
}

TEST(RamLinkImages, CreatedWithThePatternWrittenBackWhenAllowed)
{
    std::string dir = okra_test::make_temp_dir("rlimg");
    std::string image = dir + "/card.bin";
    auto r = run(card_args(image));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string made = okra_test::read_file(image);
    ASSERT_EQ(made.size(), kCard);
    EXPECT_EQ(made.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
    EXPECT_EQ(made.substr(256, 4), std::string("\x00\xff\xff\x00", 4));
    EXPECT_NE((uint8_t)made[kWritten], 0x5c);  // not written back without permission

    for (bool allowed : {false, true}) {
        std::string old(kCard, '\x11');
        okra_test::write_file(image, old);
        std::vector<std::string> args = card_args(image);
        args.push_back(allowed ? "-ramlinkimagerw" : "+ramlinkimagerw");
        r = run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        std::string after = okra_test::read_file(image);
        ASSERT_EQ(after.size(), kCard);
        std::string expected = old;
        if (allowed) {
            expected[kWritten] = '\x5c';
        }
        EXPECT_TRUE(after == expected) << allowed;
    }

    // A file of another length stays as it is, even with writing allowed.
    std::string other = dir + "/other.bin";
    okra_test::write_file(other, std::string(kCard + 1, '\x22'));
    std::vector<std::string> args = card_args(other);
    args.push_back("-ramlinkimagerw");
    r = run(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "RAMLINK: Reading RAMLINK memory image " + other + " failed."));
    EXPECT_TRUE(okra_test::read_file(other) == std::string(kCard + 1, '\x22'));
}

TEST(RamLinkImages, WriteBackCutByTheSizeLimitKeepsTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("rllimit");
    std::string image = dir + "/card.bin";
    std::string old(kCard, '\x33');
    okra_test::write_file(image, old);
    std::string command = "trap '' XFSZ; ulimit -f 1024; exec \"$0\" \"$@\"";
    std::vector<std::string> args{"-c", command, OKRA_BINARY};
    for (const std::string &a : base_args()) {
        args.push_back(a);
    }
    for (const std::string &a : card_args(image)) {
        args.push_back(a);
    }
    args.push_back("-ramlinkimagerw");
    auto r = okra_test::run_program("/bin/bash", args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r, "RAMLINK: Writing RAMLINK memory image " + image + " failed."))
        << r.out << r.err;
    EXPECT_TRUE(okra_test::read_file(image) == old);
    EXPECT_EQ(files_in(dir), 1);  // no temporary file beside it
}

// The address of the program's wait loop in RAM ("inc $d020" in it): the
// test code sits behind the reset code's jump to $1000.
std::string wait_address(void)
{
    std::string data = okra_test::read_file(rom());
    size_t jump = data.find(std::string("\x4c\x00\x10", 3), 0xa000);
    size_t loop = data.find(std::string("\xca\xd0\xfd\xee\x20\xd0", 6), 0xa000);
    EXPECT_NE(jump, std::string::npos);
    EXPECT_NE(loop, std::string::npos);
    char text[8];
    snprintf(text, sizeof text, "%04zx", 0x1000 + (loop + 3) - (jump + 3));
    return text;
}

TEST(RamLinkRun, MonitorDumpAndSnapshotRunOnToTheVerdict)
{
    std::string dir = okra_test::make_temp_dir("rlsnap");
    std::string snap = dir + "/s.vsf";
    std::string cmds = dir + "/cmds";
    okra_test::write_file(cmds, "bk " + wait_address() + "\ng\nio df40\ndump \"" + snap
                                    + "\"\nq\n");
    auto r = run({"-ramlinkbios", rom(), "-ramlink", "-moncommands", cmds});
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    for (const char *line : {"IO mapped?: Yes\n", "DOS mapped?: Yes\n", "Mode: Normal\n",
                             "RAMCard Size: 16 MiB\n", "IO1 source: 1\n", "I8255A at $DF40\n"}) {
        EXPECT_TRUE(has(r, line)) << line << "\n" << r.out;
    }
    okra_test::write_file(cmds, "undump \"" + snap + "\"\ng\n");
    r = run({"-moncommands", cmds});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
