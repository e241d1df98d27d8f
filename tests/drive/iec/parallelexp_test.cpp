// Parallel cables and the drive DOS expansions: the settings and the ROM
// file rule in-process, the cable, the ROM pages and the banked read on a
// whole machine in a child process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drive/iec/parallelexp.h"
#include "framework/settings/cmdline.h"
#include "framework/log_capture.h"
#include "framework/settings/resources.h"
#include "machine_child.h"
#include "support/test_support.h"

namespace {

// Byte i of a test ROM: every address of the 8 KiB tells itself apart.
uint8_t pattern(unsigned int i, uint8_t salt)
{
    return (uint8_t)((i ^ (i >> 8) * 37) + salt);
}

std::string rom_file(const std::string &dir, const std::string &name, size_t size, uint8_t salt,
                     const std::vector<uint8_t> &code = {})
{
    std::string data;
    size_t skip = size >= 2 && (size & 2) ? 2 : 0;  // a load address in front
    for (size_t i = 0; i < size; ++i) {
        unsigned int at = (unsigned int)(i - skip);
        uint8_t b = i < skip ? 0xee : pattern(at, salt);
        if (i >= skip && at < code.size()) {
            b = code[at];
        }
        data += (char)b;
    }
    std::string path = dir + "/" + name;
    okra_test::write_file(path, data);
    return path;
}

int get_int(const char *name)
{
    int v = -1;
    resources_get_int(name, &v);
    return v;
}

// A stand-in for the user port's device choice.
int userport_device = 0;
int set_userport_device(int v, void *)
{
    userport_device = v;
    return 0;
}

class ParallelExpTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static bool done = false;
        if (done) {
            return;
        }
        done = true;
        okra_test::LogCapture capture;
        ASSERT_EQ(cmdline_init(), 0);
        ASSERT_EQ(parallelexp_resources_init(), 0);
        ASSERT_EQ(parallelexp_cmdline_options_init(), 0);
    }
    std::string dir = okra_test::make_temp_dir("parexp");
};

TEST_F(ParallelExpTest, RomFilesOfExactlyOneSizeOrWithALoadAddress)
{
    std::string good = rom_file(dir, "good.bin", 8192, 1);
    std::string with_address = rom_file(dir, "addr.bin", 8194, 2);
    std::string odd = rom_file(dir, "odd.bin", 8193, 3);
    ASSERT_EQ(resources_set_string("DriveStarDosName", good.c_str()), 0);
    EXPECT_EQ(parallelexp_stardos_rom()[0x1234], pattern(0x1234, 1));
    ASSERT_EQ(resources_set_string("DriveStarDosName", with_address.c_str()), 0);
    EXPECT_EQ(parallelexp_stardos_rom()[0], pattern(0, 2));
    EXPECT_EQ(parallelexp_stardos_rom()[0x1fff], pattern(0x1fff, 2));
    // Refused sizes keep the ROM that was there.
    for (const std::string &bad : {odd, dir + "/missing.bin", rom_file(dir, "short.bin", 4096, 4)}) {
        EXPECT_LT(resources_set_string("DriveStarDosName", bad.c_str()), 0) << bad;
        EXPECT_EQ(parallelexp_stardos_rom()[0x1fff], pattern(0x1fff, 2)) << bad;
    }
    // An empty name loads nothing and is fine.
    EXPECT_EQ(resources_set_string("DriveSuperCardName", ""), 0);
}

TEST_F(ParallelExpTest, ProfessionalDosBankedRead)
{
    ASSERT_EQ(resources_set_string("DriveProfDOS1571Name", rom_file(dir, "p.bin", 8192, 9).c_str()), 0);
    struct Step {
        uint16_t address;
        unsigned int rom_offset;
    };
    // The low nibble (bit 11 clear) or the second nibble (bit 11 set) is
    // latched for the next read's bits 4-7.
    const Step steps[] = {
        {0x7000, 0xffff},  // whatever the latch was: now 0
        {0x7005, 0x1005},  // latches 5
        {0x7803, 0x1850},  // bits 4-7 from the 5, the second nibble 0 latched
        {0x7234, 0x1204},  // latches 4
        {0x7000, 0x1040},
        {0x7fa9, 0x1f0a},  // bit 11: $7F00 | $A, latch 0 → ROM[$1F0A], latches $A
        {0x7000, 0x10a0},
    };
    for (const Step &s : steps) {
        uint8_t got = parallelexp_profdos_banked_read(1, s.address);
        if (s.rom_offset != 0xffff) {
            EXPECT_EQ(got, pattern(s.rom_offset, 9)) << std::hex << s.address;
        }
    }
}

