// The IDE64 in the real program: the V4 and V3 test ROMs run IDENTIFY,
// READ SECTORS and WRITE SECTORS of count 0 through the latches on a sparse
// marker image, raw and as .crt; a snapshot taken mid-read runs on; a
// listener bound off the loopback is warned about.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "crt_builder.h"
#include "support/test_support.h"

namespace {

std::vector<std::string> args(std::initializer_list<std::string> extra)
{
    std::vector<std::string> a = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                  "-warp", "-limitcycles", "60000000", "-debugcart"};
    a.insert(a.end(), extra);
    return a;
}

// 40960 sectors, the first 256 marked: byte k of sector s is s + k.
std::string disk(const std::string &dir)
{
    std::string d;
    for (int s = 0; s < 256; s++) {
        for (int k = 0; k < 512; k++) {
            d.push_back(char(s + k));
        }
    }
    std::string path = dir + "/t.hdd";
    okra_test::write_file(path, d);
    EXPECT_EQ(truncate(path.c_str(), 40960 * 512), 0);
    return path;
}

// Sector 4096 + j holds words of j (low) and the word's index (high).
void expect_written(const std::string &image)
{
    std::string d = okra_test::read_file(image);
    ASSERT_EQ(d.size(), 40960u * 512);
    for (int j = 0; j < 256; j++) {
        for (int w = 0; w < 256; w++) {
            size_t at = size_t(4096 + j) * 512 + size_t(2 * w);
            ASSERT_EQ(uint8_t(d[at]), j) << j << " " << w;
            ASSERT_EQ(uint8_t(d[at + 1]), w) << j << " " << w;
        }
    }
}

// The fixture's bank 0 padded with $FF to the board's size.
std::string board_rom(const std::string &dir, const char *fixture, uint32_t size)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", fixture));
    EXPECT_EQ(rom.size(), 0x4000u);
    rom.resize(size, '\xff');
    std::string path = dir + "/" + fixture + ".bin";
    okra_test::write_file(path, rom);
    return path;
}

TEST(Ide64Run, TestRomsMoveSectorsThroughTheLatches)
{
    std::string dir = okra_test::make_temp_dir("ide64run");
    std::string v4 = board_rom(dir, "ide64_v4", 0x20000);
    std::string v3 = board_rom(dir, "ide64_v3", 0x10000);
    crt_test::Crt crt;
    crt.type = 39;
    std::string rom = okra_test::read_file(v4);
    for (uint16_t b = 0; b < 8; b++) {
        crt.chips.push_back({b, 0x8000, crt_test::Bytes(rom.begin() + b * 0x4000, rom.begin() + (b + 1) * 0x4000)});
    }
    okra_test::write_file(dir + "/ide.crt", crt_test::text(crt_test::build(crt)));
    crt_test::Crt five = crt;
    five.chips.resize(5);
    okra_test::write_file(dir + "/five.crt", crt_test::text(crt_test::build(five)));
    okra_test::write_file(dir + "/short.bin", rom.substr(0, 0x18000));
    struct Case {
        const char *option;
        std::string file;
        bool runs;
    };
    const Case cases[] = {
        {"-cartide64", v4, true},
        {"-cartide64", v3, true},
        {"-cartcrt", dir + "/ide.crt", true},
        {"-cartcrt", dir + "/five.crt", false},
        {"-cartide64", dir + "/short.bin", false},
    };
    for (const Case &c : cases) {
        std::string image = disk(dir);
        auto r = okra_test::run_okra(args({c.option, c.file, "-IDE64image1", image}));
        if (c.runs) {
            EXPECT_EQ(r.status, 0) << c.file << "\n" << r.out << r.err;
            EXPECT_NE(r.out.find("Attached `" + image + "' 64/16/40 CHS geometry, 40960 sectors total."),
                      std::string::npos)
                << r.out;
            expect_written(image);
        } else {
            EXPECT_NE(r.status, 0) << c.file;
            EXPECT_NE((r.out + r.err).find("CART: could not attach '" + c.file + "'."), std::string::npos)
                << r.out << r.err;
        }
    }
}

// The snapshot is taken at the start of sector 100 of the 256-sector read;
// the restored program reads the rest and finds the markers. The restored
// hard disk is write-protected (it no longer matches the machine), so the
// write that follows ends with the failed-DRQ verdict 3 and nothing written.
TEST(Ide64Run, SnapshotTakenMidReadRunsOn)
{
    std::string dir = okra_test::make_temp_dir("ide64snap");
    std::string v4 = board_rom(dir, "ide64_v4", 0x20000);
    std::string image = disk(dir);
    std::string snap = dir + "/s.vsf";
    std::string cmds = dir + "/cmds";
    okra_test::write_file(cmds, "bk 8400\nignore 1 64\ng\nio de30\nm fd fd\ndump \"" + snap + "\"\nq\n");
    auto r = okra_test::run_okra(args({"-cartide64", v4, "-IDE64image1", image, "-moncommands", cmds}));
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    EXPECT_NE(r.out.find("Version: 4, Mode: Enabled, ROM bank: 0, Config: 8k, Interface: 0\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(">C:00fd  64"), std::string::npos) << "sector 100 next\n" << r.out;
    std::string before = okra_test::read_file(image);
    okra_test::write_file(cmds, "undump \"" + snap + "\"\ng\n");
    r = okra_test::run_okra(args({"-IDE64image1", image, "-moncommands", cmds}));
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_EQ(okra_test::read_file(image), before);
}

TEST(Ide64Run, UsbServerOffTheLoopbackIsWarnedAbout)
{
    std::string dir = okra_test::make_temp_dir("ide64usb");
    std::string v4 = board_rom(dir, "ide64_v4", 0x20000);
    std::string image = disk(dir);
    struct Case {
        std::string address;
        bool warned;
    };
    const Case cases[] = {{"ip4://127.0.0.1:0", false}, {"ip4://0.0.0.0:0", true}};
    for (const Case &c : cases) {
        auto r = okra_test::run_okra(
            args({"-cartide64", v4, "-IDE64image1", image, "-IDE64USB", "-IDE64USBAddress", c.address}));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ((r.out + r.err).find("accepts connections from other hosts") != std::string::npos, c.warned)
            << c.address << "\n" << r.out << r.err;
    }
}

}  // namespace

namespace {

TEST(Ide64Run, OpenConfigurationMapsTheCartridgeRamAndRom)
{
    std::string dir = okra_test::make_temp_dir("ide64open");
    auto r = okra_test::run_okra(args({"-cartide64", board_rom(dir, "ide64_open", 0x20000), "-IDE64image1", ""}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
