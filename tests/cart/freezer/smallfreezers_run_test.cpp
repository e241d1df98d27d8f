// The real program with Capture, the KCS Power Cartridge, Snapshot 64, Game
// Killer and Diashow-Maker: test programs wait in RAM with the cartridge
// off, the monitor's freeze lands in the cartridge's handler (through the
// computer's vector for Capture, through the KERNAL and CBM80 for
// Diashow-Maker), which checks the map and each switch from RAM and that the
// NMI line was let go. A snapshot of the waiting program freezes the same in
// a fresh okra.
#include <gtest/gtest.h>

#include <array>

#include "crt_builder.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

okra_test::RunResult run(const std::vector<std::string> &cart, const std::string &commands)
{
    return debugcart_run::run_commands("smallfrz", debugcart_run::seeded_args("20000000"), commands, cart);
}

Bytes image(const char *name)
{
    std::string raw = okra_test::read_file(okra_test::fixture("cart", name));
    return Bytes(raw.begin(), raw.end());
}

// The image as a .crt of the given packets (load address, offset, size).
std::string crt_file(uint16_t type, uint8_t exrom, uint8_t game, const char *name,
                     std::initializer_list<std::array<uint32_t, 3>> chips)
{
    Bytes raw = image(name);
    crt_test::Crt c;
    c.type = type;
    c.exrom = exrom;
    c.game = game;
    for (const auto &ch : chips) {
        c.chips.push_back({.load = (uint16_t)ch[0], .data = Bytes(raw.begin() + ch[1], raw.begin() + ch[1] + ch[2])});
    }
    std::string path = okra_test::make_temp_dir("smallfrzcrt") + "/" + name + ".crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(c)));
    return path;
}

// The program of the cartridges that start hidden, as a .prg to autostart.
std::string main_prg(void)
{
    std::string prg = okra_test::make_temp_dir("smallfrzprg") + "/main.prg";
    okra_test::write_file(prg, std::string("\x01\x08", 2)
                                   + okra_test::read_file(okra_test::fixture("cart", "frz_main")));
    return prg;
}

TEST(SmallFreezersRun, FreezeLandsInTheHandlerWhichLeavesAndLetsTheNmiGo)
{
    struct Case {
        const char *what;
        std::vector<std::string> cart;
        const char *wait;  // the program's wait loop
    };
    const std::string prg = main_prg();
    const Case cases[] = {
        {"Capture", {"-cartcap", okra_test::fixture("cart", "capture"), "-autostart", prg}, "0820"},
        {"Capture .crt", {"-cartcrt", crt_file(34, 1, 0, "capture", {{0xe000, 0, 0x2000}}), "-autostart", prg},
         "0820"},
        {"KCS", {"-cartkcs", okra_test::fixture("cart", "kcs")}, "0803"},
        {"KCS .crt, $A000 first",
         {"-cartcrt", crt_file(2, 0, 0, "kcs", {{0xa000, 0x2000, 0x2000}, {0x8000, 0, 0x2000}})}, "0803"},
        {"Snapshot 64", {"-carts64", okra_test::fixture("cart", "snapshot64"), "-autostart", prg}, "0820"},
        {"Snapshot 64 .crt",
         {"-cartcrt", crt_file(47, 1, 1, "snapshot64", {{0x8000, 0, 0x1000}}), "-autostart", prg}, "0820"},
        {"Game Killer", {"-cartgk", okra_test::fixture("cart", "gamekiller")}, "0803"},
        {"Game Killer .crt", {"-cartcrt", crt_file(42, 1, 0, "gamekiller", {{0xe000, 0, 0x2000}})}, "0803"},
        {"Diashow-Maker", {"-cartdsm", okra_test::fixture("cart", "diashow")}, "0803"},
        {"Diashow-Maker .crt", {"-cartcrt", crt_file(52, 0, 1, "diashow", {{0x8000, 0, 0x2000}})}, "0803"},
    };
    for (const Case &c : cases) {
        std::string bk = std::string("bk ") + c.wait + "\ng\ndel\n";
        auto r = run(c.cart, bk + "cartfreeze\ng\n");
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        // Without the button the program waits to the cycle limit.
        r = run(c.cart, bk + "g\n");
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
    }
}

TEST(SmallFreezersRun, SnapshotOfTheWaitingProgramFreezesInAFreshOkra)
{
    struct Case {
        const char *what;
        std::vector<std::string> cart;
        const char *wait;
        const char *io;       // the monitor's view of the cartridge's I/O before the dump
        const char *io_text;  // a line it shows
    };
    const std::string prg = main_prg();
    const Case cases[] = {
        {"Capture", {"-cartcap", okra_test::fixture("cart", "capture"), "-autostart", prg}, "0820", "", ""},
        {"KCS", {"-cartkcs", okra_test::fixture("cart", "kcs")}, "0803", "io de00\n", "EXROM: 1 GAME: 1 (Off)\n"},
        {"Snapshot 64", {"-carts64", okra_test::fixture("cart", "snapshot64"), "-autostart", prg}, "0820",
         "", ""},
        {"Game Killer", {"-cartgk", okra_test::fixture("cart", "gamekiller")}, "0803", "", ""},
        {"Diashow-Maker", {"-cartdsm", okra_test::fixture("cart", "diashow")}, "0803", "io de00\n",
         "ROM at $8000-$9FFF: disabled\n"},
    };
    for (const Case &c : cases) {
        std::string snap = okra_test::make_temp_dir("smallfrzdump") + "/s.vsf";
        auto r = run(c.cart, std::string("bk ") + c.wait + "\ng\n" + c.io + "dump \"" + snap + "\"\nq\n");
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find(c.io_text), std::string::npos) << c.what << "\n" << r.out;
        r = run({}, "undump \"" + snap + "\"\ndel\ncartfreeze\ng\n");
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        r = run({}, "undump \"" + snap + "\"\ndel\ng\n");
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
    }
}

// Images the readers refuse end the start-up with the attach message.
TEST(SmallFreezersRun, ImagesOfTheWrongSizeAreRefused)
{
    std::string dir = okra_test::make_temp_dir("smallfrzbad");
    std::string short_image = dir + "/short.bin";
    okra_test::write_file(short_image, std::string(0x1000, '\x11'));
    std::string long_image = dir + "/long.bin";
    okra_test::write_file(long_image, std::string(0x2001, '\x11'));
    struct Case {
        const char *option;
        std::string file;
    };
    const Case cases[] = {
        {"-cartcap", short_image},
        {"-cartkcs", long_image},
        {"-carts64", long_image},
        {"-cartgk", short_image},
        {"-cartdsm", long_image},
        {"-cartcrt", crt_file(2, 0, 0, "kcs", {{0x8000, 0, 0x2000}, {0x8000, 0x2000, 0x2000}})},
        {"-cartcrt", crt_file(47, 1, 1, "snapshot64", {{0x8000, 0, 0x800}})},
    };
    for (const Case &c : cases) {
        auto r = run({c.option, c.file}, "");
        EXPECT_EQ(r.status, 255) << c.option << " " << c.file << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("CART: could not attach '" + c.file + "'."), std::string::npos)
            << c.option << "\n" << r.out << r.err;
    }
}

}  // namespace
