// The bank-switching utility cartridges in-process: the .crt and raw image
// rules, the register dumps, the Comal 80 revision from the subtype, and the
// snapshot modules (round trips, older layouts, newer and cut ones refused).
#include <gtest/gtest.h>

#include <functional>

#include "bankcart_images.h"
#include "c64/bus/c64io.h"
#include "cart/utility/bankcarts.h"
#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using namespace bankcart_test;
using crt_test::Crt;

std::string put(const Bytes &b)
{
    return cart_fixture::put("bank", b);
}

using cart_fixture::mode;

// Unlike as_crt this keeps the bank, size and load address given for every packet, so a test can
// build files that break a reader's rules.
Bytes packets(uint16_t type, std::vector<crt_test::Chip> chips, uint8_t subtype = 0)
{
    Crt c;
    c.type = type;
    c.subtype = subtype;
    c.chips = std::move(chips);
    return crt_test::build(c);
}

// The fill is the ROML marker of the bank, whatever the load address.
crt_test::Chip chip(uint16_t bank, size_t size, uint16_t load = 0x8000)
{
    return {.bank = bank, .load = load, .data = Bytes(size, (uint8_t)(0x20 + bank))};
}

class BankCart : public cart_fixture::Cart {};

TEST_F(BankCart, ImageRules)
{
    // Three valid 16 KiB packets with banks 0 to 2. The longer lists grow from this one.
    std::vector<crt_test::Chip> three;
    for (uint16_t b = 0; b < 3; b++) {
        three.push_back(chip(b, 0x4000));
    }
    std::vector<crt_test::Chip> five = three;
    five.push_back(chip(3, 0x4000));
    // The copy has to be taken here, while the list holds four packets and before the fifth is
    // added.
    std::vector<crt_test::Chip> four = five;
    five.push_back(chip(4, 0x4000));
    std::vector<crt_test::Chip> hyper;
    for (uint16_t b = 0; b < 8; b++) {
        // Even banks load at $8000 and odd ones at $A000.
        hyper.push_back(chip(b, 0x2000, b & 1 ? 0xa000 : 0x8000));
    }
    std::vector<crt_test::Chip> p64;
    for (uint16_t b = 0; b < 32; b++) {
        p64.push_back(chip(b, 0x2000, 0xe000));
    }
    // Bank 40 is out of range, yet the file is expected to attach because 32 packets are already
    // read by then. The row with bank 32 as its first packet shows that a bad bank is refused
    // earlier on.
    std::vector<crt_test::Chip> p64_more = p64;
    p64_more.push_back(chip(40, 0x2000));  // after the 32nd: not read
    struct Case {
        const char *what;
        // Any other value attaches the file as a raw image of that cartridge type, so the size
        // alone is tested there.
        int type;  // 0: a .crt
        Bytes file;
        int result;
    };
    // The raw sizes with a load address are the image plus two bytes: 0x4002 is refused for types
    // 22 and 76, while 0x10002 is accepted for type 79. For type 71 a third packet is refused with
    // bank 2 but does not stop the attach with bank 3.
    const Case cases[] = {
        {"Blackbox V8, two packets and an 8 KiB one", 0,
         packets(64, {chip(0, 0x4000), chip(1, 0x4000), chip(2, 0x2000)}), 0},
        {"Blackbox V8, three packets", 0, packets(64, three), -1},
        {"Blackbox V8, four packets", 0, packets(64, four), 0},
        {"Blackbox V8, five packets", 0, packets(64, five), -1},
        {"Blackbox V8, one packet", 0, packets(64, {chip(0, 0x4000)}), -1},
        {"Blackbox V8, 48 KiB raw", 64, Bytes(0xc000, 1), -1},
        {"Blackbox V8, 64 KiB raw", 64, Bytes(0x10000, 1), 0},
        {"Blackbox V9, a third valid packet", 0, packets(71, three), -1},
        {"Blackbox V9, a third of bank 3", 0,
         packets(71, {chip(0, 0x4000), chip(1, 0x4000), chip(3, 0x4000)}), 0},
        {"Comal 80, bank 8", 0, packets(21, {chip(0, 0x4000), chip(8, 0x4000)}), -1},
        {"Comal 80, at $A000", 0, packets(21, {chip(0, 0x4000, 0xa000)}), -1},
        {"Comal 80, 96 KiB raw", 21, Bytes(0x18000, 1), -1},
        {"Easy Calc Result", 0,
         packets(59, {chip(0, 0x2000), chip(1, 0x2000, 0xa000), chip(0, 0x2000, 0xa000)}), 0},
        {"Easy Calc Result, $A000 bank 2", 0,
         packets(59, {chip(0, 0x2000), chip(2, 0x2000, 0xa000), chip(0, 0x2000, 0xa000)}), -1},
        {"Easy Calc Result, two packets", 0,
         packets(59, {chip(0, 0x2000), chip(1, 0x2000, 0xa000)}), -1},
        {"Hyper-BASIC, $8000 and $A000", 0, packets(79, hyper), 0},
        {"Hyper-BASIC, seven packets", 0,
         packets(79, std::vector<crt_test::Chip>(hyper.begin(), hyper.end() - 1)), -1},
        {"Kingsoft, bank 4", 0, packets(54, {chip(0, 0x2000), chip(4, 0x2000)}), -1},
        {"Kingsoft, 16 KiB packet", 0, packets(54, {chip(0, 0x4000)}), -1},
        {"Prophet64, any load address", 0, packets(43, p64), 0},
        {"Prophet64, a 33rd packet", 0, packets(43, p64_more), 0},
        {"Prophet64, bank 32", 0, packets(43, {chip(32, 0x2000)}), -1},
        {"ROSS, bank 2", 0, packets(23, {chip(2, 0x4000)}), -1},
        {"Structured BASIC, bank 2", 0, packets(22, {chip(0, 0x2000), chip(2, 0x2000)}), -1},
        {"Structured BASIC, raw with a load address", 22, Bytes(0x4002, 1), -1},
        {"HES Turtle Graphics II, raw with a load address", 76, Bytes(0x4002, 1), -1},
        {"HES Turtle Graphics II, raw", 76, Bytes(0x4000, 1), 0},
        {"Hyper-BASIC, raw with a load address", 79, Bytes(0x10002, 1), 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(cartridge_attach_image(c.type, put(c.file).c_str()), c.result) << c.what;
        // Runs after refused files too, so that no case starts with a cartridge left by the one
        // before.
        cartridge_detach_image(-1);
    }
}

// The register steps beside the end-to-end run: what the monitor's "io"
// command prints after each.
TEST_F(BankCart, RegisterDumps)
{
    // Hides the Step of bankcart_images.h inside this test. `value` has no effect when `read` is
    // set.
    struct Step {
        bool read;
        uint16_t addr;
        uint8_t value;
        const char *dump;
    };
    struct Case {
        const char *what;
        int type;
        Bytes file;
        int (*dump)(void);
        // Applied in order to one attached cartridge, so each expected dump also depends on the
        // steps before it.
        std::vector<Step> steps;
    };
    // The texts are compared whole, line ends included. Worked examples: $DF07 has mode bits 3
    // (off) and inverted bank bits 1, so bank 3 - 1 = 2; Comal 80 keeps the bits 0x47 of a stored
    // 0xff, which is bank 7 with bit 6 set. The last Blackbox V9 step repeats the dump before it,
    // since $DE41 has switched the register off.
    const Case cases[] = {
        {"Blackbox V8", 64, marked(units_16k(4)), blackbox8_dump,
         {{false, 0xdf00, 0, "Bank: 3 of 4, mode: 16k game\n"},
          {false, 0xdf0c, 0, "Bank: 0 of 4, mode: 16k game\n"},
          {false, 0xdf07, 0, "Bank: 2 of 4, mode: Off\n"}}},
        {"Blackbox V9", 71, marked(units_16k(2)), blackbox9_dump,
         {{true, 0xde40, 0,
           "current mode: Ultimax\nIO  at $DE00-$DEFF: enabled\nROM at $8000-$BFFF: enabled\n"
           "ROM bank: 0\n"},
          {true, 0xde41, 0,
           "current mode: Off\nIO  at $DE00-$DEFF: disabled\nROM at $8000-$BFFF: disabled\n"
           "ROM bank: 0\n"},
          {false, 0xde00, 0,
           "current mode: Off\nIO  at $DE00-$DEFF: disabled\nROM at $8000-$BFFF: disabled\n"
           "ROM bank: 0\n"}}},
        {"Comal 80", 21, marked(units_16k(8)), comal80_dump,
         {{false, 0xde00, 0xff,
           "Cartridge variant: blackExtra eprom is installed: yes\nRegister value: $47\n"
           " bank: 7/8\n"}}},
        {"Easy Calc Result", 59, marked({L(0), H(0), H(1)}), easycalc_dump,
         {{false, 0xde03, 0, "Bank: 1"}}},
        {"Hyper-BASIC", 79, marked(roml_banks(8)), hyperbasic_dump,
         {{false, 0xde00, 0xe2,
           "Register: e2\nCartridge is disabled\n"
           "ROM1: deselected ROM2: selected (Bank: 6 of 8)\n"}}},
        {"Kingsoft", 54, marked({L(0), H(0), H(1)}), kingsoft_dump,
         {{false, 0xde00, 0, "mode: ultimax\n"}, {true, 0xde00, 0, "mode: 16k\n"}}},
        {"Prophet64", 43, marked(roml_banks(32)), prophet64_dump,
         {{false, 0xdf00, 0x3f, "Bank: 31\n"}}},
        {"ROSS", 23, marked(units_16k(2)), ross_dump,
         {{true, 0xde00, 0, "Size: 32KiB, bank: 1\n"}}},
        {"Structured BASIC", 22, marked(roml_banks(2)), stb_dump,
         {{true, 0xde02, 0, "$8000-$9FFF ROM: enabled\nbank: 1\n"},
          {false, 0xde07, 0, "$8000-$9FFF ROM: disabled\n"}}},
        {"HES Turtle Graphics II", 76, marked(roml_banks(2)), turtle2_dump,
         {{true, 0xde00, 0, "bank: 1\n"}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(c.type, put(c.file).c_str()), 0) << c.what;
        // Attaching alone does not apply the start configuration. For several types the map
        // differs before and after this call, as SetUpAndResetConfigurations shows.
        cartridge_init_config();
        for (const Step &s : c.steps) {
            if (s.read) {
                // The returned byte is not needed: the access itself switches the bank.
                c64io_read(s.addr);
            } else {
                c64io_store(s.addr, s.value);
            }
            EXPECT_EQ(okra_test::captured_stdout(c.dump), s.dump) << c.what << " " << std::hex << s.addr;
        }
    }
}

// After a reset the register reads back as the map the reset set up, not
// as the last value stored.
TEST_F(BankCart, ResetClearsTheRegisterTheDumpShows)
{
    struct Case {
        const char *what;
        int type;
        Bytes file;
        uint16_t addr;
        uint8_t value;
        int (*dump)(void);
        const char *after_reset;
    };
    // Both steps unmap the cartridge, so a register that survived the reset would show up in the
    // dump. $DF07 stands for "Off", and 0x3f for bank 31 with the ROM disabled.
    const Case cases[] = {
        {"Blackbox V8", 64, marked(units_16k(2)), 0xdf07, 0, blackbox8_dump,
         "Bank: 1 of 2, mode: 16k game\n"},
        {"Prophet64", 43, marked(roml_banks(32)), 0xdf00, 0x3f, prophet64_dump, "Bank: 0\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(c.type, put(c.file).c_str()), 0) << c.what;
        c64io_store(c.addr, c.value);
        // Same order as a machine reset: the module's own reset first, then its configuration.
        cartridge_reset();
        cartridge_init_config();
        EXPECT_EQ(okra_test::captured_stdout(c.dump), c.after_reset) << c.what;
    }
    // Relies on Prophet64 being the last row, as it is still attached after the loop.
    EXPECT_EQ(c64io_peek(0xdf00), 0) << "Prophet64's register";
}

// The configuration after set-up, after a step that leaves it, and after a
// machine reset (the module's reset, then its configuration). None of them
// answers the freeze button.
TEST_F(BankCart, SetUpAndResetConfigurations)
{
    struct Case {
        const char *what;
        int type;
        Bytes file;
        // Values of mode() as the rows use them: 0 is 8k, 1 is 16k, 2 is off and 3 is Ultimax.
        int setup_mode;
        uint8_t setup_at8000;
        bool read;
        uint16_t addr;
        uint8_t value;
        int reset_mode;
        uint8_t reset_at8000;
    };
    // Comal 80 and ROSS are set up in 8k but come out of a reset in 16k, so the two modes are
    // listed separately. The byte at $8000 identifies the bank: Blackbox V8 and V9 start in bank 1
    // and Hyper-BASIC in bank 3.
    const Case cases[] = {
        {"Blackbox V8", 64, marked(units_16k(2)), 1, L(1), false, 0xdf03, 0, 1, L(1)},
        {"Blackbox V9", 71, marked(units_16k(2)), 3, L(1), true, 0xde41, 0, 3, L(1)},
        {"Comal 80", 21, marked(units_16k(4)), 0, L(0), false, 0xde00, 0x43, 1, L(0)},
        {"Easy Calc Result", 59, marked({L(0), H(0), H(1)}), 1, L(0), false, 0xde01, 0, 1, L(0)},
        {"Hyper-BASIC", 79, marked(roml_banks(8)), 0, L(3), false, 0xde00, 0xff, 0, L(3)},
        {"Kingsoft", 54, marked({L(0), H(0), H(1)}), 1, L(0), false, 0xde00, 0, 1, L(0)},
        {"Prophet64", 43, marked(roml_banks(32)), 0, L(0), false, 0xdf00, 0x25, 0, L(0)},
        {"ROSS", 23, marked(units_16k(2)), 0, L(0), true, 0xdf00, 0, 1, L(0)},
        {"Structured BASIC", 22, marked(roml_banks(2)), 0, L(0), true, 0xde03, 0, 0, L(0)},
        {"HES Turtle Graphics II", 76, marked(roml_banks(2)), 0, L(0), true, 0xde00, 0, 0, L(0)},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(c.type, put(c.file).c_str()), 0) << c.what;
        EXPECT_EQ(mode(), c.setup_mode) << c.what;
        EXPECT_EQ(cart_roml_read(0x8000), c.setup_at8000) << c.what;
        EXPECT_FALSE(cart_freeze_allowed()) << c.what;
        // This step moves the cartridge away from its start map, so that the checks after the
        // reset do not pass merely because nothing changed.
        if (c.read) {
            c64io_read(c.addr);
        } else {
            c64io_store(c.addr, c.value);
        }
        cartridge_reset();
        cartridge_init_config();
        EXPECT_EQ(mode(), c.reset_mode) << c.what;
        EXPECT_EQ(cart_roml_read(0x8000), c.reset_at8000) << c.what;
    }
    // Blackbox V9's register answers again after the reset.
    ASSERT_EQ(cartridge_attach_image(71, put(marked(units_16k(2))).c_str()), 0);
    // Unmaps the cartridge and switches its register off, so the store that follows is ignored and
    // the mode stays 2.
    c64io_read(0xde41);
    c64io_store(0xde00, 0);
    EXPECT_EQ(mode(), 2);
    // Switches the register on again. The same store to $DE00 now takes effect and gives 16k.
    cartridge_init_config();
    c64io_store(0xde00, 0);
    EXPECT_EQ(mode(), 1);
}

TEST_F(BankCart, ComalRevisionFromTheSubtype)
{
    // The resource may be registered already by the time this test runs, so it is added just once.
    // The resource system itself is started only if neither of two other known resources exists,
    // because then nothing has set it up.
    if (!resources_exists("Comal80Revision")) {
        if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
            resources_init("C64");
        }
        ASSERT_EQ(comal80_resources_init(), 0);
    }
    // Starts at -1 so that a call that leaves it alone cannot pass for a valid revision.
    int rev = -1;
    ASSERT_EQ(resources_get_int("Comal80Revision", &rev), 0);
    EXPECT_EQ(rev, 1);
    // Subtype 1 selects the grey revision, 0, for as long as the cartridge is attached.
    ASSERT_EQ(cartridge_attach_image(0, put(packets(21, {chip(0, 0x4000)}, 1)).c_str()), 0);
    resources_get_int("Comal80Revision", &rev);
    EXPECT_EQ(rev, 0);
    c64io_store(0xde00, 0x20);  // grey: Ultimax, bank 0
    EXPECT_TRUE(export_lines.game);
    EXPECT_FALSE(export_lines.exrom);
    // Detaching has to give back the revision that was set before, 1, or the header of one image
    // would affect the next.
    cartridge_detach_image(-1);
    resources_get_int("Comal80Revision", &rev);
    EXPECT_EQ(rev, 1);
    // Subtype 2 leaves the revision at 1, in contrast to subtype 1 above.
    ASSERT_EQ(cartridge_attach_image(0, put(packets(21, {chip(0, 0x4000)}, 2)).c_str()), 0);
    resources_get_int("Comal80Revision", &rev);
    EXPECT_EQ(rev, 1);
}

}  // namespace

