// Magic Formel and Formel 64 in the whole program: the Magic Formel's own
// ROM runs its register table from RAM and the monitor's freeze lands in its
// bank 1, also after a snapshot taken at the wait loop; the Formel 64 does
// not freeze and its PIA port A talks to a true 1541-II over parallel
// cable 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

okra_test::RunResult run(const std::vector<std::string> &cart, const std::string &commands,
                         const char *cycles = "20000000")
{
    return debugcart_run::run_commands("formelrun", debugcart_run::seeded_args(cycles), commands, cart);
}

std::string magicformel_crt(void)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "magicformel"));
    crt_test::Crt crt;
    crt.type = 14;
    crt.exrom = 1;
    crt.game = 0;
    for (uint16_t n = 0; n < 8; n++) {
        crt.chips.push_back({.bank = n, .load = 0xe000,
                             .data = Bytes(rom.begin() + n * 0x2000, rom.begin() + (n + 1) * 0x2000)});
    }
    std::string path = okra_test::make_temp_dir("mfcrt") + "/mf.crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(crt)));
    return path;
}

TEST(FormelRun, MagicFormelRegistersAndFreeze)
{
    const std::string freeze = "bk 0803\ng\ndel\ncartfreeze\ng\n";
    struct Case {
        const char *what;
        std::vector<std::string> cart;
    };
    const Case cases[] = {
        {"raw", {"-cartmf", okra_test::fixture("cart", "magicformel")}},
        {".crt", {"-cartcrt", magicformel_crt()}},
    };
    for (const Case &c : cases) {
        auto r = run(c.cart, freeze);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        // Without the button the loop runs to the cycle limit.
        r = run(c.cart, "bk 0803\ng\ndel\ng\n");
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
    }
    // A snapshot of the waiting program freezes the same in a fresh okra.
    std::string snap = okra_test::make_temp_dir("mfdump") + "/s.vsf";
    auto r = run(cases[0].cart, "bk 0803\ng\ndump \"" + snap + "\"\nq\n");
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    r = run({}, "undump \"" + snap + "\"\ndel\ncartfreeze\ng\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

std::string cable_program(void)
{
    std::string prg = okra_test::make_temp_dir("f64prg") + "/cable.prg";
    okra_test::write_file(prg, std::string("\x01\x08", 2) + okra_test::read_file(okra_test::fixture("cart", "formel64_cable")));
    return prg;
}

// The program waits at $0820 for the button (which must do nothing), then
// talks to the drive; without the cable the drive's byte never arrives.
TEST(FormelRun, Formel64NeverFreezesAndReachesA1541OverTheCable)
{
    std::vector<std::string> base = {"-cartf64", okra_test::fixture("cart", "formel64"), "-drive8type", "1542", "-drive8truedrive",
                                     "-autostartprgmode", "1", "+autostart-delay-random"};
    const std::string prg = cable_program();
    std::vector<std::string> cable = base;
    cable.insert(cable.end(), {"-parallel8", "3", "-autostart", prg});
    auto r = run(cable, "bk 0820\ng\ndel\ncartfreeze\ng\n", "60000000");
    EXPECT_EQ(r.status, 0) << r.out << r.err;

    std::vector<std::string> none = base;
    none.insert(none.end(), {"-autostart", prg});
    r = run(none, "", "60000000");
    EXPECT_EQ(r.status, 2) << r.out << r.err;

    // A snapshot at the wait loop goes on to the same verdict in a fresh okra.
    std::string snap = okra_test::make_temp_dir("f64dump") + "/s.vsf";
    r = run(cable, "bk 0820\ng\ndump \"" + snap + "\"\nq\n", "60000000");
    ASSERT_TRUE(okra_test::file_exists(snap)) << r.out << r.err;
    r = run({"-drive8type", "1542", "-drive8truedrive", "-parallel8", "3"}, "undump \"" + snap + "\"\ndel\ng\n",
            "60000000");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
