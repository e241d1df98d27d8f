// EasyFlash in the real program: a test bank that boots in Ultimax, programs
// and erases both chips through our EAPI and through raw command sequences
// and reports through the debug cartridge; the write-back at exit in the
// format of the attach, also cut short by the file size limit; a snapshot
// taken while both chips erase, restored in a fresh program.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

okra_test::RunResult run(const std::vector<std::string> &extra, int size_limit_kib = 0)
{
    return debugcart_run::run("60000000", extra, size_limit_kib);
}

// The raw layout: bank 0 the test bank; bank n ROML n, ROMH n + $40, the
// last page of each half erased.
Bytes image(void)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "easyflash"));
    Bytes raw(rom.begin(), rom.end());
    raw.resize(0x4000, 0);
    for (int b = 1; b < 64; ++b) {
        for (int half = 0; half < 2; ++half) {
            Bytes part(0x2000, uint8_t(b + half * 0x40));
            std::fill(part.begin() + 0x1f00, part.end(), 0xff);
            raw.insert(raw.end(), part.begin(), part.end());
        }
    }
    return raw;
}

// A .crt of 8 KiB packets, ROML at $8000 and ROMH at $a000 (bank 0's ROMH at
// $e000, as Ultimax images have it).
std::string write_crt(const std::string &path, const Bytes &raw)
{
    crt_test::Crt c;
    c.type = 32;
    c.exrom = 1;
    c.game = 0;
    for (size_t at = 0; at < raw.size(); at += 0x2000) {
        crt_test::Chip chip;
        chip.bank = uint16_t(at / 0x4000);
        chip.type = 2;
        chip.load = (at & 0x2000) ? (chip.bank == 0 ? 0xe000 : 0xa000) : 0x8000;
        chip.data.assign(raw.begin() + long(at), raw.begin() + long(at + 0x2000));
        c.chips.push_back(chip);
    }
    okra_test::write_file(path, crt_test::text(crt_test::build(c)));
    return path;
}

// The packets by (bank, load address), read with the tests' own parser.
std::map<std::pair<int, int>, Bytes> read_crt(const std::string &path)
{
    std::string f = okra_test::read_file(path);
    EXPECT_EQ(uint8_t(f[0x17]), 32) << "hardware type";
    std::map<std::pair<int, int>, Bytes> packets;
    size_t at = 0x40;
    while (at + 16 <= f.size() && f.compare(at, 4, "CHIP") == 0) {
        auto u16 = [&](size_t o) { return (uint8_t(f[o]) << 8) | uint8_t(f[o + 1]); };
        int size = u16(at + 14);
        packets[{u16(at + 10), u16(at + 12)}] = Bytes(f.begin() + long(at + 16), f.begin() + long(at + 16 + size));
        at += 16 + size_t(size);
    }
    EXPECT_EQ(at, f.size()) << "nothing after the packets";
    return packets;
}