namespace {

// Gives every test its own snapshot path. write and write_module both create the file there and
// read loads it, so a later write replaces what an earlier one left.
class BankCartSnapshot : public BankCart {
protected:
    void SetUp() override
    {
        // The base class prepares the cartridge state first.
        BankCart::SetUp();
        path = okra_test::make_temp_dir("banksnap") + "/s.vsf";
    }
    int write(void)
    {
        return okra_test::write_snapshot(path, cartridge_snapshot_write_modules);
    }
    // A snapshot of one module: `bytes`, then `fill` bytes of 0x77.
    void write_module(const char *name, uint8_t major, uint8_t minor, const Bytes &bytes,
                      uint32_t fill)
    {
        Bytes all = bytes;
        // 0x77 differs from the ROM markers and from the 0x55 that the tests put into the banks,
        // so it can only have come from the module.
        all.resize(bytes.size() + fill, 0x77);
        // A fatal assertion ends just this helper, not the test that called it.
        ASSERT_EQ(cart_fixture::write_module(path, name, major, minor, all), 0);
    }
    // By default this goes through the reader for all cartridge modules, which has to find the
    // right cartridge itself. Passing the snapshot_read hook of one cartridge tests that reader
    // alone.
    int read(int (*reader)(snapshot_t *) = cartridge_snapshot_read_modules)
    {
        return okra_test::read_snapshot(path, reader);
    }
    std::string path;
};

// Each cartridge after a register step: the machine's snapshot brings back
// its id, its banks and its registers (Structured BASIC and HES Turtle
// Graphics II through the one module name).
TEST_F(BankCartSnapshot, RoundTrips)
{
    struct Case {
        const char *what;
        int type;
        Bytes file;
        uint16_t addr;
        uint8_t value;
        bool read;
        int (*dump)(void);
        // Number of ROML banks times 0x2000, less one: 32 banks of Prophet64 end at 0x3ffff, the
        // single ROML bank of Kingsoft at 0x1fff.
        uint32_t last;  // offset of the last ROML byte the module holds
    };
    const Case cases[] = {
        {"Blackbox V8", 64, marked(units_16k(4)), 0xdf0d, 0, false, blackbox8_dump, 0x7fff},
        {"Blackbox V9", 71, marked(units_16k(2)), 0xde80, 0, true, blackbox9_dump, 0x3fff},
        {"Comal 80", 21, marked(units_16k(8)), 0xde00, 0x46, false, comal80_dump, 0xffff},
        {"Easy Calc Result", 59, marked({L(0), H(0), H(1)}), 0xde01, 0, false, easycalc_dump,
         0x1fff},
        {"Hyper-BASIC", 79, marked(roml_banks(8)), 0xde00, 0x1e, false, hyperbasic_dump, 0xffff},
        {"Kingsoft", 54, marked({L(0), H(0), H(1)}), 0xde00, 0, false, kingsoft_dump, 0x1fff},
        {"Prophet64", 43, marked(roml_banks(32)), 0xdf00, 0x2a, false, prophet64_dump, 0x3ffff},
        {"ROSS", 23, marked(units_16k(2)), 0xde00, 0, true, ross_dump, 0x3fff},
        {"Structured BASIC", 22, marked(roml_banks(2)), 0xde07, 0, false, stb_dump, 0x3fff},
        {"HES Turtle Graphics II", 76, marked(roml_banks(2)), 0xde01, 0, true, turtle2_dump,
         0x3fff},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(c.type, put(c.file).c_str()), 0) << c.what;
        cartridge_init_config();
        if (c.read) {
            c64io_read(c.addr);
        } else {
            c64io_store(c.addr, c.value);
        }
        // The state to compare with is taken before the detach and the overwriting below.
        std::string dump = okra_test::captured_stdout(c.dump);
        int roml = cart_roml_bank;
        int romh = cart_romh_bank;
        uint8_t last = cart_roml_banks[c.last];
        ASSERT_EQ(write(), 0) << c.what;
        cartridge_detach_image(-1);
        // Detaching leaves the ROM bytes in place, so they are overwritten to prove that the read
        // restores them. 0x40000 bytes are 32 banks of 8 KiB, enough for the largest image here.
        memset(cart_roml_banks, 0x55, 0x40000);
        memset(cart_romh_banks, 0x55, 0x40000);
        ASSERT_EQ(read(), 0) << c.what;
        // Separates Structured BASIC from HES Turtle Graphics II, which share a module name.
        EXPECT_EQ(cart_get_main_id(), c.type) << c.what;
        EXPECT_EQ(okra_test::captured_stdout(c.dump), dump) << c.what;
        EXPECT_EQ(cart_roml_bank, roml) << c.what;
        EXPECT_EQ(cart_romh_bank, romh) << c.what;
        EXPECT_EQ(cart_roml_banks[c.last], last) << c.what;
        cartridge_detach_image(-1);
    }
}

