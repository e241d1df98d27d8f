// The Final Cartridge family and the Super Snapshots in the real program: a
// program started from the cartridge loops in RAM with the cartridge off,
// the monitor presses the freeze button, and the NMI handler in the
// cartridge's ROM checks the bank and RAM the freeze maps and how the NMI
// line is let go (a CIA 2 timer NMI comes through only after that); also a
// snapshot taken mid-program and read into a fresh program, and a .crt the
// reader refuses.
#include <gtest/gtest.h>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

struct Member {
    const char *name;
    int id;
    int banks;  // 16 KiB banks; 0: the Final Cartridge Plus layout
    uint16_t off;
    uint8_t off_value;
    uint8_t kind;  // 0: held until the program lets go, 1: let go at the freeze
    uint16_t hold;
    uint8_t hold_value;
    uint16_t release;
    uint8_t release_value;
    uint8_t freeze_bank;
    uint8_t ram;
};

const Member kMembers[] = {
    {"The Final Cartridge", 13, 1, 0xde00, 0x00, 1, 0, 0, 0, 0, 0, 0},
    // off at bank 2 with the register hidden: the freeze shows it again
    {"The Final Cartridge III", 3, 4, 0xdfff, 0xf2, 0, 0xdfff, 0x12, 0xdfff, 0x70, 2, 0},
    {"Final Cartridge Plus", 29, 0, 0xdf00, 0x40, 1, 0, 0, 0, 0, 0, 0},
    // bit 6 does not let the NMI go, bit 0 does
    {"Super Snapshot V5", 20, 4, 0xde00, 0x0d, 0, 0xde00, 0x40, 0xde00, 0x03, 0, 1},
    // off at bank 1; bits 7 and 0 do not let go, bit 1 does
    {"Super Snapshot V4", 40, 2, 0xdf00, 0x0c, 0, 0xdf00, 0x81, 0xdf00, 0x02, 0, 1},
};

Bytes bank_of(const Member &m, int b)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "rom_freeze"));
    Bytes data(rom.begin(), rom.end());
    data.resize(0x4000, 0xea);
    data[0x0009] = uint8_t(b);
    data[0x2000] = uint8_t(b);
    uint8_t settings[] = {0,
                          uint8_t(m.off), uint8_t(m.off >> 8), m.off_value,
                          m.kind,
                          uint8_t(m.hold), uint8_t(m.hold >> 8), m.hold_value,
                          uint8_t(m.release), uint8_t(m.release >> 8), m.release_value,
                          m.freeze_bank, m.ram};
    std::copy(std::begin(settings), std::end(settings), data.begin() + 0x2100);
    return data;
}

crt_test::Crt crt_of(const Member &m)
{
    crt_test::Crt c;
    c.type = uint16_t(m.id);
    if (m.banks == 0) {
        // $E000 from 0x2000, $8000-$BFFF from 0x4000
        Bytes bank = bank_of(m, 0);
        Bytes data(0x2000, 0x11);
        data.insert(data.end(), bank.begin() + 0x2000, bank.end());
        data.insert(data.end(), bank.begin(), bank.begin() + 0x2000);
        data.resize(0x8000, 0xab);
        c.chips.push_back({.data = data});
        return c;
    }
    for (int b = 0; b < m.banks; ++b) {
        c.chips.push_back({.bank = uint16_t(b), .data = bank_of(m, b)});
    }
    return c;
}

std::string write_crt(const std::string &dir, const crt_test::Crt &c)
{
    std::string path = dir + "/c.crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(c)));
    return path;
}

okra_test::RunResult run_monitor(const std::string &commands, std::vector<std::string> extra)
{
    return debugcart_run::run_commands("romfrzmon", debugcart_run::seeded_args("20000000"), commands, extra);
}

TEST(RomFreezersRun, FreezeMapsTheBankAndLetsTheNmiGoAsEachCartDoes)
{
    for (const Member &m : kMembers) {
        std::string crt = write_crt(okra_test::make_temp_dir("romfrz"), crt_of(m));
        auto r = run_monitor("bk 0830\ng\ndel\ncartfreeze\ng\n", {"-cartcrt", crt});
        EXPECT_EQ(r.status, 0) << m.name << "\n" << r.out << r.err;
        // without the button the loop runs to the cycle limit
        r = run_monitor("bk 0830\ng\ndel\ng\n", {"-cartcrt", crt});
        EXPECT_EQ(r.status, 1) << m.name << "\n" << r.out << r.err;
    }
}

TEST(RomFreezersRun, SnapshotMidProgramRoundTrip)
{
    for (const Member &m : kMembers) {
        std::string dir = okra_test::make_temp_dir("romfrzsnap");
        std::string crt = write_crt(dir, crt_of(m));
        std::string snap = dir + "/s.vsf";
        auto r = run_monitor("bk 0830\ng\ndel\ndump \"" + snap + "\"\nq\n", {"-cartcrt", crt});
        ASSERT_TRUE(okra_test::file_exists(snap)) << m.name << "\n" << r.out << r.err;
        r = run_monitor("undump \"" + snap + "\"\ncartfreeze\ng\n", {});
        EXPECT_EQ(r.status, 0) << m.name << "\n" << r.out << r.err;
    }
}

// The Final Cartridge Plus register as the monitor shows it, from the raw
// image option.
TEST(RomFreezersRun, FinalCartridgePlusRawImageAndDump)
{
    std::string dir = okra_test::make_temp_dir("fcpraw");
    crt_test::Crt c = crt_of(kMembers[2]);
    std::string raw = dir + "/fcp.bin";
    okra_test::write_file(raw, crt_test::text(c.chips[0].data));
    auto r = run_monitor("bk 0830\ng\ndel\nio df00\ncartfreeze\ng\n", {"-cartfcplus", raw});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("$8000-$9FFF ROM: disabled\n$A000-$BFFF ROM: disabled\n$E000-$FFFF ROM: disabled\n"),
              std::string::npos)
        << r.out;
}

// Five good 16 KiB packets are neither 4 nor 16 banks.
TEST(RomFreezersRun, FinalCartridgeIIIWithFivePacketsIsRefused)
{
    crt_test::Crt c = crt_of(kMembers[1]);
    c.chips.push_back({.bank = 4, .data = bank_of(kMembers[1], 4)});
    std::string crt = write_crt(okra_test::make_temp_dir("fc3five"), c);
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
                                  "-limitcycles", "2000000", "-cartcrt", crt});
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find("CART: could not attach '" + crt + "'."), std::string::npos) << r.out << r.err;
}

}  // namespace
