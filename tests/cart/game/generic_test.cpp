// Generic and Ocean cartridges attached in-process: what each image layout
// shows at $8000, $9000, $A000, $B000 and $E000, and the failures.
#include <gtest/gtest.h>

#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "crt_builder.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::build;
using crt_test::Bytes;
using crt_test::Crt;

// A raw image of 4 KiB quarters, each filled with its marker.
Bytes quarters(std::initializer_list<uint8_t> markers, size_t quarter = 0x1000)
{
    Bytes b;
    for (uint8_t m : markers) {
        Bytes q = bank(m, quarter);
        b.insert(b.end(), q.begin(), q.end());
    }
    return b;
}

std::string put(const Bytes &b)
{
    std::string path = okra_test::make_temp_dir("gen") + "/image";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

struct Seen {
    int id;
    uint8_t at8000, at9000, ata000, atb000, ate000;
};

Seen look(void)
{
    return {cart_get_main_id(), cart_roml_read(0x8000), cart_roml_read(0x9000),
            cart_romh_read(0xa000), cart_romh_read(0xb000), cart_romh_read(0xe000)};
}

class Generic : public ::testing::Test {
protected:
    // The cartridge state is global, so a test starts and ends with nothing attached. A failed
    // allocation is fatal here, and gtest then skips the test body.
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
    }
};

TEST_F(Generic, RawImagesShowWhereTheyBelong)
{
    Bytes with_address = quarters({1, 2});
    // The load address is little-endian, 00 80 for $8000, and makes the file 0x2002 bytes long.
    // The case expects the same view as the plain 8K image, so these two bytes must not shift the
    // data.
    with_address.insert(with_address.begin(), {0x00, 0x80});
    struct Case {
        const char *what;
        int type;
        Bytes image;
        Seen seen;  // ROMH of an 8 KiB image is not looked at (0)
    };
    // A missing quarter is filled by a mirror of the last one: 12K of {1, 2, 3} shows 3 at both
    // $A000 and $B000. An Ultimax image of 8K or less goes to ROMH, and ROML then reads 0xff.
    const Case cases[] = {
        {"8K", -3, quarters({1, 2}), {-3, 1, 2, 0, 0, 0}},
        {"4K mirrored", -3, quarters({1}), {-3, 1, 1, 0, 0, 0}},
        {"8K with load address", -3, with_address, {-3, 1, 2, 0, 0, 0}},
        {"16K", -2, quarters({1, 2, 3, 4}), {-2, 1, 2, 3, 4, 3}},
        {"12K", -2, quarters({1, 2, 3}), {-2, 1, 2, 3, 3, 3}},
        {"Ultimax 16K", -6, quarters({1, 2, 3, 4}), {-6, 1, 2, 3, 4, 3}},
        {"Ultimax 12K", -6, quarters({1, 2, 3}), {-6, 1, 2, 3, 3, 3}},
        {"Ultimax 8K", -6, quarters({3, 4}), {-6, 0xff, 0xff, 3, 4, 3}},
        {"Ultimax 4K", -6, quarters({3}), {-6, 0xff, 0xff, 3, 3, 3}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(c.type, put(c.image).c_str()), 0) << c.what;
        Seen s = look();
        EXPECT_EQ(s.id, c.seen.id) << c.what;
        EXPECT_EQ(s.at8000, c.seen.at8000) << c.what;
        EXPECT_EQ(s.at9000, c.seen.at9000) << c.what;
        if (c.type != -3) {
            EXPECT_EQ(s.ata000, c.seen.ata000) << c.what;
            EXPECT_EQ(s.atb000, c.seen.atb000) << c.what;
        }
    }
    // 5000 bytes is neither 4 KiB (4096) nor 8 KiB (8192), with or without a load address. The
    // refusal also drops the cartridge of the last case, so the id is -1.
    EXPECT_EQ(cartridge_attach_image(-3, put(bank(1, 5000)).c_str()), -1);
    EXPECT_EQ(cart_get_main_id(), -1);
}

