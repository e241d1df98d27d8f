// The Action Replay family and the Atomic Power in the real program: a
// program started through CBM80 loops in RAM, the monitor presses the freeze
// button, and the freezer's NMI handler checks the bank, the RAM and how the
// NMI line is let go (a CIA 2 timer NMI comes through only after that);
// also a snapshot taken mid-program and read into a fresh program.
#include <gtest/gtest.h>

#include <filesystem>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

struct Member {
    const char *name;
    int id;
    int banks;
    uint8_t kind;  // 0 released by the register, 1 by the cartridge, 2 held
};

const Member kMembers[] = {
    {"Action Replay V5", 1, 4, 0},  {"Atomic Power", 9, 4, 0},      {"Action Replay MK4", 30, 4, 2},
    {"Action Replay MK3", 35, 2, 2}, {"Action Replay MK2", 50, 2, 1},
};

std::string write_crt(const std::string &dir, const Member &m)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "ar_freeze"));
    crt_test::Crt c;
    c.type = uint16_t(m.id);
    for (int b = 0; b < m.banks; ++b) {
        Bytes data(rom.begin(), rom.end());
        data.resize(0x2000, 0xea);
        data[9] = uint8_t(b);
        data[10] = m.kind;
        c.chips.push_back({.bank = uint16_t(b), .data = data});
    }
    std::string path = dir + "/c.crt";
    Bytes file = crt_test::build(c);
    okra_test::write_file(path, std::string(file.begin(), file.end()));
    return path;
}

okra_test::RunResult run_monitor(const std::string &commands, std::vector<std::string> extra)
{
    return debugcart_run::run_commands("armon", debugcart_run::seeded_args("20000000"), commands, extra);
}

TEST(ActionReplayRun, FreezeLandsInBankZeroAndReleasesAsEachCartDoes)
{
    for (const Member &m : kMembers) {
        std::string crt = write_crt(okra_test::make_temp_dir("arfreeze"), m);
        auto r = run_monitor("bk 0804\ng\ndel\ncartfreeze\ng\n", {"-cartcrt", crt});
        EXPECT_EQ(r.status, 0) << m.name << "\n" << r.out << r.err;
        // without the button the loop runs to the cycle limit
        r = run_monitor("bk 0804\ng\ndel\ng\n", {"-cartcrt", crt});
        EXPECT_EQ(r.status, 1) << m.name << "\n" << r.out << r.err;
    }
}

TEST(ActionReplayRun, SnapshotMidProgramRoundTrip)
{
    for (const Member &m : kMembers) {
        std::string dir = okra_test::make_temp_dir("arsnaprun");
        std::string crt = write_crt(dir, m);
        std::string snap = dir + "/s.vsf";
        auto r = run_monitor("bk 0804\ng\ndel\ndump \"" + snap + "\"\nq\n", {"-cartcrt", crt});
        ASSERT_TRUE(okra_test::file_exists(snap)) << m.name << "\n" << r.out << r.err;
        r = run_monitor("undump \"" + snap + "\"\ncartfreeze\ng\n", {});
        EXPECT_EQ(r.status, 0) << m.name << "\n" << r.out << r.err;
    }
}

}  // namespace
