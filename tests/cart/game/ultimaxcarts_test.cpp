// Zaxxon, EXOS and MAX Basic in-process.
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
    return cart_fixture::put("ultimax", b);
}

class UltimaxCart : public cart_fixture::Cart {};

TEST_F(UltimaxCart, ZaxxonRomhFollowsRomlReads)
{
    Crt z;
    z.type = 18;
    z.chips.push_back({.data = bank(0x10, 0x1000)});  // 4 KiB, mirrored
    // Bank 1 is stored before bank 0, so the bank field and not the packet order must put 0xa1 and
    // 0xa0 in place.
    z.chips.push_back({.bank = 1, .load = 0xa000, .data = bank(0xa1)});
    z.chips.push_back({.bank = 0, .load = 0xa000, .data = bank(0xa0)});
    ASSERT_EQ(cartridge_attach_image(0, put(build(z)).c_str()), 0);
    EXPECT_EQ(export_lines.game, 1);
    // A ROML read at $9000 selects ROMH bank 1 and one at $8000 selects bank 0. The ROMH checks
    // depend on the ROML read before them, so the order must be kept.
    EXPECT_EQ(cart_roml_read(0x9000), 0x10);
    EXPECT_EQ(cart_romh_read(0xa000), 0xa1);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x10);  // the monitor does not switch
    EXPECT_EQ(cart_romh_read(0xa000), 0xa1);
    EXPECT_EQ(cart_roml_read(0x8000), 0x10);
    EXPECT_EQ(cart_romh_read(0xbfff), 0xa0);
    z.chips.pop_back();  // two packets are too few
    EXPECT_EQ(cartridge_attach_image(0, put(build(z)).c_str()), -1);
}

TEST_F(UltimaxCart, ExosReplacesTheKernalOnly)
{
    ASSERT_EQ(cartridge_attach_image(44, put(bank(0xe5)).c_str()), 0);
    EXPECT_EQ(export_lines.game, 1);  // Ultimax for the CPU
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(export_lines.ultimax_phi1, 0);
    EXPECT_EQ(cart_romh_peek(0xe000), 0xe5);
    EXPECT_EQ(cartridge_peek_mem(0xfffc), 0xe5);
    EXPECT_EQ(cartridge_ultimax_phi2_ptr(0x1000), nullptr);  // the VIC-II sees RAM
    EXPECT_EQ(cartridge_attach_image(44, put(bank(1, 0x4000)).c_str()), -1);
}

TEST_F(UltimaxCart, MaxBasicRamAt0800)
{
    Crt max;
    max.type = 61;
    max.chips.push_back({.data = bank(0x81)});
    max.chips.push_back({.load = 0xe000, .data = bank(0xe1)});
    ASSERT_EQ(cartridge_attach_image(0, put(build(max)).c_str()), 0);
    cartridge_powerup();
    // The power-up pattern is checked at the start of two pages: the second page holds the bytes
    // of the first one inverted.
    const uint8_t first[4] = {0xff, 0x00, 0x00, 0xff};
    const uint8_t second[4] = {0x00, 0xff, 0xff, 0x00};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(cart_ultimax_0800_read((uint16_t)(0x800 + i)), first[i]) << i;
        EXPECT_EQ(cart_ultimax_0800_read((uint16_t)(0x900 + i)), second[i]) << i;
    }
    cart_ultimax_0800_store(0x0800, 0x12);
    EXPECT_EQ(cart_ultimax_0800_read(0x0800), 0x12);
    EXPECT_EQ(cart_export_ram[0], 0x12);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x81);
    EXPECT_EQ(cart_romh_read(0xe000), 0xe1);
}

}  // namespace

namespace {

TEST_F(UltimaxCart, MultiMaxLocksItsRegister)
{
    Crt mm;
    mm.type = 70;
    for (int n = 0; n < 64; n++) {
        Bytes unit = bank((uint8_t)n, 0x2000);
        Bytes high = bank((uint8_t)(0x80 + n), 0x2000);
        unit.insert(unit.end(), high.begin(), high.end());
        // Only the data is set, so the packets share the default bank field, and unit n is known
        // only by its place in the file.
        mm.chips.push_back({.data = unit});
    }
    ASSERT_EQ(cartridge_attach_image(0, put(build(mm)).c_str()), 0);
    EXPECT_EQ(export_lines.game, 1);  // Ultimax
    EXPECT_EQ(export_lines.exrom, 0);
    // The bank comes from the address and the value 0 plays no part: $DE03 gives unit 3, with 0x80
    // + 3 = 0x83 in its high half.
    c64io_store(0xde03, 0);
    EXPECT_EQ(cart_roml_read(0x8000), 3);
    EXPECT_EQ(cart_romh_read(0xe000), 0x83);
    // 0x85 is bit 7, the lock, plus bank 5. The later store at $DE07 therefore leaves bank 5 in
    // place.
    c64io_store(0xde85, 0);  // bank 5, and the register locks
    EXPECT_EQ(cart_roml_read(0x8000), 5);
    c64io_store(0xde07, 0);
    EXPECT_EQ(cart_roml_read(0x8000), 5);
    cart_ultimax_0800_store(0x0800, 0x5a);  // now RAM
    EXPECT_EQ(cart_ultimax_0800_read(0x0800), 0x5a);
    EXPECT_EQ(cart_roml_read(0x8000), 5);
    mm.chips.pop_back();
    EXPECT_EQ(cartridge_attach_image(0, put(build(mm)).c_str()), -1);
}

}  // namespace

