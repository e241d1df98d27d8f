// The bank-switching game cartridges in-process: each register write and the
// bank and lines it leaves.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::build;
using crt_test::Bytes;
using crt_test::Crt;

std::string put(const Bytes &b)
{
    return cart_fixture::put("game", b);
}

// A .crt of `count` packets of `size` bytes, packet n filled with 0x40 + n and
// stored with the bank field `field(n)`.
Bytes banks(uint16_t type, int count, uint16_t size, uint16_t (*field)(int))
{
    Crt crt;
    crt.type = type;
    for (int n = 0; n < count; n++) {
        // The marker names the bank: a ROML read of 0x40 + n means that bank n is mapped. The
        // largest count here is 33, so the markers end at 0x60 and never come near 0.
        crt.chips.push_back({.bank = field(n), .data = bank((uint8_t)(0x40 + n), size)});
    }
    return build(crt);
}

uint16_t same(int n)
{
    return (uint16_t)n;
}

// Fun Play's bank fields: bank bit 3 in field bit 0, bank bits 0-2 in 3-5.
uint16_t funplay_field(int n)
{
    // Bank 1 gives 0 | (1 << 3) = 0x08, bank 8 gives 1 | 0 = 0x01 and bank 15 gives 1 | (7 << 3) =
    // 0x39.
    return (uint16_t)(((n & 8) >> 3) | ((n & 7) << 3));
}

using cart_fixture::mode;

class GameCart : public cart_fixture::Cart {};

