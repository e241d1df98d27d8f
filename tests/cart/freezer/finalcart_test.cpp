// The Final Cartridge, The Final Cartridge III and the Final Cartridge Plus
// in-process: registers, the I/O windows, .crt packet rules, freezing and
// snapshots.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::build;
using crt_test::Bytes;
using crt_test::Chip;
using crt_test::Crt;

// Returns the path by value, so a test can pass put(...).c_str() straight to
// cartridge_attach_image; the temporary string lives until that whole call has ended.
std::string put(const Bytes &b)
{
    std::string path = okra_test::make_temp_dir("finalcart") + "/image";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

// 16 KiB bank n: ROML 0x40+n with pages $1E00/$1F00 marked 0xe0+n/0xf0+n,
// ROMH 0xc0+n.
Bytes fc_bank(int n)
{
    // The order of the fills matters: the first covers all 16 KiB and the later ones overwrite
    // their parts. Bank 3 thus holds 0x43, 0xe3, 0xf3 and 0xc3, so one byte read tells both the
    // area and the bank. This holds for n up to 15; with 16, 0xe0+n would become 0xf0, the $1F00
    // marker of bank 0.
    Bytes b(0x4000, (uint8_t)(0x40 + n));
    std::fill(b.begin() + 0x1e00, b.begin() + 0x1f00, (uint8_t)(0xe0 + n));
    std::fill(b.begin() + 0x1f00, b.begin() + 0x2000, (uint8_t)(0xf0 + n));
    std::fill(b.begin() + 0x2000, b.end(), (uint8_t)(0xc0 + n));
    return b;
}

// Bank n starts at offset n * 0x4000, so 4 banks make a 64 KiB image and 16 banks make 256 KiB.
Bytes fc_raw(int banks)
{
    Bytes all;
    for (int n = 0; n < banks; n++) {
        Bytes one = fc_bank(n);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// A 1 means the cartridge asserts the line: 1/1 is 16k game, 0/1 is 8k game, 1/0 is ultimax and
// 0/0 is off.
struct Lines {
    int game, exrom;
};

// Copies the global lines at the moment of the call, so it has to be called again after each
// access that may switch them.
Lines lines(void)
{
    return {export_lines.game, export_lines.exrom};
}

class FinalCart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        // Banks and lines are globals shared by all tests in the process, so each test starts from
        // a detached cartridge.
        cartridge_detach_image(-1);
        cart_freeze_init();
        snap = okra_test::make_temp_dir("finalsnap") + "/s.vsf";
    }
    void TearDown() override
    {
        // Google Test runs this even after a failed ASSERT has left the test body early, so no
        // cartridge leaks into the next test.
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
    }
    okra_test::BareMainCpu cpu;
    std::string snap;
};

TEST_F(FinalCart, Fc3RegisterTable)
{
    ASSERT_EQ(cartridge_attach_image(3, put(fc_raw(4)).c_str()), 0);
    EXPECT_EQ(lines().game, 1);  // 16k game, bank 0
    EXPECT_EQ(lines().exrom, 1);
    EXPECT_EQ(cart_roml_read(0x8000), 0x40);
    struct Case {
        uint16_t addr;
        uint8_t value;
        // A -1 in roml or romh means that area is not mapped in this row and is not read.
        int game, exrom, roml, romh, io1, io2;
        bool nmi;
    };
    // The rows show the bits of $DFFF: the low bits pick the bank, bit 4 set releases EXROM, bit 5
    // set releases GAME, bit 6 clear asserts the NMI and bit 7 hides the register. For example
    // 0x62 has bits 5 and 6 set, which gives GAME 0, EXROM 1, no NMI and bank 2.
    const Case cases[] = {
        {0xdfff, 0x47, 1, 1, 0x43, 0xc3, 0xe3, 0xf3, false},  // bank 3, 16k game
        {0xdfff, 0x4d, 1, 1, 0x41, 0xc1, 0xe1, 0xf1, false},  // bank 13 & 3
        {0xdfff, 0x30, 0, 0, -1, -1, 0xe0, 0xf0, true},       // off, NMI asserted
        {0xdfff, 0x70, 0, 0, -1, -1, 0xe0, 0xf0, false},      // released
        {0xdfff, 0x62, 0, 1, 0x42, -1, 0xe2, 0xf2, false},    // 8k game, bank 2
        {0xdfff, 0x52, 1, 0, 0x42, 0xc2, 0xe2, 0xf2, false},  // ultimax
        {0xdf00, 0x40, 1, 0, 0x42, 0xc2, 0xe2, 0xf2, false},  // only $DFFF acts
        {0xdfff, 0xc7, 1, 1, 0x43, 0xc3, 0xe3, 0xf3, false},  // bank 3, hidden
        {0xdfff, 0x70, 1, 1, 0x43, 0xc3, 0xe3, 0xf3, false},  // ignored now
    };
    // The rows build on each other: nothing is reset between them. The $DF00 row expects what 0x52
    // left behind, and the last row is ignored only because 0xc7 hid the register before it, so
    // rows can't be reordered freely.
    for (const Case &c : cases) {
        c64io_store(c.addr, c.value);
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << "=" << int(c.value));
        EXPECT_EQ(lines().game, c.game);
        EXPECT_EQ(lines().exrom, c.exrom);
        if (c.roml >= 0) {
            EXPECT_EQ(cart_roml_read(0x8123), c.roml);
        }
        if (c.romh >= 0) {
            EXPECT_EQ(cart_romh_read(0xa123), c.romh);
        }
        // The I/O windows show pages $1E00 and $1F00 of the selected bank, and do so even in the
        // rows where the cartridge is off.
        EXPECT_EQ(c64io_read(0xde42), c.io1);
        EXPECT_EQ(c64io_read(0xdf42), c.io2);
        EXPECT_EQ(cart_nmi_asserted() != 0, c.nmi);
    }
    // A freeze shows the register again and maps the bank in ultimax.
    cart_fixture::freeze(cpu);
    EXPECT_EQ(lines().game, 1);
    EXPECT_EQ(lines().exrom, 0);
    EXPECT_EQ(cart_romh_read(0xe000), 0xc3);
    EXPECT_TRUE(cart_nmi_asserted());  // until the freezer writes bit 6
    // This is the same value the last row saw ignored. It acts now because the freeze brought the
    // register back: bit 6 releases the NMI, and bits 4 and 5 release both lines.
    c64io_store(0xdfff, 0x70);
    EXPECT_FALSE(cart_nmi_asserted());
    EXPECT_EQ(lines().game, 0);
    EXPECT_EQ(lines().exrom, 0);
}