TEST_F(Generic, CrtLayoutsOfTypeZero)
{
    struct Case {
        const char *what;
        std::vector<crt_test::Chip> chips;
        // Load addresses and sizes decide the id, as the type is 0 in all rows; -1 marks an image
        // that must be refused.
        int id;
        uint8_t at8000, ata000, ate000;
    };
    // 4K at $F000 fills only the top half of ROMH: $E000 reads 0xff and $F000 reads 5. Columns
    // that do not apply to the id hold 0 and are not compared.
    const Case cases[] = {
        {"8K", {{.data = bank(1)}}, -3, 1, 0, 0},
        {"16K", {{.data = quarters({1, 2, 3, 4})}}, -2, 1, 3, 0},
        {"$8000 and $E000", {{.data = bank(1)}, {.load = 0xe000, .data = bank(4)}}, -6, 1, 0, 4},
        {"4K at $F000", {{.load = 0xf000, .data = bank(5, 0x1000)}}, -6, 0xff, 0, 0xff},
        {"only $A000", {{.load = 0xa000, .data = bank(2)}}, -1, 0, 0, 0},
        {"no chip", {}, -1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Crt crt;
        crt.chips = c.chips;
        int rc = cartridge_attach_image(0, put(build(crt)).c_str());
        EXPECT_EQ(rc, c.id == -1 ? -1 : 0) << c.what;
        EXPECT_EQ(cart_get_main_id(), c.id) << c.what;
        if (c.id == -1) {
            continue;
        }
        EXPECT_EQ(cart_roml_read(0x8000), c.at8000) << c.what;
        if (c.id == -2) {
            EXPECT_EQ(cart_romh_read(0xa000), c.ata000) << c.what;
        }
        if (c.id == -6) {
            EXPECT_EQ(cart_romh_read(0xe000), c.ate000) << c.what;
            // The Ultimax row with one chip has its 4 KiB at $F000 marked 5; in the row with two,
            // $F000 is the upper half of the packet marked 4.
            EXPECT_EQ(cart_romh_read(0xf000), c.id == -6 && c.chips.size() == 1 ? 5 : 4)
                << c.what;
        }
    }
}

TEST_F(Generic, UltimaxFetchShowsTheTopOfRomh)
{
    ASSERT_EQ(cartridge_attach_image(-6, put(quarters({1, 2, 3, 4})).c_str()), 0);
    // The fetch address 0x1000 must land on marker 4, the last 4 KiB of the image, and not on
    // marker 3, where ROMH begins.
    uint8_t *p = cartridge_ultimax_phi1_ptr(0x1000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(*p, 4);
    // A generic 16K cart leaves the VIC-II's view on RAM.
    ASSERT_EQ(cartridge_attach_image(-2, put(quarters({1, 2, 3, 4})).c_str()), 0);
    EXPECT_EQ(cartridge_ultimax_phi1_ptr(0x1000), nullptr);
    EXPECT_EQ(cartridge_peek_mem(0xa000), 3);
}

TEST_F(Generic, DirectReadWindowFollowsTheBank)
{
    ASSERT_EQ(cartridge_attach_image(-2, put(quarters({1, 2, 3, 4})).c_str()), 0);
    uint8_t *base = nullptr;
    uint32_t start = 0, limit = 0;
    // The call fills in base, start and limit for the window around the address. base is biased so
    // that it is indexed with the full CPU address: base[0x9000] is the second quarter, marker 2.
    cart_mmu_translate(0x9000, &base, &start, &limit);
    EXPECT_EQ(start, 0x8000u);
    EXPECT_EQ(limit, 0x9ffdu);
    EXPECT_EQ(base[0x9000], 2);
    cart_set_main_roml_bank(2);
    cart_mmu_translate(0x9000, &base, &start, &limit);
    // A ROML bank is 8 KiB, so bank 2 begins at 2 * 0x2000 = 0x4000, and the bias puts it under
    // address 0x8000.
    EXPECT_EQ(base + 0x8000, cart_roml_banks + 0x4000);
    cart_mmu_translate(0xb000, &base, &start, &limit);
    EXPECT_EQ(limit, 0xbffdu);
    EXPECT_EQ(base[0xb000], 4);
    // Outside the cartridge windows base becomes null, so it must be tested before it is indexed.
    cart_mmu_translate(0x7000, &base, &start, &limit);
    EXPECT_EQ(base, nullptr);
}

TEST_F(Generic, PortLineModes)
{
    cart_main_id = CARTRIDGE_GENERIC_8KB;
    // The second argument carries the mode in bits 0-1 and the bank from bit 2 up: 3 | (5 << 2) is
    // 0x17, mode 3 and bank 5 for both ROML and ROMH.
    cart_set_main_config(3, 3 | (5 << 2), 0);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(cart_roml_bank, 5);
    EXPECT_EQ(cart_romh_bank, 5);
    EXPECT_EQ(export_lines.ultimax_phi1, 1);
    EXPECT_EQ(export_lines.ultimax_phi2, 1);
    cart_set_main_config(2, 3, CMODE_PHI2_RAM);
    EXPECT_EQ(export_lines.ultimax_phi1, 0);
    EXPECT_EQ(export_lines.ultimax_phi2, 0);
    // The largest byte gives the highest bank: 0xff >> 2 = 63.
    cart_set_main_config(0, 0x1ff & 0xff, 0);
    EXPECT_EQ(cart_roml_bank, 63);
    cart_set_main_config(0, 0, CMODE_EXPORT_RAM);
    // With the export RAM flag a ROML read takes its byte from this array: $8123 is offset 0x123.
    cart_export_ram[0x123] = 0x77;
    EXPECT_EQ(cart_roml_read(0x8123), 0x77);
    // The id and the lines were set by hand, so they are put back by hand before the next test.
    cart_main_id = CARTRIDGE_NONE;
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
}

TEST_F(Generic, OceanBanksAndRefusedPackets)
{
    Crt ocean;
    ocean.type = 5;
    for (uint16_t b = 0; b < 16; b++) {
        ocean.chips.push_back({.bank = b, .load = (uint16_t)(b < 8 ? 0x8000 : 0xa000),
                               .data = bank((uint8_t)(0x40 + b))});
    }
    ASSERT_EQ(cartridge_attach_image(0, put(build(ocean)).c_str()), 0);
    EXPECT_EQ(cart_get_main_id(), 5);
    EXPECT_EQ(export_lines.game, 1);  // below 512 KiB: 16 KiB mode
    // Sixteen banks leave four bank bits: 0x13 & 0x0f = 3, seen in both ROML and ROMH.
    c64io_store(0xde00, 0x13);
    EXPECT_EQ(cart_roml_read(0x8000), 0x43);
    EXPECT_EQ(cart_romh_read(0xa000), 0x43);
    // A raw 8K image replaces it.
    ASSERT_EQ(cartridge_attach_image(-3, put(bank(9)).c_str()), 0);
    EXPECT_EQ(cart_get_main_id(), -3);

    struct Case {
        const char *what;
        crt_test::Chip chip;
    };
    // Each row changes one property of a plain 8 KiB packet, so the refusal can be put down to it.
    // Bank 64 is the first number past the 64 banks of the 512 KiB image below.
    const Case bad[] = {
        {"bank 64", {.bank = 64, .data = bank(1)}},
        {"size 4K", {.data = bank(1, 0x1000)}},
        {"load $E000", {.load = 0xe000, .data = bank(1)}},
    };
    for (const Case &c : bad) {
        Crt crt;
        crt.type = 5;
        crt.chips.push_back(c.chip);
        EXPECT_EQ(cartridge_attach_image(0, put(build(crt)).c_str()), -1) << c.what;
        EXPECT_EQ(cart_get_main_id(), -1) << c.what;
    }
    Crt empty;
    empty.type = 5;
    EXPECT_EQ(cartridge_attach_image(0, put(build(empty)).c_str()), -1);

    // 64 banks of 0x2000 bytes make 0x80000, 512 KiB. A bank's marker is its own number, so
    // storing 0x3f must read back 0x3f.
    Bytes big;
    for (int b = 0; b < 64; b++) {
        Bytes one = bank((uint8_t)b);
        big.insert(big.end(), one.begin(), one.end());
    }
    ASSERT_EQ(cartridge_attach_image(5, put(big).c_str()), 0);
    EXPECT_EQ(export_lines.game, 0);  // 512 KiB: 8 KiB mode
    c64io_store(0xde00, 0x3f);
    EXPECT_EQ(cart_roml_read(0x8000), 0x3f);
}

TEST_F(Generic, UnknownAndUnbuiltTypesAreRefused)
{
    // The packet is an ordinary 8 KiB one, so the type alone causes the refusal.
    for (uint16_t type : {33, 40, 0x7fff}) {
        Crt crt;
        crt.type = type;
        crt.chips.push_back({.data = bank(1)});
        EXPECT_EQ(cartridge_attach_image(0, put(build(crt)).c_str()), -1) << type;
    }
    EXPECT_EQ(cartridge_attach_image(33, put(bank(1, 0x8000)).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(0, put(Bytes(200, 0)).c_str()), -1);
    // -1 asks for no cartridge and succeeds, although the test writes no file "x"; a null path
    // with type 0 fails.
    EXPECT_EQ(cartridge_attach_image(-1, "x"), 0);
    EXPECT_EQ(cartridge_attach_image(0, nullptr), -1);
}

}  // namespace
