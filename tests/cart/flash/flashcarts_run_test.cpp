// The flash cartridges in the real program: test ROMs that switch banks,
// program bytes and erase sectors through the cartridges' registers and
// report through the debug cartridge; the write-back of the flash (and of
// GMod2's EEPROM) into their files at exit, in the format they were loaded,
// also cut short by the file size limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

okra_test::RunResult run(const std::vector<std::string> &extra, int size_limit_kib = 0)
{
    return debugcart_run::run("40000000", extra, size_limit_kib);
}

// Bank 0 is the test ROM, bank n (1..banks-1) holds n but for its last
// page, which is erased.
Bytes image(const std::string &fixture, int banks)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", fixture));
    Bytes raw(rom.begin(), rom.end());
    raw.resize(0x2000, 0);
    for (int b = 1; b < banks; ++b) {
        Bytes bank(0x2000, uint8_t(b));
        std::fill(bank.begin() + 0x1f00, bank.end(), 0xff);
        raw.insert(raw.end(), bank.begin(), bank.end());
    }
    return raw;
}

std::string write_crt(const std::string &path, uint16_t type, const Bytes &raw)
{
    crt_test::Crt c;
    c.type = type;
    c.exrom = 1;
    c.game = 0;
    for (size_t b = 0; b * 0x2000 < raw.size(); ++b) {
        crt_test::Chip chip;
        chip.bank = uint16_t(b);
        chip.type = 2;
        chip.data.assign(raw.begin() + long(b * 0x2000), raw.begin() + long((b + 1) * 0x2000));
        c.chips.push_back(chip);
    }
    Bytes file = crt_test::build(c);
    okra_test::write_file(path, std::string(file.begin(), file.end()));
    return path;
}

// The CHIP packets of a .crt by bank, read with the tests' own parser.
std::map<int, Bytes> read_crt(const std::string &path)
{
    std::string f = okra_test::read_file(path);
    std::map<int, Bytes> banks;
    size_t at = 0x40;
    while (at + 16 <= f.size() && f.compare(at, 4, "CHIP") == 0) {
        auto u16 = [&](size_t o) { return (uint8_t(f[o]) << 8) | uint8_t(f[o + 1]); };
        int bank = u16(at + 10), size = u16(at + 14);
        EXPECT_EQ(u16(at + 8), 2) << "flash chip";
        banks[bank] = Bytes(f.begin() + long(at + 16), f.begin() + long(at + 16 + size_t(size)));
        at += 16 + size_t(size);
    }
    EXPECT_EQ(at, f.size()) << "nothing after the packets";
    return banks;
}

TEST(FlashCartsRun, MegabyterProgramsAndErasesAndSavesItsFormat)
{
    std::string dir = okra_test::make_temp_dir("mb");
    Bytes raw = image("megabyter", 128);
    // .crt with optimisation: the erased sector (banks 8-15) leaves the file
    std::string crt = write_crt(dir + "/mb.crt", 86, raw);
    okra_test::RunResult r = run({"-megabytercrtwrite", "-cartcrt", crt});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::map<int, Bytes> banks = read_crt(crt);
    EXPECT_EQ(banks.size(), 120u);
    EXPECT_EQ(banks.count(8) + banks.count(15), 0u);
    ASSERT_EQ(banks.count(1), 1u);
    EXPECT_EQ(banks[1][0x1f10], 0x5a);
    EXPECT_EQ(banks[1][0x1f11], 0xff);
    EXPECT_EQ(banks[1][0x100], 1);
    // and without: all 128 packets; a raw image stays raw
    write_crt(crt, 86, raw);
    ASSERT_EQ(run({"-megabytercrtwrite", "+megabytercrtoptimize", "-cartcrt", crt}).status, 0);
    EXPECT_EQ(read_crt(crt).size(), 128u);
    std::string bin = dir + "/mb.bin";
    okra_test::write_file(bin, std::string(raw.begin(), raw.end()));
    ASSERT_EQ(run({"-megabytercrtwrite", "-cartmb", bin}).status, 0);
    std::string after = okra_test::read_file(bin);
    ASSERT_EQ(after.size(), 0x100000u);
    EXPECT_EQ(uint8_t(after[0x2000 + 0x1f10]), 0x5a);
    EXPECT_EQ(uint8_t(after[8 * 0x2000]), 0xff);
    // without the setting the file stays as it was
    write_crt(crt, 86, raw);
    std::string before = okra_test::read_file(crt);
    ASSERT_EQ(run({"-cartcrt", crt}).status, 0);
    EXPECT_EQ(okra_test::read_file(crt), before);
}

TEST(FlashCartsRun, Gmod2FlashModeAndEepromReachTheirFiles)
{
    std::string dir = okra_test::make_temp_dir("gm2");
    Bytes raw = image("gmod2", 64);
    std::string crt = write_crt(dir + "/g.crt", 60, raw);
    std::string eeprom = dir + "/g.eep";
    okra_test::write_file(eeprom, std::string(2048, '\xff'));
    okra_test::RunResult r = run({"-gmod2flashwrite", "-gmod2eepromimage", eeprom, "-cartcrt", crt});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::map<int, Bytes> banks = read_crt(crt);
    EXPECT_EQ(banks.size(), 64u) << "every bank, erased or not";
    EXPECT_EQ(banks[3][0x1f10], 0x5a);
    std::string e = okra_test::read_file(eeprom);
    ASSERT_EQ(e.size(), 2048u);
    EXPECT_EQ(uint8_t(e[10]), 0xbe);
    EXPECT_EQ(uint8_t(e[11]), 0xef);
    // without "-gmod2flashwrite" the flash file is left alone
    write_crt(crt, 60, raw);
    std::string before = okra_test::read_file(crt);
    ASSERT_EQ(run({"-cartcrt", crt}).status, 0);
    EXPECT_EQ(okra_test::read_file(crt), before);
}