// Versions before the current one read with their defaults; the version
// after it, and a module cut short, are refused and leave the banks alone.
TEST_F(BankCartSnapshot, VersionsAndCutModules)
{
    struct Case {
        const char *what;
        const char *name;
        uint8_t major, minor;
        // The bytes at the start of the module, before the ROM images. `images` is the number of
        // image bytes that follow them.
        Bytes bytes;
        uint32_t images;
        int id;
        int (*dump)(void);
        const char *text;  // the dump after a good read
    };
    // Keep the rows of one module name together with the current version first: the loop below
    // depends on it. Older versions carry fewer bytes and get defaults. ROSS 0.1 {1, 1} reads as
    // bank 1 of 32KiB, while 0.0 {1} has the bank alone and reads as 16KiB. Blackbox V9 0.1 {2, 1}
    // is mode Off and bank 1, with the I/O range enabled by default.
    const Case cases[] = {
        {"Blackbox V8", "CARTBB8", 1, 1, {2, 0x0c}, 0x8000, 64,
         blackbox8_dump, "Bank: 0 of 2, mode: 16k game\n"},
        {"Blackbox V8, 1.0", "CARTBB8", 1, 0, {4, 0x00}, 0x10000,
         64, blackbox8_dump, "Bank: 3 of 4, mode: 16k game\n"},
        {"Blackbox V9", "CARTBLACKBOX9", 0, 2, {1, 0, 0}, 0x8000, 71,
         blackbox9_dump,
         "current mode: 16k game\nIO  at $DE00-$DEFF: disabled\nROM at $8000-$BFFF: enabled\n"
         "ROM bank: 0\n"},
        {"Blackbox V9, 0.1", "CARTBLACKBOX9", 0, 1, {2, 1}, 0x4000,
         71, blackbox9_dump,
         "current mode: Off\nIO  at $DE00-$DEFF: enabled\nROM at $8000-$BFFF: disabled\n"
         "ROM bank: 1\n"},
        {"Comal 80", "CARTCOMAL", 0, 2, {0x05, 0, 0}, 0x10000, 21,
         comal80_dump,
         "Cartridge variant: greyExtra eprom is installed: no\nRegister value: $05\n bank: 5/4\n"},
        {"Easy Calc Result", "CARTEASYCALC", 0, 0, {}, 0x6000, 59,
         nullptr, nullptr},
        {"Hyper-BASIC", "CARTHYPERBASIC", 0, 0, {0x2d}, 0x10000, 79,
         hyperbasic_dump,
         "Register: 2d\nCartridge is enabled\nROM1: selected ROM2: deselected (Bank: 2 of 8)\n"},
        {"Kingsoft", "CARTKINGSOFT", 0, 0, {1}, 0x6000, 54,
         kingsoft_dump, "mode: ultimax\n"},
        {"Prophet64", "CARTP64", 0, 1, {7, 0x27}, 0x40000, 43,
         prophet64_dump, "Bank: 7\n"},
        {"Prophet64, 0.0", "CARTP64", 0, 0, {}, 0x40000, 43,
         prophet64_dump, "Bank: 0\n"},
        {"ROSS", "CARTROSS", 0, 1, {1, 1}, 0x8000, 23, ross_dump,
         "Size: 32KiB, bank: 1\n"},
        {"ROSS, 0.0", "CARTROSS", 0, 0, {1}, 0x8000, 23, ross_dump,
         "Size: 16KiB, bank: 1\n"},
        {"Structured BASIC", "CARTSTB", 0, 1, {1, 1}, 0x4000, 22, stb_dump,
         "$8000-$9FFF ROM: enabled\nbank: 1\n"},
        {"Structured BASIC, 0.0", "CARTSTB", 0, 0, {}, 0x4000, 22,
         stb_dump, "$8000-$9FFF ROM: disabled\n"},
        {"HES Turtle Graphics II", "CARTSTB", 0, 1, {1}, 0x4000, 76,
         turtle2_dump, "bank: 1\n"},
    };
    for (const Case &c : cases) {
        // the first row of a name has its current version
        const Case *current = &c;
        // Steps back over rows with the same name and stops at the start of the array. The HES
        // Turtle Graphics II row goes back two rows, to Structured BASIC 0.1.
        while (current != cases && strcmp(current[-1].name, c.name) == 0) {
            current--;
        }
        for (int what = 0; what < 3; what++) {  // good, newer, cut short
            uint8_t major = what == 1 ? current->major : c.major;
            // Counts from the current version, not from the row's own: for the ROSS 0.0 row one
            // more would be 0.1, which is valid, whereas 0.2 has to be refused.
            uint8_t minor = what == 1 ? (uint8_t)(current->minor + 1) : c.minor;
            // A single byte less is enough for the cut module. The newer one has its full length,
            // so its version is the sole reason to refuse it.
            write_module(c.name, major, minor, c.bytes, c.images - (what == 2 ? 1 : 0));
            memset(cart_roml_banks, 0x55, 0x40000);
            memset(cart_romh_banks, 0x55, 0x40000);
            // Clears the error of the read before, which could otherwise satisfy the check for the
            // higher version further down.
            snapshot_set_error(SNAPSHOT_NO_ERROR);
            const cart_hooks_t *h = cart_hooks_of(c.id);
            // Calls the cartridge's own reader with nothing attached beforehand, so the reader has
            // to attach the cartridge itself.
            int rc = read(h->snapshot_read);
            if (what == 0) {
                ASSERT_EQ(rc, 0) << c.what;
                EXPECT_EQ(cart_roml_banks[0], 0x77) << c.what;
                if (c.dump != nullptr) {
                    EXPECT_EQ(okra_test::captured_stdout(c.dump), c.text) << c.what;
                }
                // Leaves no cartridge behind for the next pass, which expects its read to fail.
                h->detach();
                continue;
            }
            EXPECT_EQ(rc, -1) << c.what << " " << what;
            // A refused module must not have written part of its image: the first byte of both
            // areas still has the fill from before the read.
            EXPECT_EQ(cart_roml_banks[0], 0x55) << c.what << " " << what;
            EXPECT_EQ(cart_romh_banks[0], 0x55) << c.what << " " << what;
            if (what == 1) {
                EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION) << c.what;
            }
        }
    }
}