TEST(EasyFlashRun, ProgramsAndErasesBothChipsAndSavesItsFormat)
{
    std::string dir = okra_test::make_temp_dir("ef");
    Bytes raw = image();
    std::string crt = write_crt(dir + "/ef.crt", raw);
    okra_test::RunResult r = run({"-cartcrt", crt});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("EF: EAPI found (AM/M29F040 V1.4)"), std::string::npos) << r.out << r.err;
    auto p = read_crt(crt);
    auto at = [&](int bank, int load, size_t offset) { return p[{bank, load}].at(offset); };
    // erased: ROML 10-15 (8 and 9 got bytes again), ROMH 16-23, both 32-39
    EXPECT_EQ(p.size(), 128u - 6 - 8 - 16);
    for (auto gone : {std::pair{10, 0x8000}, {15, 0x8000}, {16, 0xa000}, {23, 0xa000}, {32, 0x8000},
                      {39, 0xa000}}) {
        EXPECT_EQ(p.count(gone), 0u) << gone.first << " " << std::hex << gone.second;
    }
    for (auto kept : {std::pair{0, 0xa000}, {1, 0x8000}, {1, 0xa000}, {2, 0x8000}, {2, 0xa000}, {8, 0x8000},
                      {9, 0x8000}, {40, 0x8000}}) {
        ASSERT_EQ(p.count(kept), 1u) << kept.first << " " << std::hex << kept.second;
    }
    EXPECT_EQ(at(1, 0x8000, 0x1f10), 0x5a);
    EXPECT_EQ(at(1, 0xa000, 0x1f10), 0xa5);
    EXPECT_EQ(at(1, 0xa000, 0x100), 0x41);
    EXPECT_EQ(at(2, 0x8000, 0x1f20), 0x77);
    EXPECT_EQ(at(2, 0xa000, 0x1f20), 0x88);
    EXPECT_EQ(at(8, 0x8000, 0x1fff), 0x11);
    EXPECT_EQ(at(9, 0x8000, 0), 0x22);
    EXPECT_EQ(at(40, 0x8000, 0), 40);
    // our interface went into the file: the signature and name stay
    EXPECT_EQ(at(0, 0xa000, 0x1800), 'e');
    EXPECT_EQ(at(0, 0xa000, 0x1804), 0xc1);

    // without optimisation all 128 packets; a raw image stays raw
    write_crt(crt, raw);
    ASSERT_EQ(run({"+easyflashcrtoptimize", "-cartcrt", crt}).status, 0);
    EXPECT_EQ(read_crt(crt).size(), 128u);
    std::string bin = dir + "/ef.bin";
    okra_test::write_file(bin, crt_test::text(raw));
    ASSERT_EQ(run({"-carteasy", bin}).status, 0);
    std::string after = okra_test::read_file(bin);
    ASSERT_EQ(after.size(), 0x100000u);
    EXPECT_EQ(uint8_t(after[1 * 0x4000 + 0x1f10]), 0x5a);
    EXPECT_EQ(uint8_t(after[1 * 0x4000 + 0x2000 + 0x1f10]), 0xa5);
    EXPECT_EQ(uint8_t(after[16 * 0x4000 + 0x2000]), 0xff);
    EXPECT_EQ(uint8_t(after[16 * 0x4000]), 16);
    // "+easyflashcrtwrite" leaves the file alone
    write_crt(crt, raw);
    std::string before = okra_test::read_file(crt);
    ASSERT_EQ(run({"+easyflashcrtwrite", "-cartcrt", crt}).status, 0);
    EXPECT_EQ(okra_test::read_file(crt), before);
}

TEST(EasyFlashRun, FailedOrRefusedWriteBackKeepsTheOldImage)
{
    std::string dir = okra_test::make_temp_dir("efcut");
    Bytes raw = image();
    std::string bin = dir + "/ef.bin";
    okra_test::write_file(bin, crt_test::text(raw));
    // 1 MiB does not fit under a 512 KiB file size limit
    okra_test::RunResult r = run({"-carteasy", bin}, 512);
    EXPECT_EQ(okra_test::read_file(bin), crt_test::text(raw));
    EXPECT_NE((r.out + r.err).find("EasyFlash: writing the image"), std::string::npos) << r.out << r.err;
    int files = 0;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        (void)e;
        files++;
    }
    EXPECT_EQ(files, 1) << "no temporary file beside it";
    // a damaged packet header mid-file: attached, never written back
    std::string crt = write_crt(dir + "/ef.crt", raw);
    std::string f = okra_test::read_file(crt);
    f[0x40 + 5 * 0x2010] = 'X';
    okra_test::write_file(crt, f);
    r = run({"-cartcrt", crt});
    EXPECT_NE((r.out + r.err).find("will not be written back"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(okra_test::read_file(crt), f);
}

okra_test::RunResult run_monitor(const std::string &commands, std::vector<std::string> extra)
{
    std::string cmds = okra_test::make_temp_dir("monef") + "/cmds";
    okra_test::write_file(cmds, commands);
    extra.insert(extra.end(), {"-moncommands", cmds});
    return run(extra);
}

// Stopped while both chips erase; the restored program finds both sectors
// erased, its bytes in place and EAPI's table in the cartridge RAM.
TEST(EasyFlashRun, SnapshotWhileBothChipsEraseRoundTrips)
{
    std::string dir = okra_test::make_temp_dir("efsnap");
    std::string crt = write_crt(dir + "/ef.crt", image());
    std::string snap = dir + "/s.vsf";
    auto r = run_monitor("bk 0b00\ng\nio de00\ndump \"" + snap + "\"\nq\n", {"+easyflashcrtwrite", "-cartcrt", crt});
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("Mode: Ultimax, Bank: 32, LED off, jumper off"), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("EAPI found: yes"), std::string::npos) << r.out;
    r = run_monitor("undump \"" + snap + "\"\ng\n", {});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