TEST_F(ParallelExpTest, CableSettingAndTheUserPort)
{
    EXPECT_EQ(resources_set_int("Drive8ParallelCable", 1), 0);
    EXPECT_LT(resources_set_int("Drive8ParallelCable", 5), 0);
    EXPECT_LT(resources_set_int("Drive8ParallelCable", -1), 0);
    EXPECT_EQ(get_int("Drive8ParallelCable"), 1);
    EXPECT_EQ(resources_set_int("Drive8ParallelCable", 0), 0);

    // Without a user port choice the cable only sets itself.
    ASSERT_LT(resources_query_type("UserportDevice"), 0);
    const resource_int_t port[] = {
        {"UserportDevice", 0, RES_SHARING_LOCAL, 0, &userport_device, set_userport_device, nullptr},
        RESOURCE_INT_LIST_END};
    ASSERT_EQ(resources_register_int(port), 0);
    EXPECT_EQ(resources_set_int("Drive8ParallelCable", 1), 0);
    EXPECT_EQ(userport_device, 21);
    EXPECT_EQ(resources_set_int("Drive9ParallelCable", 2), 0);
    EXPECT_EQ(resources_set_int("Drive8ParallelCable", 0), 0);
    EXPECT_EQ(userport_device, 21);  // unit 9 still has its cable
    EXPECT_EQ(resources_set_int("Drive9ParallelCable", 0), 0);
    EXPECT_EQ(userport_device, 0);
    // Another device on the port keeps it.
    resources_set_int("UserportDevice", 5);
    EXPECT_EQ(resources_set_int("Drive10ParallelCable", 1), 0);
    EXPECT_EQ(userport_device, 5);
    EXPECT_EQ(resources_set_int("Drive10ParallelCable", 0), 0);
    EXPECT_EQ(userport_device, 5);

    // The options.
    for (const char *opt : {"-parallel11", "-drive11profdos", "+drive11profdos", "-drive11supercard",
                            "-drive11stardos", "-drive11dd3", "+drive11dd3", "-profdos1571",
                            "-supercard", "-stardos"}) {
        EXPECT_TRUE(cmdline_option_exists(opt)) << opt;
    }
}

TEST(ParallelMachine, StandardCableCarriesBytesBothWaysWithTheFlagStrobe)
{
    std::string dir = okra_test::make_temp_dir("cable");
    machine_child::Result r = machine_child::run("cable", {"-parallel8", "1"}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("plain_byte"), 0xa5);
    EXPECT_EQ(v("plain_flag"), 0);
    EXPECT_EQ(v("strobed_byte"), 0x5a);
    EXPECT_EQ(v("strobed_flag"), 1);
    EXPECT_EQ(v("read_byte"), 0x3c);
    EXPECT_EQ(v("read_flag"), 1);
    EXPECT_EQ(v("nhs_byte"), 0xc3);
    EXPECT_EQ(v("nhs_flag"), 0);

    // Without the cable nothing reaches the computer.
    std::string bare = okra_test::make_temp_dir("nocable");
    machine_child::Result n = machine_child::run("cable", {}, bare);
    ASSERT_EQ(n.status, 0) << n.log;
    EXPECT_EQ(n.values["strobed_flag"], "0");
    EXPECT_EQ(n.values["plain_byte"], "255");
}

TEST(ParallelMachine, DolphinDos3PiaTakesTheComputersStrobe)
{
    std::string dir = okra_test::make_temp_dir("dd3");
    machine_child::Result r = machine_child::run("dd3", {"-parallel8", "2", "-drive8dd3"}, dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("out_byte"), 0x99);
    EXPECT_EQ(v("out_flag"), 0);
    EXPECT_EQ(v("before_strobe"), 0);  // the drive waits for CA1
    EXPECT_EQ(v("in_byte"), 0x6b);
    EXPECT_EQ(v("in_flag"), 1);
}

TEST(ParallelMachine, ExpansionRomsAppearAtTheirPages)
{
    std::string dir = okra_test::make_temp_dir("roms");
    // StarDOS: LDA #$42, STA $0300, JMP * at $A000; with a load address.
    std::string stardos = rom_file(dir, "s.bin", 8194, 0x11, {0xa9, 0x42, 0x8d, 0x00, 0x03, 0x4c, 0x05, 0xa0});
    std::string supercard = rom_file(dir, "c.bin", 8192, 0x22);
    std::string profdos = rom_file(dir, "p.bin", 8192, 0x33);
    machine_child::Result r = machine_child::run(
        "roms",
        {"-drive8stardos", "-stardos", stardos, "-drive8supercard", "-supercard", supercard, "-drive9type",
         "1571", "-drive9profdos", "-profdos1571", profdos},
        dir);
    ASSERT_EQ(r.status, 0) << r.log;
    auto v = [&](const char *k) { return r.values.count(k) ? std::stol(r.values.at(k)) : -1; };
    EXPECT_EQ(v("u8_a000"), 0xa9);
    EXPECT_EQ(v("u8_bfff"), pattern(0x1fff, 0x11));
    EXPECT_EQ(v("u8_1000"), pattern(0, 0x22));
    EXPECT_EQ(v("u8_17ff"), pattern(0x7ff, 0x22));
    std::string dos = okra_test::read_file(okra_test::testdata("roms/DRIVES/dos1541ii-251968-03.bin"));
    ASSERT_EQ(dos.size(), 16384u);
    EXPECT_EQ(v("u8_c000"), (uint8_t)dos[0]);
    EXPECT_EQ(v("u9_6000"), pattern(0, 0x33));
    EXPECT_EQ(v("u9_6fff"), pattern(0xfff, 0x33));
    EXPECT_EQ(v("u9_7005"), pattern(0x1005, 0x33));
    EXPECT_EQ(v("u9_7803"), pattern(0x1850, 0x33));
    EXPECT_EQ(v("u9_7234"), pattern(0x1204, 0x33));
    EXPECT_EQ(v("u9_7000_next"), pattern(0x1040, 0x33));
    std::string dos71 = okra_test::read_file(okra_test::testdata("roms/DRIVES/dos1571-310654-05.bin"));
    ASSERT_EQ(dos71.size(), 32768u);
    EXPECT_EQ(v("u9_a000"), (uint8_t)dos71[0x2000]);  // no StarDOS on a 1571
    EXPECT_EQ(v("u8_ran"), 0x42);
    EXPECT_EQ(v("u8_a000_off"), 0xa9);
    EXPECT_EQ(v("u8_a000_rebuilt"), v("u8_family_a000"));
}

}  // namespace