// Version 0.1 of Blackbox V9 held bank 0 only: bank 1 keeps what it held;
// 0.2 brings both back.
TEST_F(BankCartSnapshot, BlackboxV9BothBanks)
{
    ASSERT_EQ(cartridge_attach_image(71, put(marked(units_16k(2))).c_str()), 0);
    ASSERT_EQ(write(), 0);
    cartridge_detach_image(-1);
    // 0x4000 bytes cover banks 0 and 1 of each area.
    memset(cart_roml_banks, 0x55, 0x4000);
    memset(cart_romh_banks, 0x55, 0x4000);
    ASSERT_EQ(read(), 0);
    // Offset 0x2000 is the first byte of bank 1.
    EXPECT_EQ(cart_roml_banks[0x2000], L(1));
    EXPECT_EQ(cart_romh_banks[0x2000], H(1));
    cartridge_detach_image(-1);
    // 0x4000 image bytes are one 8 KiB ROML bank and one ROMH bank, both for bank 0.
    write_module("CARTBLACKBOX9", 0, 1, {3, 1}, 0x4000);
    ASSERT_EQ(read(cart_hooks_of(71)->snapshot_read), 0);
    // The last byte of bank 0 comes from the module, and the next one still holds the marker that
    // the 0.2 read above restored. There is deliberately no overwriting in between.
    EXPECT_EQ(cart_roml_banks[0x1fff], 0x77);
    EXPECT_EQ(cart_roml_banks[0x2000], L(1));
    cart_hooks_of(71)->detach();
}

}  // namespace
