// The MMC Replay in the real program: a test ROM in the last 64 KiB of the
// flash, started through CBM80, programs a byte of the flash, reads and
// writes SD card blocks through the SPI registers and bit-bangs the I2C
// EEPROM; at exit the 64 KiB image, the card and the EEPROM image hold the
// changes, read back with the tests' own code. A write-back cut by the file
// size limit leaves the old image, and a snapshot is refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// The test ROM in bank 0 of 64 KiB; bank n (1-7) holds n but for its last
// page, which is erased.
std::string image(const std::string &fixture = "mmcreplay")
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", fixture));
    rom.resize(0x2000, '\0');
    for (int b = 1; b < 8; ++b) {
        std::string bank(0x2000, char(b));
        std::fill(bank.begin() + 0x1f00, bank.end(), '\xff');
        rom += bank;
    }
    return rom;
}

// Eight 512-byte blocks; byte n of block b is b * 16 + (n & 15).
std::string card(void)
{
    std::string r(8 * 512, '\0');
    for (size_t i = 0; i < r.size(); i++) {
        r[i] = char(i / 512 * 16 + (i & 15));
    }
    return r;
}

okra_test::RunResult run(const std::vector<std::string> &extra, int size_limit_kib = 0)
{
    return debugcart_run::run("30000000", extra, size_limit_kib);
}

TEST(MmcReplayRun, TestRomReachesFlashCardAndEeprom)
{
    struct Case {
        const char *what;
        std::vector<std::string> options;
        bool flash_written, card_written, eeprom_written;
    };
    const Case cases[] = {
        {"everything writable", {"-mmcrimagerw"}, true, true, true},
        {"read-only images", {"+mmcrcardrw", "+mmcreepromrw"}, false, false, false},
    };
    for (const Case &c : cases) {
        std::string dir = okra_test::make_temp_dir("mmcrrun");
        std::string bin = dir + "/mmcr.bin", sd = dir + "/card.img", eep = dir + "/eeprom.bin";
        okra_test::write_file(bin, image());
        okra_test::write_file(sd, card());
        okra_test::write_file(eep, std::string(1024, '\xff'));
        std::vector<std::string> a = {"-mmcrsdtype", "3", "-mmcrcardimage", sd, "-mmcreepromimage", eep};
        a.insert(a.end(), c.options.begin(), c.options.end());
        a.insert(a.end(), {"-cartmmcr", bin});
        okra_test::RunResult r = run(a);
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;

        std::string flash = okra_test::read_file(bin);
        ASSERT_EQ(flash.size(), 0x10000u) << c.what << ": 64 KiB stays 64 KiB";
        EXPECT_EQ(uint8_t(flash[0x2000 + 0x1f10]), c.flash_written ? 0x5a : 0xff) << c.what;
        EXPECT_EQ(uint8_t(flash[0x2000 + 0x1f11]), 0xff) << c.what;
        EXPECT_EQ(flash.substr(0, 0x2000), image().substr(0, 0x2000)) << c.what;

        std::string now = okra_test::read_file(sd);
        ASSERT_EQ(now.size(), 4096u) << c.what;
        EXPECT_EQ(uint8_t(now[1024]), c.card_written ? 0xc0 : 0x20) << c.what;
        EXPECT_EQ(uint8_t(now[1024 + 511]), c.card_written ? (0xc0 ^ 0xff) : 0x2f) << c.what;
        EXPECT_EQ(now.substr(1536), card().substr(1536)) << c.what;

        std::string e = okra_test::read_file(eep);
        ASSERT_EQ(e.size(), 1024u) << c.what;
        EXPECT_EQ(uint8_t(e[0x10]), c.eeprom_written ? 0x5a : 0xff) << c.what;
        EXPECT_EQ(uint8_t(e[0x11]), c.eeprom_written ? 0xa5 : 0xff) << c.what;
        EXPECT_EQ(e.substr(0x12), std::string(1024 - 0x12, '\xff')) << c.what;
    }
}

TEST(MmcReplayRun, CutWriteBackKeepsTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("mmcrcut");
    std::string bin = dir + "/mmcr.bin";
    okra_test::write_file(bin, image());
    // 64 KiB do not fit under a 32 KiB file size limit
    okra_test::RunResult r = run({"-mmcrimagerw", "-cartmmcr", bin}, 32);
    EXPECT_EQ(okra_test::read_file(bin), image());
    EXPECT_NE((r.out + r.err).find("MMC Replay: writing the image"), std::string::npos) << r.out << r.err;
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1) << "no temporary file beside it";
}

TEST(MmcReplayRun, SnapshotIsRefused)
{
    std::string dir = okra_test::make_temp_dir("mmcrsnap");
    std::string bin = dir + "/mmcr.bin", snap = dir + "/s.vsf", sd = dir + "/card.img";
    okra_test::write_file(bin, image());
    okra_test::write_file(sd, card());
    okra_test::RunResult r =
        debugcart_run::run_commands("mmcrsnapmon", debugcart_run::args("30000000"),
                                    "io de00\ndump \"" + snap + "\"\ng\n",
                                    {"-mmcrsdtype", "3", "-mmcrcardimage", sd, "-cartmmcr", bin});
    EXPECT_EQ(r.status, 0) << "the machine runs on\n" << r.out << r.err;
    EXPECT_FALSE(okra_test::file_exists(snap)) << "no half-written snapshot";
    EXPECT_NE(r.out.find("Clockport is disabled."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Clockport device: None."), std::string::npos) << r.out;
}

// The monitor presses the freeze button while the program counts in RAM.
TEST(MmcReplayRun, FreezeReachesTheWarmStartFrozen)
{
    std::string dir = okra_test::make_temp_dir("mmcrfreeze");
    std::string bin = dir + "/mmcr.bin";
    okra_test::write_file(bin, image("mmcreplay_freeze"));
    okra_test::RunResult r = debugcart_run::run_commands("mmcrfreezemon", debugcart_run::args("30000000"),
                                                         "bk 0803\ng\ndel\ncartfreeze\ng\n", {"-cartmmcr", bin});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