TEST_F(GameCart, RegisterWrites)
{
    // One store and what must hold right after it. The steps of a case run on the same attached
    // cartridge, so a step can depend on those before it.
    struct Step {
        uint16_t addr;
        uint8_t value;
        uint8_t at8000;  // 0: the cart is off, not looked at
        int mode;
    };
    struct Case {
        const char *what;
        Bytes file;
        // Mode expected straight after the attach, before cartridge_init_config(); a negative
        // value skips the check.
        int start_mode;
        std::vector<Step> steps;
    };
    // Mode 0 goes with the 8 KiB banks, mode 1 with the 16 KiB banks and mode 2 with a cartridge
    // that is off. On Magic Desk bit 7 of 0x85 switches off, and the next store of 3 switches on
    // again. The C64 Games System takes the bank from the address: 0xff stored at $DE05 gives bank
    // 5. On Super Games 0x08 selects bank 0 and latches, so the 0x07 after it changes nothing.
    const Case cases[] = {
        {"Magic Desk 32K", banks(19, 4, 0x2000, same), 0,
         {{0xde00, 2, 0x42, 0}, {0xde00, 0x85, 0, 2}, {0xde00, 3, 0x43, 0}}},
        {"Drean", banks(74, 4, 0x2000, same), 0,
         {{0xdf00, 1, 0x41, 0}, {0xdf00, 0x21, 0, 2}, {0xdf00, 2, 0x42, 0}}},
        {"C64 Games System", banks(15, 8, 0x2000, same), 0,
         {{0xde05, 0xff, 0x45, 0}, {0xde02, 0, 0x42, 0}}},
        {"Fun Play", banks(7, 16, 0x2000, funplay_field), 0,
         // bank field 8 holds bank 1, field 1 bank 8; the register codes alike
         {{0xde00, 0x08, 0x41, 0}, {0xde00, 0x01, 0x48, 0}, {0xde00, 0x86, 0, 2},
          {0xde00, 0x00, 0x40, 0}}},
        {"Super Games", banks(8, 4, 0x4000, same), 1,
         {{0xdf00, 2, 0x42, 1}, {0xdf00, 0x08, 0x40, 1}, {0xdf00, 0x07, 0x40, 1}}},
        {"Magic Desk 16K", banks(85, 4, 0x4000, same), -1,
         {{0xde00, 3, 0x43, 1}, {0xde00, 0x81, 0, 2}, {0xde00, 2, 0x42, 1}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(0, put(c.file).c_str()), 0) << c.what;
        if (c.start_mode >= 0) {
            EXPECT_EQ(mode(), c.start_mode) << c.what;
        }
        cartridge_init_config();  // the reset state
        for (const Step &s : c.steps) {
            c64io_store(s.addr, s.value);
            EXPECT_EQ(mode(), s.mode) << c.what << " " << std::hex << (int)s.value;
            if (s.at8000 != 0) {
                EXPECT_EQ(cart_roml_read(0x8000), s.at8000) << c.what << " " << (int)s.value;
            }
        }
    }
}

TEST_F(GameCart, DetachingAnotherSlotLeavesTheMainCartridgeMapped)
{
    ASSERT_EQ(cartridge_attach_image(0, put(banks(19, 4, 0x2000, same)).c_str()), 0);
    cartridge_init_config();
    ASSERT_EQ(mode(), 0);
    cartridge_detach_image(-102);  // GEO-RAM, an enable-only cartridge
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(cart_roml_read(0x8000), 0x40);
    // This detach does unmap the cartridge: mode 2 here shows that the mode 0 above came from a
    // cartridge still in place.
    cartridge_detach_image(0);
    EXPECT_EQ(mode(), 2);
}

TEST_F(GameCart, ReadsSwitchBanks)
{
    ASSERT_EQ(cartridge_attach_image(0, put(banks(17, 16, 0x2000, same)).c_str()), 0);
    // The value read is dropped because the access itself switches. The bank comes from the
    // address, so $DE07 gives bank 7 and marker 0x47.
    c64io_read(0xde07);
    EXPECT_EQ(cart_roml_read(0x8000), 0x47);
    c64io_read(0xde10);  // beyond the sixteen banks: no switch
    EXPECT_EQ(cart_roml_read(0x8000), 0x47);
    ASSERT_EQ(cartridge_attach_image(0, put(banks(15, 8, 0x2000, same)).c_str()), 0);
    c64io_read(0xde05);
    EXPECT_EQ(cart_roml_read(0x8000), 0x45);
}

TEST_F(GameCart, FunPlayPacketOrderAndSuperGamesHalves)
{
    Crt two;
    two.type = 7;
    two.chips.push_back({.bank = 0x08, .data = bank(0x11)});
    two.chips.push_back({.bank = 0x01, .data = bank(0x88)});
    ASSERT_EQ(cartridge_attach_image(0, put(build(two)).c_str()), 0);
    cartridge_init_config();
    c64io_store(0xde00, 0x08);  // bank 1: the packet with field 8
    EXPECT_EQ(cart_roml_read(0x8000), 0x11);
    c64io_store(0xde00, 0x01);  // bank 8: the packet with field 1
    EXPECT_EQ(cart_roml_read(0x8000), 0x88);
    ASSERT_EQ(cartridge_attach_image(0, put(banks(8, 4, 0x4000, same)).c_str()), 0);
    c64io_store(0xdf00, 3);
    // A packet of this board is 16 KiB with a single marker, so bank 3 must show 0x43 in both ROML
    // and ROMH.
    EXPECT_EQ(cart_roml_read(0x8000), 0x43);
    EXPECT_EQ(cart_romh_read(0xa000), 0x43);
    cartridge_init_config();  // a reset ends the latch
    // 0x0c is 0x08, the latch seen in RegisterWrites, plus 0x04, which turns the cartridge off.
    // Without the latch the 0x01 that follows would map bank 1.
    c64io_store(0xdf00, 0x0c);
    EXPECT_EQ(mode(), 2);
    c64io_store(0xdf00, 0x01);
    EXPECT_EQ(mode(), 2);  // latched off
}

TEST_F(GameCart, RefusedPackets)
{
    // The images are refused for a 4 KiB packet, for bank 4 on a board with banks 0 to 3, for bank
    // 16 on one with banks 0 to 15, and for having no packet.
    Crt md4k;
    md4k.type = 19;
    md4k.chips.push_back({.data = bank(1, 0x1000)});
    Crt sg;
    sg.type = 8;
    sg.chips.push_back({.bank = 4, .data = bank(1, 0x4000)});
    Crt din;
    din.type = 17;
    din.chips.push_back({.bank = 16, .data = bank(1)});
    Crt empty;
    empty.type = 74;
    for (const Crt &c : {md4k, sg, din, empty}) {
        EXPECT_EQ(cartridge_attach_image(0, put(build(c)).c_str()), -1) << c.type;
        EXPECT_EQ(cart_get_main_id(), -1);
    }
    // Raw images need the type given, here 19. 12 KiB is refused, while 32 KiB, four banks of 8
    // KiB, is taken.
    EXPECT_EQ(cartridge_attach_image(19, put(bank(1, 0x3000)).c_str()), -1);
    ASSERT_EQ(cartridge_attach_image(19, put(Bytes(0x8000, 7)).c_str()), 0);
    EXPECT_EQ(cart_get_main_id(), 19);
}

}  // namespace