TEST(FlashCartsRun, Gmod3BitBangsTheSpiFlashAnd2MiBStays2MiB)
{
    std::string dir = okra_test::make_temp_dir("gm3");
    Bytes raw = image("gmod3", 256);
    std::string bin = dir + "/g.bin";
    okra_test::write_file(bin, std::string(raw.begin(), raw.end()));
    okra_test::RunResult r = run({"-cartgmod3", bin});  // written back by default
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::string after = okra_test::read_file(bin);
    ASSERT_EQ(after.size(), 2u << 20);
    EXPECT_EQ(uint8_t(after[4 * 0x2000 + 0x1f20]), 0xa5);
    EXPECT_EQ(uint8_t(after[8 * 0x2000]), 0xff);
    EXPECT_EQ(uint8_t(after[16 * 0x2000]), 16);
    // a .crt of 256 packets is written back as 256 packets
    std::string crt = write_crt(dir + "/g.crt", 62, raw);
    ASSERT_EQ(run({"-cartcrt", crt}).status, 0);
    std::map<int, Bytes> banks = read_crt(crt);
    EXPECT_EQ(banks.size(), 256u);
    EXPECT_EQ(banks[4][0x1f20], 0xa5);
    // 3 MiB fits no size
    okra_test::write_file(bin, std::string(3u << 20, '\xff'));
    EXPECT_NE(run({"-cartgmod3", bin}).status, 0);
}

TEST(FlashCartsRun, CutWriteBackKeepsTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("gm2cut");
    Bytes raw = image("gmod2", 64);
    std::string bin = dir + "/g.bin";
    okra_test::write_file(bin, std::string(raw.begin(), raw.end()));
    // 512 KiB does not fit under a 256 KiB file size limit
    okra_test::RunResult r =
        run({"-gmod2flashwrite", "-cartgmod2", bin}, 256);
    std::string after = okra_test::read_file(bin);
    EXPECT_EQ(after, std::string(raw.begin(), raw.end()));
    EXPECT_NE((r.out + r.err).find("GMod2: writing the image"), std::string::npos) << r.out << r.err;
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1) << "no temporary file beside it";
}

TEST(FlashCartsRun, DamagedPacketHeaderTurnsWriteBackOff)
{
    std::string dir = okra_test::make_temp_dir("mbbad");
    Bytes raw = image("megabyter", 128);
    std::string crt = write_crt(dir + "/mb.crt", 86, raw);
    std::string f = okra_test::read_file(crt);
    f[0x40 + 3 * (0x2010)] = 'X';  // the fourth packet's magic
    okra_test::write_file(crt, f);
    okra_test::RunResult r = run({"-megabytercrtwrite", "-cartcrt", crt});
    EXPECT_NE((r.out + r.err).find("will not be written back"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(okra_test::read_file(crt), f);
}

}  // namespace

namespace {

okra_test::RunResult run_monitor(const std::string &commands, std::vector<std::string> extra)
{
    std::string cmds = okra_test::make_temp_dir("monflash") + "/cmds";
    okra_test::write_file(cmds, commands);
    extra.insert(extra.end(), {"-moncommands", cmds});
    return run(extra);
}

// A snapshot taken at the program's checkpoint (mid-erase for the Megabyter,
// with the EEPROM busy after its write for the GMod2, between the SPI
// commands for the GMod3) gives the same verdict in a fresh program.
TEST(FlashCartsRun, SnapshotsMidProgramRoundTrip)
{
    std::string dir = okra_test::make_temp_dir("flashsnap");
    struct Case {
        const char *what;
        int id;
        const char *fixture;
        int banks;
        const char *stop;
        const char *dump_line;
    };
    const Case cases[] = {
        {"Megabyter", 86, "megabyter", 128, "0900", "Mode: 3 (Ultimax), LED is off"},
        {"GMod2", 60, "gmod2", 64, "0a00", "EEPROM CS: 0 data: 0 clock: 0"},
        {"GMod3", 62, "gmod3", 256, "0900", "bitbang mode is enabled"},
    };
    for (const Case &c : cases) {
        std::string crt = write_crt(dir + "/c.crt", uint16_t(c.id), image(c.fixture, c.banks));
        std::string snap = dir + "/s.vsf";
        std::filesystem::remove(snap);
        auto r = run_monitor(std::string("bk ") + c.stop + "\ng\nio de00\ndump \"" + snap + "\"\nq\n",
                             {"-cartcrt", crt});
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.dump_line), std::string::npos) << c.what << "\n" << r.out;
        r = run_monitor("undump \"" + snap + "\"\ng\n", {});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

}  // namespace
