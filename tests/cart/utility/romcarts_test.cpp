// The switchable ROM cartridges in-process: what each image form leaves in
// the banks, the resets and peeks, and the snapshot modules read by hand.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/utility/romcarts.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::build;
using crt_test::Bytes;
using crt_test::Chip;
using crt_test::Crt;

using cart_fixture::mode;

// Bytes rising from `first`, so that a copy shows where it came from.
Bytes ramp(uint8_t first, size_t size)
{
    Bytes b(size);
    for (size_t i = 0; i < size; i++) {
        // The product alone repeats every 256 bytes, as 7 * 256 is 0 in the low byte, so i >> 8 is
        // added to make each page differ from the next: offset 0 gives first, offset 0x100 gives
        // first + 1 and offset 0x2000 gives first + 0x20.
        b[i] = (uint8_t)(first + i * 7 + (i >> 8));
    }
    return b;
}

Bytes crt_of(int id, std::vector<Chip> chips)
{
    Crt c;
    c.type = (uint16_t)id;
    // The list keeps its order, which matters for the Simons' BASIC case that puts the $A000
    // packet before the $8000 one.
    c.chips = std::move(chips);
    return build(c);
}

// The monitor lines of the cartridge's source on a page.
std::string dump_of(uint16_t page)
{
    // The id is looked up at the time of the call, so the lines are those of the cartridge that is
    // the main one now, not of one named by the test.
    return cart_fixture::io_dump(page, cart_get_main_id());
}

// Callers take c_str() of the result inside the attach call. The temporary string lives until that
// expression ends, so the pointer must not be kept for later.
std::string put(const Bytes &b)
{
    return cart_fixture::put("romcart", b);
}

class RomCarts : public cart_fixture::Cart {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the temporary directory added here holds the snapshot
        // files, while the images go through put().
        cart_fixture::Cart::SetUp();
        dir = okra_test::make_temp_dir("romcart");
    }
    std::string dir;
};