#include "cart/game/drean.h"
#include "cart/game/epromboards.h"
#include "cart/game/magicdesk.h"
#include "cart/game/ocean.h"

namespace {

// The register dumps the monitor's "io" command prints.
TEST_F(GameCart, RegisterDumps)
{
    struct Case {
        const char *what;
        Bytes file;
        uint16_t addr;
        uint8_t value;
        int (*dump)(void);
        const char *text;
    };
    // The texts show how much of the stored value a board keeps. Magic Desk with 4 banks keeps bit
    // 7 of 0x85 and 0x85 & 3 = 1, hence 81 and bank 1. Ocean with 16 banks turns 0x13 into 0x13 &
    // 0x0f = 3.
    const Case cases[] = {
        {"Ocean", banks(5, 16, 0x2000, same), 0xde00, 0x13, ocean_dump, "Bank: 3\n"},
        {"Magic Desk", banks(19, 4, 0x2000, same), 0xde00, 0x85, magicdesk_dump,
         "Reg: 81 (Bank: 1 of 4, disabled)\n"},
        {"Drean", banks(74, 4, 0x2000, same), 0xdf00, 0x21, drean_dump,
         "Reg: 21 (Bank: 1 of 4, disabled)\n"},
        {"Dela EP256", banks(26, 33, 0x2000, same), 0xde00, 0x80, delaep256_dump,
         "Currently selected EPROM bank: 25, cart status: Disabled\n"},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(0, put(c.file).c_str()), 0) << c.what;
        c64io_store(c.addr, c.value);
        // The capture starts after the attach and the store, so what these print cannot get into
        // the exact comparison.
        testing::internal::CaptureStdout();
        c.dump();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.what;
    }
}

}  // namespace

namespace {

TEST_F(GameCart, SilverrockAddressRule)
{
    ASSERT_EQ(cartridge_attach_image(0, put(banks(55, 16, 0x2000, same)).c_str()), 0);
    struct Step {
        uint16_t addr;
        uint8_t value;
        uint8_t at8000;
    };
    // The value 0x10 gives bank 2 at $DE00 but bank 0 at $DE03 and $DE10, so the address has a
    // part in the choice. The order matters: another bank is mapped before each return to bank 0,
    // which makes the change visible.
    const Step steps[] = {{0xde00, 0x10, 0x42}, {0xde02, 0x10, 0x42}, {0xde03, 0x10, 0x40},
                          {0xde00, 0x80, 0x41}, {0xde10, 0x10, 0x40}};
    for (const Step &s : steps) {
        c64io_store(s.addr, s.value);
        EXPECT_EQ(cart_roml_read(0x8000), s.at8000) << std::hex << s.addr << " " << (int)s.value;
    }
    EXPECT_EQ(mode(), 0);
}

TEST_F(GameCart, RgcdRevisionB)
{
    Crt crt;
    crt.type = 57;
    crt.subtype = 1;
    for (uint16_t b = 0; b < 8; b++) {
        crt.chips.push_back({.bank = b, .data = bank((uint8_t)(0x40 + b))});
    }
    testing::internal::CaptureStdout();
    ASSERT_EQ(cartridge_attach_image(0, put(build(crt)).c_str()), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("bank 7 8000 2000\n"),
              std::string::npos);
    cartridge_init_config();
    // A stored 0 sets all three bank bits: bank 7, marker 0x47.
    c64io_store(0xde00, 0);  // inverted bank bits
    EXPECT_EQ(cart_roml_read(0x8000), 0x47);
    c64io_store(0xde00, 0x08);
    EXPECT_EQ(mode(), 2);
    c64io_store(0xde00, 0x01);  // stays off until reset
    EXPECT_EQ(mode(), 2);
    // The reset has to come first: it ends the off state, and only then does mode 0 return.
    cartridge_reset();
    cartridge_init_config();
    EXPECT_EQ(mode(), 0);
    crt.subtype = 0;
    crt.chips.pop_back();  // the first board needs all eight banks
    EXPECT_EQ(cartridge_attach_image(0, put(build(crt)).c_str()), -1);
}

}  // namespace