namespace {

TEST_F(UltimaxCart, PagefoxRamHalves)
{
    // Eight banks of 8 KiB make 64 KiB, mapped in pairs: markers 0x70 and 0x71 at first. Register
    // value 0x04 moves ROML to the fifth of them, marker 0x74.
    Bytes image;
    for (int n = 0; n < 8; n++) {
        Bytes one = bank((uint8_t)(0x70 + n));
        image.insert(image.end(), one.begin(), one.end());
    }
    ASSERT_EQ(cartridge_attach_image(53, put(image).c_str()), 0);
    EXPECT_EQ(cart_roml_read(0x8000), 0x70);
    EXPECT_EQ(cart_romh_read(0xa000), 0x71);
    c64io_store(0xde80, 0x04);  // chip 1: ROM banks 2/3
    EXPECT_EQ(cart_roml_read(0x8000), 0x74);
    c64io_store(0xde80, 0x08);  // chip 2: the first RAM half
    cart_roml_store(0x8001, 0x11);
    cart_romh_ram_store(0xa001, 0x22);  // a store while RAM is mapped there
    EXPECT_EQ(cart_roml_read(0x8001), 0x11);
    EXPECT_EQ(cart_romh_read(0xa001), 0x22);
    c64io_store(0xde80, 0x0a);  // the second half
    EXPECT_NE(cart_roml_read(0x8001), 0x11);
    // The RAM halves are kept apart: 0x33 written to the second must not show when 0x08 brings
    // back the first with its 0x11.
    cart_roml_store(0x8001, 0x33);
    c64io_store(0xde80, 0x08);
    EXPECT_EQ(cart_roml_read(0x8001), 0x11);
    // 0x10 releases both port lines, and a peek still returns the stored register value.
    c64io_store(0xde80, 0x10);
    EXPECT_FALSE(export_lines.exrom || export_lines.game);
    EXPECT_EQ(c64io_peek(0xde80), 0x10);
}

}  // namespace

#include "c64/cpu/maincpu.h"
#include "cart/game/ultimaxcarts.h"

namespace {

TEST_F(UltimaxCart, ProfiDosReadSequence)
{
    // The image is two 8 KiB halves: the ROM marked 0x50, then a table of 0xff whose entry 0 is
    // changed to 0xfc.
    Bytes image = bank(0x50);
    Bytes table = bank(0xff);
    table[0] = 0xfc;  // marks and switches on
    image.insert(image.end(), table.begin(), table.end());
    ASSERT_EQ(cartridge_attach_image(84, put(image).c_str()), 0);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.ultimax_phi1, 0);
    EXPECT_EQ(cartridge_peek_mem(0xe123), 0x50);  // the monitor sees the ROM
    maincpu_clock = 1000;
    EXPECT_EQ(cart_romh_peek(0xe000), 0x50);
    // One capture spans both dumps, so the text shows the store at $DF00 taking the state from
    // enabled to not enabled.
    testing::internal::CaptureStdout();
    profidos_dump();
    c64io_store(0xdf00, 0);
    profidos_dump();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "enabled: yes\nenabled: no\n");

    Crt three;
    three.type = 84;
    for (uint16_t b = 0; b < 3; b++) {
        // With bank fields 0, 1 and 2 the image is refused; only the last field is changed below,
        // and the same packets attach.
        three.chips.push_back({.bank = b, .data = bank(1)});
    }
    EXPECT_EQ(cartridge_attach_image(0, put(build(three)).c_str()), -1);
    three.chips.back().bank = 7;  // a third packet outside the rule is ignored
    EXPECT_EQ(cartridge_attach_image(0, put(build(three)).c_str()), 0);
}

}  // namespace

namespace {

TEST_F(UltimaxCart, Partner64Register)
{
    Bytes image = bank(0x60);
    // This byte differs from the 0x60 around it, so the read at $DE10 can be traced to it: 0xde10
    // & 0x1fff = 0x1e10.
    image[0x1e10] = 0x6a;
    Bytes high = bank(0xe6);
    image.insert(image.end(), high.begin(), high.end());
    ASSERT_EQ(cartridge_attach_image(78, put(image).c_str()), 0);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(c64io_read(0xde10), 0x6a);  // the last page of ROML
    cart_ultimax_a000_bfff_store(0xa123, 0x5a);
    EXPECT_EQ(cart_ultimax_a000_bfff_read(0xa123), 0x5a);
    testing::internal::CaptureStdout();
    // The message gives the offset in the I/O page, 0x10, and the value. This store leaves GAME as
    // it was.
    c64io_store(0xde10, 0x42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "partner64_io1_store 0010 42\n");
    EXPECT_EQ(export_lines.game, 1);
    // $DE00 drops both lines and $DEFF brings GAME back. Both stores write 0, so the address alone
    // decides.
    c64io_store(0xde00, 0);
    EXPECT_FALSE(export_lines.game || export_lines.exrom);
    c64io_store(0xdeff, 0);
    EXPECT_EQ(export_lines.game, 1);
}

}  // namespace