// Where each image form puts its bytes: ROML at $8000, $9000 and $9800,
// ROMH at $A000; and the forms refused.
TEST_F(RomCarts, ImagesFillTheBanks)
{
    // Each size starts from another value, so bytes taken from the wrong image do not match.
    Bytes r8 = ramp(0x10, 0x2000), r4 = ramp(0x20, 0x1000), r2 = ramp(0x30, 0x800);
    Bytes r16 = ramp(0x40, 0x4000);
    // The two halves of the 16 KiB image: offsets 0 to 0x1fff are expected in ROML, the rest in
    // ROMH.
    Bytes lo(r16.begin(), r16.begin() + 0x2000), hi(r16.begin() + 0x2000, r16.end());
    Bytes with_address = {0x00, 0x80};
    // The two bytes in front are $8000, low byte first. The file is then 0x2002 bytes long, and
    // the banks must hold r8 without them.
    with_address.insert(with_address.end(), r8.begin(), r8.end());
    struct Case {
        const char *what;
        int id;            // 0: a .crt
        Bytes file;
        int result;
        uint32_t period;   // ROML repeats every `period` bytes
        const Bytes *roml; // its first `period` bytes
        const Bytes *romh;
    };
    // The pointers in the table refer to the local images above, which have to outlive it. Refused
    // forms carry null pointers and period 0, so nothing but the result may be used for them.
    const Case cases[] = {
        {"MACH 5 raw 4 KiB", 51, r4, 0, 0x1000, &r4, nullptr},
        {"MACH 5 .crt 4 KiB, bank 3 at $9000", 0, crt_of(51, {{.bank = 3, .load = 0x9000, .data = r4}}), 0,
         0x1000, &r4, nullptr},
        {"MACH 5 raw 8 KiB with load address", 51, with_address, 0, 0x2000, &r8, nullptr},
        {"BIS-Plus raw 2 KiB", 68, r2, 0, 0x800, &r2, nullptr},
        {"BIS-Plus .crt 4 KiB", 0, crt_of(68, {{.data = r4}}), 0, 0x1000, &r4, nullptr},
        {"BIS-Plus .crt 8 KiB", 0, crt_of(68, {{.data = r8}}), 0, 0x2000, &r8, nullptr},
        {"BIS-Plus .crt 16 KiB", 0, crt_of(68, {{.data = r16}}), -1, 0, nullptr, nullptr},
        {"BIS-Plus raw 3 KiB", 68, ramp(0, 0xc00), -1, 0, nullptr, nullptr},
        {"Simons' BASIC, $A000 packet first", 0,
         crt_of(4, {{.load = 0xa000, .data = hi}, {.load = 0x8000, .data = lo}}), 0, 0x2000, &lo, &hi},
        {"Simons' BASIC, one packet", 0, crt_of(4, {{.data = lo}}), -1, 0, nullptr, nullptr},
        {"Simons' BASIC, packet at $C000", 0,
         crt_of(4, {{.data = lo}, {.load = 0xc000, .data = hi}}), -1, 0, nullptr, nullptr},
        {"Simons' BASIC raw", 4, r16, 0, 0x2000, &lo, &hi},
        {"Blackbox V3 bank 1", 0, crt_of(65, {{.bank = 1, .data = r8}}), -1, 0, nullptr, nullptr},
        {"Blackbox V3, a packet behind ignored", 0, crt_of(65, {{.data = r8}, {.bank = 9, .data = r4}}), 0,
         0x2000, &r8, nullptr},
        {"Blackbox V4", 0, crt_of(66, {{.data = r16}}), 0, 0x2000, &lo, &hi},
        {"Blackbox V4 8 KiB", 0, crt_of(66, {{.data = r8}}), -1, 0, nullptr, nullptr},
        {"BMP Data Turbo at $A000", 0, crt_of(83, {{.load = 0xa000, .data = r16}}), -1, 0, nullptr, nullptr},
        {"Warp Speed", 0, crt_of(16, {{.data = r16}}), 0, 0x2000, &lo, &hi},
        {"Westermann raw", 11, r16, 0, 0x2000, &lo, &hi},
        {"REX Utility 16 KiB", 0, crt_of(12, {{.data = r16}}), -1, 0, nullptr, nullptr},
        {"ZIPP-CODE 48 any bank", 0, crt_of(63, {{.bank = 7, .data = r8}}), 0, 0x2000, &r8, nullptr},
        {"Mikro Assembler raw 4 KiB", 28, r4, -1, 0, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        // There is no detach between the cases: each attach meets whatever the case before it left
        // in place.
        ASSERT_EQ(cartridge_attach_image(c.id, put(c.file).c_str()), c.result) << c.what;
        if (c.result < 0) {
            // A refused image also leaves no main cartridge, even where the case before attached
            // one, as with the 16 KiB BIS-Plus file after the 8 KiB one. The continue keeps the
            // null roml and the modulo by 0 out of the checks below.
            EXPECT_EQ(cart_get_main_id(), -1) << c.what;
            continue;
        }
        // The start of each 2 KiB quarter and the last byte. With period 0x800, offset 0x1800 must
        // equal image byte 0 and 0x1fff byte 0x7ff; with period 0x1000 they must equal bytes 0x800
        // and 0xfff.
        for (uint32_t at : {0u, 0x800u, 0x1000u, 0x1800u, 0x1fffu}) {
            EXPECT_EQ(cart_roml_banks[at], (*c.roml)[at % c.period]) << c.what << " " << at;
        }
        if (c.romh != nullptr) {
            // One byte tells the halves apart: for r16 it is 0x56 in hi and 0x36 in lo, so swapped
            // banks would fail here.
            EXPECT_EQ(cart_romh_banks[0x123], (*c.romh)[0x123]) << c.what;
        }
    }
}

// The mode() values met here are 0 for ROML alone, 1 for ROML with ROMH and 2 for switched off.
// Each block attaches its own cartridge and depends on the order of its accesses, since every
// check starts from the mode the one before left.
TEST_F(RomCarts, ResetsPeeksAndReads)
{
    // BIS-Plus stays off until a reset
    ASSERT_EQ(cartridge_attach_image(68, put(ramp(0, 0x800)).c_str()), 0);
    EXPECT_EQ(dump_of(0xde00), "ROM Size: 2KiB\nStatus: Enabled\n");
    c64io_store(0xde00, 0);
    EXPECT_EQ(mode(), 2);
    // A reset is played as these two calls in this order, and the mode is looked at only after
    // both.
    cartridge_reset();
    cartridge_init_config();
    EXPECT_EQ(mode(), 0);
    // a monitor peek switches Blackbox V4
    ASSERT_EQ(cartridge_attach_image(66, put(ramp(0, 0x4000)).c_str()), 0);
    EXPECT_EQ(mode(), 1);
    c64io_peek(0xdf00);
    EXPECT_EQ(mode(), 2);
    c64io_peek(0xde00);
    EXPECT_EQ(mode(), 1);
    // Simons' BASIC and Westermann: peeks change nothing
    ASSERT_EQ(cartridge_attach_image(4, put(ramp(0, 0x4000)).c_str()), 0);
    // The same address is peeked and then read: the peek leaves mode 1, the read drops ROMH and
    // gives mode 0.
    EXPECT_EQ(c64io_peek(0xde00), 0);
    EXPECT_EQ(mode(), 1);
    c64io_read(0xde00);
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(dump_of(0xde00), "$8000-$9FFF ROM: enabled\n$A000-$BFFF ROM: disabled\n");
    ASSERT_EQ(cartridge_attach_image(11, put(ramp(0, 0x4000)).c_str()), 0);
    // Westermann Learning reacts to $DF00 where Simons' BASIC reacts to $DE00.
    EXPECT_EQ(c64io_peek(0xdf00), 0);
    EXPECT_EQ(mode(), 1);
    c64io_read(0xdf00);
    EXPECT_EQ(mode(), 0);
    cartridge_reset();
    cartridge_init_config();
    EXPECT_EQ(mode(), 1);
    // Warp Speed's reset clears the after-$DF00 flag
    ASSERT_EQ(cartridge_attach_image(16, put(ramp(0, 0x4000)).c_str()), 0);
    // One store switches the ROMs off and leaves the flag set, which is the state the reset below
    // has to clear.
    c64io_store(0xdf00, 0);
    EXPECT_EQ(mode(), 2);
    cartridge_reset();
    cartridge_init_config();
    EXPECT_EQ(mode(), 1);
    c64io_store(0xdf00, 0);  // the toggle, not the second store in a row
    EXPECT_EQ(mode(), 2);
    // ZIPP-CODE 48: a ROM read maps it in again; the peek of $DE00 does not
    Bytes z = ramp(0, 0x2000);
    ASSERT_EQ(cartridge_attach_image(63, put(z).c_str()), 0);
    c64io_read(0xdf00);
    EXPECT_EQ(mode(), 2);
    // $DE07 shows ROM offset 0x1e07, the page byte, although the ROM is switched off at this
    // point.
    EXPECT_EQ(c64io_peek(0xde07), z[0x1e07]);
    EXPECT_EQ(mode(), 2);
    // $9234 less $8000 is offset 0x1234. The read returns the ROM byte and also brings the mode
    // back to 0.
    EXPECT_EQ(cart_roml_read(0x9234), z[0x1234]);
    EXPECT_EQ(mode(), 0);
    EXPECT_EQ(dump_of(0xdf00), "ROM at $8000-$9FFF: enabled\n");
}

// A module body: the register bytes in head, then roms bytes of 0x5a. That filler differs from the
// 0x11 of the attached image, so a bank byte tells whether it came from the module.
Bytes body(Bytes head, size_t roms)
{
    head.resize(head.size() + roms, 0x5a);
    return head;
}

TEST_F(RomCarts, SnapshotModulesReadByHand)
{
    struct Case {
        const char *what;
        int id;             // the cartridge whose reader runs (attached first)
        const char *name;
        uint8_t major, minor;
        Bytes body;
        int result;
        uint16_t page;      // where the dump is looked at
        const char *dump;   // after a good read
    };
    // The body must fit the version: CARTSIMON 0.0 has no register byte and 0.1 has one. Blackbox
    // V3 and BIS-Plus share the name CARTBB3 and version 1.0, but BIS-Plus has a size byte after
    // the status. Given Blackbox V3's layout it would take the first filler byte, 0x5a, as the
    // size and find the body one byte short.
    const Case cases[] = {
        {"Simons' BASIC 0.0", 4, "CARTSIMON", 0, 0, body({}, 0x4000), 0, 0xde00,
         "$8000-$9FFF ROM: enabled\n$A000-$BFFF ROM: disabled\n"},
        {"Simons' BASIC 0.1", 4, "CARTSIMON", 0, 1, body({1}, 0x4000), 0, 0xde00,
         "$8000-$9FFF ROM: enabled\n$A000-$BFFF ROM: enabled\n"},
        {"Simons' BASIC 0.2", 4, "CARTSIMON", 0, 2, body({1}, 0x4000), -1, 0, nullptr},
        {"Simons' BASIC short", 4, "CARTSIMON", 0, 1, body({1}, 0x3fff), -1, 0, nullptr},
        {"Blackbox V3", 65, "CARTBB3", 1, 0, body({0}, 0x2000), 0, 0xdf00, "Status: Disabled\n"},
        {"Blackbox V3 1.1", 65, "CARTBB3", 1, 1, body({0}, 0x2000), -1, 0, nullptr},
        {"BIS-Plus", 68, "CARTBB3", 1, 0, body({1, 4}, 0x2000), 0, 0xde00,
         "ROM Size: 4KiB\nStatus: Enabled\n"},
        {"BIS-Plus reading Blackbox V3's layout", 68, "CARTBB3", 1, 0, body({1}, 0x2000), -1, 0, nullptr},
        {"BIS-Plus size 3", 68, "CARTBB3", 1, 0, body({1, 3}, 0x2000), -1, 0, nullptr},
        {"Warp Speed 0.0", 16, "CARTWARP", 0, 0, body({}, 0x4000), 0, 0xde00, "$8000-$9FFF ROM: disabled\n"},
        {"REX Utility", 12, "CARTREXUTIL", 0, 1, body({1}, 0x80000), 0, 0xdf00, "$8000-$9FFF ROM: enabled\n"},
        {"REX Utility 8 KiB only", 12, "CARTREXUTIL", 0, 1, body({1}, 0x2000), -1, 0, nullptr},
        {"Mikro Assembler", 28, "CARTMIKROASS", 0, 0, body({}, 0x2000), 0, 0, nullptr},
        {"Mikro Assembler 0.1", 28, "CARTMIKROASS", 0, 1, body({}, 0x2000), -1, 0, nullptr},
        {"MACH 5 missing", 51, "CARTZIPP", 0, 1, body({1}, 0x2000), -1, 0, nullptr},
    };
    std::string path = dir + "/m.vsf";
    for (const Case &c : cases) {
        // Simons' BASIC and Warp Speed need 16 KiB to attach; the other ids in this table take 8
        // KiB.
        const uint32_t size = c.id == 4 || c.id == 16 ? 0x4000 : 0x2000;
        ASSERT_EQ(cartridge_attach_image(c.id, put(Bytes(size, 0x11)).c_str()), 0) << c.what;
        const cart_hooks_t *h = cart_hooks_of(c.id);
        h->detach();  // as the cartridge snapshot does before the modules
        ASSERT_EQ(cart_fixture::write_module(path, c.name, c.major, c.minor, c.body), 0);
        // Cleared so that an error code left by an earlier case is not taken for this one's.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, h->snapshot_read), c.result) << c.what;
        // Picks the 0.2 and 1.1 modules. Testing for minor 1 alone would also catch the good 0.1
        // modules of Simons' BASIC and the REX Utility.
        if (c.minor == 2 || (c.major == 1 && c.minor == 1)) {
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION) << c.what;
        }
        if (c.result == 0) {
            // The last byte of the 8 KiB, so the whole bank must have been filled.
            EXPECT_EQ(cart_roml_banks[0x1fff], 0x5a) << c.what;
            if (c.dump != nullptr) {
                EXPECT_EQ(dump_of(c.page), c.dump) << c.what;
            }
        } else {
            // This covers the short body too: a reader that copied ROML before it met the end
            // would leave 0x5a here.
            EXPECT_EQ(cart_roml_banks[0], 0x11) << c.what << ": the banks are left alone";
        }
        cartridge_detach_image(-1);
    }
}