TEST_F(FinalCart, Fc3RawSizesAndCrtPacketRule)
{
    ASSERT_EQ(cartridge_attach_image(3, put(fc_raw(16)).c_str()), 0);
    // With 16 banks all four low bits count, so 0x4d selects bank 13, whose ROML marker is 0x40 +
    // 13 = 0x4d. With 4 banks the same value gave bank 1.
    c64io_store(0xdfff, 0x4d);
    EXPECT_EQ(cart_roml_read(0x8000), 0x4d);  // bank 13 of 16
    EXPECT_EQ(cartridge_attach_image(3, put(fc_raw(8)).c_str()), -1);

    // Builds a type 3 image of good 16 KiB packets and lets tail alter it before it is written.
    // Bank numbers wrap at 16, so the 17th packet repeats bank 0 and the image is refused for its
    // packet count, not for a bank number out of range.
    auto crt = [](int good, std::function<void(Crt &)> tail = nullptr) {
        Crt c;
        c.type = 3;
        for (int n = 0; n < good; n++) {
            c.chips.push_back(Chip{.bank = (uint16_t)(n & 15), .data = fc_bank(n & 15)});
        }
        if (tail) {
            tail(c);
        }
        return put(build(c));
    };
    EXPECT_EQ(cartridge_attach_image(0, crt(5).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(0, crt(3).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(0, crt(17).c_str()), -1);
    // a packet of the wrong size ends the walk: the four before it count
    ASSERT_EQ(cartridge_attach_image(0, crt(4, [](Crt &c) {
                                         c.chips.push_back(Chip{.bank = 4, .data = crt_test::bank(1)});
                                         // This packet is valid in itself. If the walk went on
                                         // past the bad one it would be the fifth good packet, and
                                         // a count of five is refused above.
                                         c.chips.push_back(Chip{.bank = 5, .data = fc_bank(5)});
                                     }).c_str()),
              0);
    EXPECT_EQ(cart_get_main_id(), 3);
    c64io_store(0xdfff, 0x47);
    EXPECT_EQ(cart_roml_read(0x8000), 0x43);
    ASSERT_EQ(cartridge_attach_image(0, crt(16).c_str()), 0);
    c64io_store(0xdfff, 0x4f);
    EXPECT_EQ(cart_romh_read(0xa000), 0xcf);
}

TEST_F(FinalCart, Fc3SnapshotKeepsBanksRegisterAndHiding)
{
    ASSERT_EQ(cartridge_attach_image(3, put(fc_raw(16)).c_str()), 0);
    c64io_store(0xdfff, 0xca);  // bank 10, hidden
    ASSERT_EQ(okra_test::write_snapshot(snap, cartridge_snapshot_write_modules), 0);
    cartridge_detach_image(-1);
    // Wipes the ROML of all 16 banks (16 * 0x2000 = 0x20000), so the marker read below can only
    // come from the snapshot.
    std::fill(cart_roml_banks, cart_roml_banks + 0x20000, 0);
    ASSERT_EQ(okra_test::read_snapshot(snap, cartridge_snapshot_read_modules), 0);
    EXPECT_EQ(cart_get_main_id(), 3);
    EXPECT_EQ(cart_roml_read(0x8000), 0x4a);
    // Had the register been visible, this would have selected bank 0 and the next read would give
    // 0x40.
    c64io_store(0xdfff, 0x40);  // still hidden
    EXPECT_EQ(cart_roml_read(0x8000), 0x4a);
    cartridge_init_config();  // shows it again
    c64io_store(0xdfff, 0x4f);
    EXPECT_EQ(cart_roml_read(0x8000), 0x4f);
}

TEST_F(FinalCart, Fc1SwitchesByIoAccess)
{
    Bytes rom = fc_bank(0);
    ASSERT_EQ(cartridge_attach_image(13, put(rom).c_str()), 0);
    EXPECT_EQ(lines().game, 1);
    EXPECT_EQ(lines().exrom, 1);
    EXPECT_EQ(c64io_peek(0xde10), 0xe0);  // peek does not switch
    EXPECT_EQ(lines().exrom, 1);
    // The read still delivers the ROM byte although the same access switches the cartridge off. An
    // access to I/O-2 switches it on again, and stores do the same whatever their value.
    EXPECT_EQ(c64io_read(0xde10), 0xe0);
    EXPECT_EQ(lines().game, 0);
    EXPECT_EQ(lines().exrom, 0);
    EXPECT_EQ(c64io_read(0xdf10), 0xf0);
    EXPECT_EQ(lines().exrom, 1);
    EXPECT_EQ(cart_romh_read(0xa000), 0xc0);
    c64io_store(0xde00, 0);
    EXPECT_EQ(lines().exrom, 0);
    c64io_store(0xdf00, 0);
    EXPECT_EQ(lines().game, 1);

    // Switched off first, so that the lines seen after the freeze are the work of the freeze.
    c64io_store(0xde00, 0);
    cart_fixture::freeze(cpu);
    EXPECT_EQ(lines().game, 1);  // ultimax, NMI let go at once
    EXPECT_EQ(lines().exrom, 0);
    EXPECT_FALSE(cart_nmi_asserted());
    EXPECT_EQ(cart_romh_read(0xe000), 0xc0);

    c64io_read(0xde00);
    ASSERT_EQ(okra_test::write_snapshot(snap, cartridge_snapshot_write_modules), 0);
    c64io_read(0xdf00);
    ASSERT_EQ(okra_test::read_snapshot(snap, cartridge_snapshot_read_modules), 0);
    EXPECT_EQ(cart_get_main_id(), 13);
    EXPECT_EQ(cart_roml_read(0x8000), 0x40);

    Crt c;
    c.type = 13;
    c.chips.push_back(Chip{.data = rom});
    ASSERT_EQ(cartridge_attach_image(0, put(build(c)).c_str()), 0);
    EXPECT_EQ(cart_get_main_id(), 13);
    // The same 16 KiB packet was accepted with its default load address; only the address makes it
    // fail here.
    c.chips[0].load = 0xa000;
    EXPECT_EQ(cartridge_attach_image(0, put(build(c)).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(13, put(fc_raw(2)).c_str()), -1);
}

// Final Cartridge Plus image: the first 8 KiB unused, then $E000 (0xe1),
// $8000 (0x81) and $A000 (0xa1).
Bytes fcp_raw(void)
{
    // 0x11 marks the unused part, so it would show up in a read if it were ever mapped.
    Bytes rom(0x8000, 0x11);
    std::fill(rom.begin() + 0x2000, rom.begin() + 0x4000, 0xe1);
    std::fill(rom.begin() + 0x4000, rom.begin() + 0x6000, 0x81);
    std::fill(rom.begin() + 0x6000, rom.end(), 0xa1);
    return rom;
}

TEST_F(FinalCart, FcPlusRegisterSwitchesTheAreas)
{
    // The hidden areas are compared with mem_read_without_cart, so the machine's own memory map is
    // set up before the cartridge is attached.
    mem_set_vbank(0);
    mem_initialize_memory();
    ASSERT_EQ(cartridge_attach_image(29, put(fcp_raw()).c_str()), 0);
    // -1: the machine's own memory shows; -2: not looked at (port off)
    struct Case {
        int value;  // -1: no store
        int game, exrom, roml, a000, romh;
        uint8_t reg;
    };
    // In the value read back, bit 4 is set in every row, bit 5 is as written, bit 6 is inverted
    // and bit 7 is kept. So 0xa0 reads as 0xf0, and 0x40 reads as 0x10.
    const Case cases[] = {
        {-1, 1, 0, 0x81, 0xa1, 0xe1, 0x70},    // ultimax for the CPU, all ROM on
        {0x00, 1, 0, 0x81, 0xa1, -1, 0x50},    // bit 5 clear: $E000 ROM off
        {0x60, 1, 0, -1, -1, 0xe1, 0x30},      // bit 6 hides $8000-$BFFF, reads back 0
        {0xa0, 1, 0, 0x81, 0xa1, 0xe1, 0xf0},  // bit 7 is kept
        {0x40, 0, 0, -2, -2, -2, 0x10},        // bit 6 without bit 5: off
        {0x20, 1, 0, 0x81, 0xa1, 0xe1, 0x70},  // nothing clears "enabled"
    };
    for (const Case &c : cases) {
        if (c.value >= 0) {
            c64io_store(0xdf80, (uint8_t)c.value);
        }
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        EXPECT_EQ(lines().game, c.game);
        EXPECT_EQ(lines().exrom, c.exrom);
        EXPECT_EQ(export_lines.ultimax_phi1, 0);  // the VIC-II never sees the ROM
        EXPECT_EQ(export_lines.ultimax_phi2, 0);
        // The stores go to $DF80 while the reads use both ends of the page, which shows the
        // register mirrored through I/O-2.
        EXPECT_EQ(c64io_read(0xdf00), c.reg);
        EXPECT_EQ(c64io_read(0xdfff), c.reg);
        if (c.roml == -2) {
            continue;
        }
        EXPECT_EQ(cart_roml_read(0x8010), c.roml < 0 ? mem_read_without_cart(0x8010) : c.roml);
        EXPECT_EQ(cart_ultimax_a000_bfff_read(0xa010), c.a000 < 0 ? mem_read_without_cart(0xa010) : c.a000);
        EXPECT_EQ(cart_romh_read(0xe010), c.romh < 0 ? mem_read_without_cart(0xe010) : c.romh);
    }
    // The rest of the map is the machine's: a store under the ROM reaches RAM.
    cart_ultimax_roml_store(0x8020, 0x5c);
    EXPECT_EQ(mem_ram[0x8020], 0x5c);
    EXPECT_EQ(cartridge_peek_mem(0x8020), 0x81);
    EXPECT_EQ(cartridge_peek_mem(0xa020), 0xa1);

    // A freeze maps everything and lets the NMI go at once.
    c64io_store(0xdf00, 0x40);
    cart_fixture::freeze(cpu);
    EXPECT_EQ(lines().game, 1);
    EXPECT_EQ(lines().exrom, 0);
    EXPECT_FALSE(cart_nmi_asserted());
    EXPECT_EQ(c64io_read(0xdf00), 0x70);
    EXPECT_EQ(cart_romh_read(0xfffa), 0xe1);

    c64io_store(0xdf00, 0xe0);
    ASSERT_EQ(okra_test::write_snapshot(snap, cartridge_snapshot_write_modules), 0);
    cartridge_detach_image(-1);
    std::fill(cart_roml_banks, cart_roml_banks + 0x4000, 0);
    ASSERT_EQ(okra_test::read_snapshot(snap, cartridge_snapshot_read_modules), 0);
    EXPECT_EQ(cart_get_main_id(), 29);
    // 0xe0 was written: bits 7 and 5 stay, bit 6 reads back 0 and bit 4 reads 1, which makes 0xb0.
    EXPECT_EQ(c64io_read(0xdf00), 0xb0);
    // Clearing bit 6 uncovers $8000-$BFFF again, so the restored ROM can be read.
    c64io_store(0xdf00, 0x20);
    EXPECT_EQ(cart_ultimax_a000_bfff_read(0xa000), 0xa1);
}

TEST_F(FinalCart, FcPlusImageSizesAndCrt)
{
    // Without the unused 8 KiB, the first 8 KiB land at $E000 and the rest from $8000 on.
    Bytes small(0x6000, 0x82);  // 24 KiB: moved up by 8 KiB
    std::fill(small.begin(), small.begin() + 0x2000, 0xe2);
    ASSERT_EQ(cartridge_attach_image(29, put(small).c_str()), 0);
    EXPECT_EQ(cart_romh_read(0xe000), 0xe2);
    EXPECT_EQ(cart_roml_read(0x8000), 0x82);
    for (size_t size : {0x4000, 0x7000, 0x10000}) {
        EXPECT_EQ(cartridge_attach_image(29, put(Bytes(size, 0)).c_str()), -1) << size;
    }
    Crt c;
    c.type = 29;
    c.chips.push_back(Chip{.data = fcp_raw()});
    ASSERT_EQ(cartridge_attach_image(0, put(build(c)).c_str()), 0);
    EXPECT_EQ(cart_get_main_id(), 29);
    EXPECT_EQ(cart_romh_read(0xe000), 0xe1);
    EXPECT_EQ(cart_ultimax_a000_bfff_read(0xbfff), 0xa1);
    c.chips[0].data.resize(0x4000);
    EXPECT_EQ(cartridge_attach_image(0, put(build(c)).c_str()), -1);
}

// Each freezer's module comes back from a snapshot; a newer version and a
// module one byte short are refused before anything of the cartridge changes.
TEST_F(FinalCart, FreezerModulesRefuseNewerAndShort)
{
    struct Case {
        int id;
        Bytes image;
        const char *module;
    };
    const Case cases[] = {{13, fc_bank(0), "CARTFINALV1"}, {3, fc_raw(4), "CARTFC3"}, {29, fcp_raw(), "CARTFCP"},
                          {20, fc_raw(4), "CARTSS5"},      {40, fc_raw(2), "CARTSS4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.module);
        ASSERT_EQ(cartridge_attach_image(c.id, put(c.image).c_str()), 0);
        ASSERT_EQ(okra_test::write_snapshot(snap, cartridge_snapshot_write_modules), 0);
        cartridge_detach_image(-1);
        // The untouched file must load first; otherwise the refusals below would prove nothing.
        ASSERT_EQ(okra_test::read_snapshot(snap, cartridge_snapshot_read_modules), 0);
        EXPECT_EQ(cart_get_main_id(), c.id);

        std::string file = okra_test::read_file(snap);
        // The module name is a 16-byte field padded with zeros. Searching with the padding matches
        // the whole name and not a longer one that starts the same way.
        size_t at = file.find(std::string(c.module) + std::string(16 - strlen(c.module), '\0'));
        ASSERT_NE(at, std::string::npos);
        // The size is little-endian at offset 18 and counts from the start of the name. The casts
        // to uint8_t keep bytes above 0x7f from being sign-extended where char is signed.
        uint32_t size = (uint8_t)file[at + 18] | (uint8_t)file[at + 19] << 8 | (uint8_t)file[at + 20] << 16
                        | (uint32_t)(uint8_t)file[at + 21] << 24;
        std::string newer = file;
        newer[at + 17] = (char)(newer[at + 17] + 1);
        std::string shorter = file;
        // Drops the module's last byte and lowers the stored size to match, so whatever follows is
        // still found where the size says. The top size byte can stay as long as the lower 24 bits
        // are not zero.
        shorter.erase(at + size - 1, 1);
        shorter[at + 18] = (char)(size - 1);
        shorter[at + 19] = (char)((size - 1) >> 8);
        shorter[at + 20] = (char)((size - 1) >> 16);
        for (const std::string &bad : {newer, shorter}) {
            okra_test::write_file(snap, bad);
            cartridge_detach_image(-1);
            // 0x99 occurs in none of the images, so finding it after the refused read shows that
            // these bank bytes were not overwritten.
            std::fill(cart_roml_banks, cart_roml_banks + 0x8000, 0x99);
            std::fill(cart_romh_banks, cart_romh_banks + 0x8000, 0x99);
            EXPECT_EQ(okra_test::read_snapshot(snap, cartridge_snapshot_read_modules), -1);
            EXPECT_EQ(cart_roml_banks[0], 0x99);
            EXPECT_EQ(cart_romh_banks[0x1fff], 0x99);
        }
    }
}

}  // namespace
