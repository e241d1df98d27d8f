// The bank-switching utility cartridges in the real program: the checker of
// fixtures/bankcart.a runs each cartridge's register steps and compares the
// markers at $9800, $B800 and $F800 (RAM, BASIC and KERNAL where the
// cartridge leaves the map), then reports through the debug cartridge.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "bankcart_images.h"
#include "cart_fixture.h"
#include "debugcart_run.h"
#include "support/test_support.h"

namespace {

using namespace bankcart_test;

// No marker in the images used here has this value: ROML markers run from 0x20 to 0x3f and ROMH
// markers from 0x80 to 0x87. So 0xe1 at $9800 means that RAM shows there.
constexpr int RAM = 0xe1;  // what the steps store to the RAM below $9800
// A negative expectation leaves its flag bit clear in the row that with_checker builds, so the
// byte is not looked at. The Ultimax steps below use it for $B800.
constexpr int X = -1;

// The byte at $1800 of a test ROM. Without the test data it is 0: the runs
// then fail as the machine cannot start, and the tests can still be listed.
int rom_byte(const char *name)
{
    const std::string rom = okra_test::read_file(okra_test::testdata(std::string("roms/C64/") + name));
    // BASIC starts at $A000 and the KERNAL at $E000, so offset 0x1800 is the byte seen at $B800
    // and at $F800. The cast to uint8_t matters: a byte of 0x80 or more must not turn into a
    // negative int, which the steps would take as "not looked at".
    return rom.size() > 0x1800 ? (uint8_t)rom[0x1800] : 0;
}

// These two are set during static initialisation, before any test runs, so rom_byte must cope with
// an absent file by itself and cannot use test assertions.
const int BASIC = rom_byte("basic-901226-01.bin");
const int KERNAL = rom_byte("kernal-901227-03.bin");

std::string put(const Bytes &b, const char *name)
{
    return cart_fixture::put("bankrun", b, name);
}

okra_test::RunResult run(const std::vector<std::string> &extra)
{
    return debugcart_run::run("20000000", extra);
}

// SnapshotsMidProgramRoundTrip also uses `what` as the key of its table of dumps, so the names
// must be unique and must match there.
struct Case {
    const char *what;
    std::vector<std::string> args;  // the attach option and its image
};

// Builds a case from a raw image. The image's path has to follow its option directly, so further
// arguments go behind both: the grey Comal 80 ends up as -cartcomal, path, -comal80rev, 0.
Case raw(const char *what, const char *option, const Bytes &image,
         std::vector<std::string> more = {})
{
    Case c{what, {option, put(image, "cart.bin")}};
    c.args.insert(c.args.end(), more.begin(), more.end());
    return c;
}

// The packet size also decides the bank numbers, since as_crt gives packet n the bank n: 0x4000
// keeps a ROML and ROMH pair in one bank, while 0x2000 makes each ROML chunk a bank of its own.
Case crt(const char *what, uint16_t type, const Bytes &image, size_t packet)
{
    return {what, {"-cartcrt", put(as_crt(type, image, packet), "cart.crt")}};
}

// Blackbox V9 starts in Ultimax from the reset vector of ROMH bank 1.
Bytes blackbox9_image(const std::vector<Step> &steps)
{
    // Chunks lie in the order ROML 0, ROMH 0, ROML 1, ROMH 1, so chunk 2 is ROML bank 1, the bank
    // that is mapped at the start.
    Bytes b = with_checker(marked(units_16k(2)), 2, steps);
    // Chunk 3 is ROMH bank 1. In Ultimax it appears at $E000, which puts its offset 0x1ffa at
    // $FFFA, the first of the three CPU vectors (NMI, reset, IRQ). All three get the checker's
    // start address.
    uint8_t *vectors = b.data() + 3 * 0x2000 + 0x1ffa;
    for (int i = 0; i < 3; i++) {
        vectors[2 * i] = b[2 * 0x2000];  // the CBM80 start address
        vectors[2 * i + 1] = b[2 * 0x2000 + 1];
    }
    return b;
}

// Builds the images and writes them out on each call. The steps of a case run in order and build
// on each other: a store of RAM to $9800 goes to the RAM below the ROM, and later steps that unmap
// the cartridge expect to find it there.
std::vector<Case> cases(void)
{
    std::vector<Case> c;
    // The address selects here, not the value: bits 0 and 1 give the mode (16k, 8k, Ultimax, off)
    // and bits 2 and 3 the bank, inverted. $DF05 has mode 1 and bank bits 1, so 8k with bank 3 - 1
    // = 2. The checker sits in chunk 6, ROML bank 3, which is the bank mapped at the start.
    c.push_back(crt("Blackbox V8, 4 banks", 64,
                    with_checker(marked(units_16k(4)), 6,
                                 {store(0x9800, RAM, L(3), H(3), KERNAL),
                                  store(0xdf0c, 0, L(0), H(0), KERNAL),
                                  store(0xdf00, 0, L(3), H(3), KERNAL),
                                  store(0xdf05, 0, L(2), BASIC, KERNAL),
                                  store(0xdf02, 0, L(3), X, H(3)),
                                  store(0xdf03, 0, RAM, BASIC, KERNAL),
                                  store(0xdf0f, 0, RAM, BASIC, KERNAL),
                                  store(0xdf08, 0, L(1), H(1), KERNAL)}),
                    0x4000));
    c.push_back(raw("Blackbox V8, 2 banks", "-cartbb8",
                    with_checker(marked(units_16k(2)), 2,
                                 {store(0xdf00, 0, L(1), H(1), KERNAL),
                                  store(0xdf04, 0, L(0), H(0), KERNAL)})));
    // Bit 7 of the address picks the bank, with opposite sense for the two directions: a store to
    // $DE00 gives bank 1 and a read of $DE00 gives bank 0. The read of $DE41 still returns L(0)
    // although it unmaps the cartridge, and the two accesses after it no longer change the map.
    c.push_back(crt("Blackbox V9", 71,
                    blackbox9_image({store(0xde00, 0, L(1), H(1), KERNAL),
                                     store(0x9800, RAM, L(1), H(1), KERNAL),
                                     load(0xde80, L(1), H(1), KERNAL, L(1)),
                                     load(0xde00, L(0), H(0), KERNAL, L(0)),
                                     store(0xde81, 0, L(0), BASIC, KERNAL),
                                     load(0xde40, L(0), BASIC, KERNAL, L(0)),
                                     store(0xde01, 0, L(1), BASIC, KERNAL),
                                     load(0xde41, RAM, BASIC, KERNAL, L(0)),
                                     store(0xde00, 0, RAM, BASIC, KERNAL),
                                     load(0xde80, RAM, BASIC, KERNAL)}),
                    0x4000));
    // Banks 4 to 7 come from the extra EPROM, so the image has eight 16 KiB units. Bit 6 of the
    // value unmaps the cartridge, whatever the bank bits say: 0x45 and 0x40 both expect RAM and
    // BASIC.
    c.push_back(crt("Comal 80 with the extra EPROM", 21,
                    with_checker(marked(units_16k(8)), 0,
                                 {store(0xde00, 0x05, L(5), H(5), KERNAL),
                                  store(0x9800, RAM, L(5), H(5), KERNAL),
                                  store(0xde00, 0x45, RAM, BASIC, KERNAL),
                                  store(0xde00, 0x03, L(3), H(3), KERNAL),
                                  store(0xde00, 0x40, RAM, BASIC, KERNAL),
                                  store(0xde00, 0x07, L(7), H(7), KERNAL)}),
                    0x4000));
    // With four units there is nothing behind bank 5, and both ROM windows read 0xff. The
    // following step shows that a valid bank still maps afterwards.
    c.push_back(raw("Comal 80, 64 KiB", "-cartcomal",
                    with_checker(marked(units_16k(4)), 0,
                                 {store(0xde00, 0x05, 0xff, 0xff, KERNAL),
                                  store(0xde00, 0x02, L(2), H(2), KERNAL)})));
    // The grey revision takes two bank bits, so 0x05 selects bank 1 (5 & 3) where the other
    // revision would select bank 5. It also has modes the other cases lack: 0x20 is Ultimax and
    // 0x42 is 8k with bank 2.
    c.push_back(raw("Comal 80, grey", "-cartcomal",
                    with_checker(marked(units_16k(4)), 0,
                                 {store(0x9800, RAM, L(0), H(0), KERNAL),
                                  store(0xde00, 0x20, L(0), X, H(0)),
                                  store(0xde00, 0x63, RAM, BASIC, KERNAL),
                                  store(0xde00, 0x42, L(2), BASIC, KERNAL),
                                  store(0xde00, 0x05, L(1), H(1), KERNAL)}),
                    {"-comal80rev", "0"}));
    // The ROML chunk is fixed and the lowest address bit picks the ROMH bank: $DE01 and $DEFF give
    // H(1), $DE02 gives H(0).
    c.push_back(raw("Easy Calc Result", "-carteasycalc",
                    with_checker(marked({L(0), H(0), H(1)}), 0,
                                 {store(0xde01, 0, L(0), H(1), KERNAL),
                                  store(0xde02, 0, L(0), H(0), KERNAL),
                                  store(0xdeff, 0, L(0), H(1), KERNAL)})));
    // Bits 4 and 5 give the bank within a ROM, and the second ROM adds 4: 0x2d is bank 2 of the
    // first, 0x1e is 1 + 4 = 5. The checker sits in chunk 3, as bank 3 is the one mapped at the
    // start.
    c.push_back(crt("Hyper-BASIC", 79,
                    with_checker(marked(roml_banks(8)), 3,
                                 {store(0xde00, 0x2d, L(2), BASIC, KERNAL),
                                  store(0x9800, RAM, L(2), BASIC, KERNAL),
                                  store(0xde00, 0xff, RAM, BASIC, KERNAL),
                                  store(0xde00, 0x1e, L(5), BASIC, KERNAL),
                                  store(0xde00, 0x00, RAM, BASIC, KERNAL),
                                  store(0xde00, 0xe2, RAM, BASIC, KERNAL),
                                  store(0xde00, 0x31, L(3), BASIC, KERNAL)}),
                    0x2000));
    // The direction of the access selects the map: a store gives Ultimax with H(1) at $F800, a
    // read gives 16k with H(0) at $B800.
    c.push_back(raw("Kingsoft", "-cartks",
                    with_checker(marked({L(0), H(0), H(1)}), 0,
                                 {store(0xde00, 0, L(0), X, H(1)),
                                  load(0xde00, L(0), H(0), KERNAL),
                                  store(0xdeff, 0, L(0), X, H(1))})));
    // Bits 0 to 4 are the bank and bit 5 unmaps the cartridge, so 0x1f and 0x3f both name bank 31
    // but the second expects RAM.
    c.push_back(crt("Prophet64", 43,
                    with_checker(marked(roml_banks(32)), 0,
                                 {store(0xdf00, 0x1f, L(31), BASIC, KERNAL),
                                  store(0x9800, RAM, L(31), BASIC, KERNAL),
                                  store(0xdf00, 0x3f, RAM, BASIC, KERNAL),
                                  store(0xdf00, 0x05, L(5), BASIC, KERNAL)}),
                    0x2000));
    // Once a read of $DF00 has unmapped the cartridge, the read of $DE00 that chose bank 1 before
    // does not bring it back.
    c.push_back(crt("ROSS, 32 KiB", 23,
                    with_checker(marked(units_16k(2)), 0,
                                 {load(0xde00, L(1), H(1), KERNAL),
                                  store(0x9800, RAM, L(1), H(1), KERNAL),
                                  load(0xdf00, RAM, BASIC, KERNAL),
                                  load(0xde00, RAM, BASIC, KERNAL)}),
                    0x4000));
    c.push_back(raw("ROSS, 16 KiB", "-cartross",
                    with_checker(marked(units_16k(1)), 0,
                                 {load(0xde00, L(0), H(0), KERNAL),
                                  store(0x9800, RAM, L(0), H(0), KERNAL),
                                  load(0xdf80, RAM, BASIC, KERNAL)})));
    // The two lowest address bits select, for reads and stores alike: 1 is bank 0, 2 is bank 1 and
    // 3 unmaps the ROM. $DEFE ends in binary 10 and so gives bank 1.
    c.push_back(raw("Structured BASIC", "-cartsb",
                    with_checker(marked(roml_banks(2)), 0,
                                 {load(0xde02, L(1), BASIC, KERNAL),
                                  store(0x9800, RAM, L(1), BASIC, KERNAL),
                                  store(0xde07, 0, RAM, BASIC, KERNAL),
                                  load(0xde01, L(0), BASIC, KERNAL),
                                  store(0xdefe, 0, L(1), BASIC, KERNAL)})));
    c.push_back(crt("HES Turtle Graphics II", 76,
                    with_checker(marked(roml_banks(2)), 0,
                                 {load(0xde00, L(1), BASIC, KERNAL),
                                  store(0xde55, 0, L(1), BASIC, KERNAL)}),
                    0x2000));
    return c;
}

TEST(BankCartsRun, RegisterStepsMapTheirBanks)
{
    for (const Case &c : cases()) {
        auto r = run(c.args);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

// The trace line carries the address the handler sees (its low byte).
TEST(BankCartsRun, HyperBasicTracesItsStores)
{
    // No step here stores the RAM marker, so $9800 is left out of the comparison in the two steps
    // that unmap the cartridge.
    Bytes image = with_checker(marked(roml_banks(8)), 3,
                               {store(0xde00, 0x2d, L(2), BASIC, KERNAL),
                                store(0xde00, 0x00, X, BASIC, KERNAL),
                                store(0xde00, 0xe2, X, BASIC, KERNAL)});
    auto r = run({"-cartcrt", put(as_crt(79, image, 0x2000), "h.crt")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("hyperbasic_io1_store 0000 2d (disabled:0 rom1CE:1 rom2CE:0 bank:2)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("hyperbasic_io1_store 0000 e2 (disabled:1 rom1CE:0 rom2CE:1 bank:6)\n"),
              std::string::npos)
        << r.out;
    // The traces show 0x2d and 0xe2 selecting one ROM each, which leaves the store of 0x00 to
    // raise this warning.
    EXPECT_NE((r.out + r.err).find("Hyper-BASIC: WARNING! both ROMs are selected!"),
              std::string::npos)
        << r.out << r.err;
}

// Packets outside a reader's rule end the start-up with status 255.
TEST(BankCartsRun, PacketsOutsideTheRuleEndStartUp)
{
    Bytes three = as_crt(64, marked(units_16k(3)), 0x4000);
    Bytes stb3 = as_crt(22, marked(roml_banks(3)), 0x2000);
    Bytes hyper7 = as_crt(79, marked(roml_banks(7)), 0x2000);
    // The rules differ by type: type 64 takes two or four 16 KiB packets, type 22 has no bank 2,
    // and type 79 needs all eight packets.
    for (const Bytes &b : {three, stb3, hyper7}) {
        std::string path = put(b, "bad.crt");
        auto r = run({"-cartcrt", path});
        EXPECT_EQ(r.status, 255) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find("CART: could not attach '" + path + "'."),
                  std::string::npos)
            << r.out << r.err;
    }
}

okra_test::RunResult run_monitor(const std::string &commands, const std::vector<std::string> &extra)
{
    return debugcart_run::run_commands("bankmon", debugcart_run::args("20000000"), commands, extra);
}

// A snapshot taken at the checkpoint in the middle of the steps gives the
// same verdict in a fresh program that has no cartridge attached; the
// monitor's "io" listing at the checkpoint shows the register's dump.
TEST(BankCartsRun, SnapshotsMidProgramRoundTrip)
{
    struct Dump {
        const char *io;
        const char *line;
    };
    // The expected lines depend on where with_checker puts the checkpoint, at half the number of
    // steps. Blackbox V8 with 4 banks has eight steps, so it stops after the fourth, $DF05, in
    // bank 2 and 8k. Adding or moving steps in cases() can change the line needed here.
    const std::map<std::string, Dump> dumps = {
        {"Blackbox V8, 4 banks", {"df00", "Bank: 2 of 4, mode: 8k game"}},
        {"Blackbox V8, 2 banks", {"df00", "Bank: 1 of 2, mode: 16k game"}},
        {"Blackbox V9", {"de00", "IO  at $DE00-$DEFF: enabled"}},
        {"Comal 80 with the extra EPROM", {"de00", "Extra eprom is installed: yes"}},
        {"Comal 80, 64 KiB", {"de00", "Register value: $05"}},
        {"Comal 80, grey", {"de00", "Cartridge variant: grey"}},
        {"Easy Calc Result", {"de00", "Bank: 1"}},
        {"Hyper-BASIC", {"de00", "Register: ff"}},
        {"Kingsoft", {"de00", "mode: ultimax"}},
        {"Prophet64", {"df00", "Bank: 31"}},
        {"ROSS, 32 KiB", {"de00", "Size: 32KiB, bank: 1"}},
        {"ROSS, 16 KiB", {"df00", "Size: 16KiB, bank: 0"}},
        {"Structured BASIC", {"de00", "$8000-$9FFF ROM: enabled"}},
        {"HES Turtle Graphics II", {"de00", "bank: 1"}},
    };
    std::string snap = okra_test::make_temp_dir("banksnap") + "/s.vsf";
    for (const Case &c : cases()) {
        // at() throws for an unknown name, so a case added to cases() needs a row in this table.
        const Dump &d = dumps.at(c.what);
        // All cases share one path. Removing the file first makes the check below prove that this
        // run wrote it.
        std::filesystem::remove(snap);
        // Breaks at the checkpoint, lists the I/O page, saves the snapshot and quits, so the steps
        // after the checkpoint have not run yet.
        auto r = run_monitor(std::string("bk 0803\ng\nio ") + d.io + "\ndump \"" + snap + "\"\nq\n",
                             c.args);
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(d.line), std::string::npos) << c.what << "\n" << r.out;
        // No cartridge option is passed, so the image and registers have to come from the
        // snapshot. The checker then runs its remaining steps and reports the status.
        r = run_monitor("undump \"" + snap + "\"\ng\n", {});
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

}  // namespace
