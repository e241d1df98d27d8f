// The real program with the charge-timer fastloaders. Cycle-counted test
// programs find each cartridge's thresholds (Epyx FastLoad: reads 502 cycles
// apart keep the ROM, 601 lose it; StarDOS: the 35th quick $DE00 read maps the
// ROM, not the 34th; Super Explode V5.0: off at the 266th alarm step, back
// after 89 quick reads) and report through the debug cartridge; a snapshot
// taken mid-charge runs on to the same verdict in a fresh okra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

std::vector<std::string> base_args(void)
{
    return debugcart_run::args("20000000");
}

okra_test::RunResult run(const std::string &commands, const std::vector<std::string> &extra)
{
    return debugcart_run::run_commands("fastmon", base_args(), commands, extra);
}

Bytes bytes_of(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

Bytes fixture(const char *name)
{
    return bytes_of(okra_test::read_file(okra_test::fixture("cart", name)));
}

// StarDOS's $E000 ROM: the machine's KERNAL, whose reset (once the CPU port
// is set and the cartridge's copy shows) jumps to the test code at $E000.
Bytes stardos_kernal(void)
{
    Bytes k = bytes_of(okra_test::read_file(okra_test::testdata("roms/C64/kernal-901227-03.bin")));
    Bytes code = fixture("stardos");
    if (k.size() != 0x2000 || k[0x1cf2] != 0x20 || k[0x1cf3] != 0xa3 || k[0x1cf4] != 0xfd) {
        return {};
    }
    std::copy(code.begin(), code.end(), k.begin());
    k[0x1cf5] = 0x4c;  // JMP $E000 instead of the RAM test
    k[0x1cf6] = 0x00;
    k[0x1cf7] = 0xe0;
    return k;
}

Bytes concat(Bytes a, const Bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes part(const Bytes &b, size_t from, size_t size)
{
    return Bytes(b.begin() + (long)from, b.begin() + (long)(from + size));
}

struct Cart {
    const char *what;
    const char *option;  // the raw attach option
    Bytes raw;
    Bytes crt;
    const char *dump;    // the "io de00" text at the program's $C003
};

std::vector<Cart> carts(void)
{
    Bytes epyx = fixture("epyx");
    Bytes roml = fixture("stardos_roml");
    Bytes kernal = stardos_kernal();
    Bytes se5 = fixture("superexplode5");
    crt_test::Crt e;
    e.type = 10;
    e.chips.push_back({.data = epyx});
    crt_test::Crt s;  // the $E000 packet first: the start address places it
    s.type = 31;
    s.chips.push_back({.load = 0xe000, .data = kernal});
    s.chips.push_back({.load = 0x8000, .data = roml});
    crt_test::Crt x;  // bank 1 first: the bank number places it
    x.type = 48;
    x.chips.push_back({.bank = 1, .data = part(se5, 0x2000, 0x2000)});
    x.chips.push_back({.bank = 0, .data = part(se5, 0, 0x2000)});
    return {
        {"Epyx FastLoad", "-cartepyx", epyx, crt_test::build(e), "ROM at $8000-$9FFF: enabled\n"},
        {"StarDOS", "-cartstar", concat(roml, kernal), crt_test::build(s),
         "$8000-$9FFF ROM: disabled\n"},
        {"Super Explode V5.0", "-cartse5", se5, crt_test::build(x), "Bank: 0\nROM is disabled\n"},
    };
}

TEST(FastloaderRun, ChargeTimersByCycleCountedPrograms)
{
    std::string dir = okra_test::make_temp_dir("fastrun");
    for (const Cart &c : carts()) {
        ASSERT_EQ(c.raw.size() % 0x2000, 0u) << c.what;
        std::string raw = dir + "/image.bin";
        std::string crt = dir + "/image.crt";
        okra_test::write_file(raw, crt_test::text(c.raw));
        okra_test::write_file(crt, crt_test::text(c.crt));
        auto r = run("", {c.option, raw});
        EXPECT_EQ(r.status, 0) << c.what << " raw\n" << r.out << r.err;
        r = run("", {"-cartcrt", crt});
        EXPECT_EQ(r.status, 0) << c.what << " crt\n" << r.out << r.err;
    }
}

// The snapshot is taken at $C003, where Epyx FastLoad's alarm is pending and
// StarDOS's charge is moving; the fresh okra gets no cartridge option.
TEST(FastloaderRun, SnapshotMidChargeRunsOnToTheSameVerdict)
{
    std::string dir = okra_test::make_temp_dir("fastsnap");
    for (const Cart &c : carts()) {
        std::string raw = dir + "/image.bin";
        std::string snap = dir + "/s.vsf";
        okra_test::write_file(raw, crt_test::text(c.raw));
        auto r = run("bk c003\ng\ndel\nio de00\ndump \"" + snap + "\"\nq\n", {c.option, raw});
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.dump), std::string::npos) << c.what << "\n" << r.out;
        r = run("undump \"" + snap + "\"\ng\n", {});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        std::remove(snap.c_str());
    }
}

}  // namespace