// Every module written and read back; the REX Utility's holds 512 KiB of
// ROML. None of the cartridges takes the freeze button.
TEST_F(RomCarts, SnapshotModulesRoundTripAndNoneFreezes)
{
    const int ids[] = {65, 66, 68, 83, 51, 16, 4, 11, 12, 63, 28};
    std::string path = dir + "/r.vsf";
    for (int id : ids) {
        // The five ids with a ROMH bank get 16 KiB, the others 8 KiB.
        const uint32_t size = id == 66 || id == 83 || id == 16 || id == 4 || id == 11 ? 0x4000 : 0x2000;
        // Starting the ramp at the id gives each cartridge other bytes, so contents left from the
        // previous one cannot pass.
        Bytes img = ramp((uint8_t)id, size);
        ASSERT_EQ(cartridge_attach_image(id, put(img).c_str()), 0) << id;
        EXPECT_FALSE(cart_freeze_allowed()) << id;
        const cart_hooks_t *h = cart_hooks_of(id);
        ASSERT_EQ(okra_test::write_snapshot(path, h->snapshot_write), 0) << id;
        // Both pages are joined because the cartridges list their lines on different ones.
        std::string before = dump_of(0xde00) + dump_of(0xdf00);
        h->detach();
        // With the banks zeroed, the bytes compared below can only come from the snapshot.
        memset(cart_roml_banks, 0, 0x2000);
        memset(cart_romh_banks, 0, 0x2000);
        ASSERT_EQ(okra_test::read_snapshot(path, h->snapshot_read), 0) << id;
        EXPECT_EQ(dump_of(0xde00) + dump_of(0xdf00), before) << id;
        EXPECT_EQ(cart_roml_banks[0x1e05], img[0x1e05]) << id;
        if (size == 0x4000) {
            // ROMH offset 0x105 is image offset 0x2000 + 0x105.
            EXPECT_EQ(cart_romh_banks[0x105], img[0x2105]) << id;
        }
        if (id == 12) {
            // The file is opened a second time only to measure the module: one register byte and
            // 0x80000 ROM bytes must be readable, and the next read must fail.
            okra_test::read_snapshot(path, [](snapshot_t *s) {
                uint8_t major, minor;
                snapshot_module_t *m = snapshot_module_open(s, "CARTREXUTIL", &major, &minor);
                EXPECT_NE(m, nullptr);
                std::vector<uint8_t> all(1 + 0x80000);
                EXPECT_EQ(snapshot_module_read_byte_array(m, all.data(), (unsigned int)all.size()), 0);
                uint8_t more;
                EXPECT_LT(snapshot_module_read_byte(m, &more), 0) << "nothing behind";
                snapshot_module_close(m);
                return 0;
            });
        }
        cartridge_detach_image(-1);
    }
}

}  // namespace
