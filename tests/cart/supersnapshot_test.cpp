// Super Snapshot V5 in-process: the register, RAM mapping, the ROM-off
// state, freezing, the RAM expansion and snapshots.
#include <gtest/gtest.h>

#include "c64/c64io.h"
#include "c64/maincpu.h"
#include "cart/cart_internal.h"
#include "cart/cartridge.h"
#include "cart/supersnapshot.h"
#include "crt_builder.h"
#include "framework/resources.h"
#include "framework/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::build;
using crt_test::Bytes;
using crt_test::Chip;
using crt_test::Crt;

// Attaching works from a path, so the image bytes go to a file first.
std::string put(const Bytes &b)
{
    std::string path = okra_test::make_temp_dir("ss5") + "/image";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

// 16 KiB bank n: ROML 0x50+n with page $1E00 marked 0xe0+n, ROMH 0xd0+n.
Bytes ss_bank(int n)
{
    // Bank 2, for example, reads $52 in ROML, $E2 in the marked page and $D2 in ROMH, so one byte
    // tells both the bank and the area. The marked page is the one seen through $DE00.
    Bytes b(0x4000, (uint8_t)(0x50 + n));
    std::fill(b.begin() + 0x1e00, b.begin() + 0x1f00, (uint8_t)(0xe0 + n));
    std::fill(b.begin() + 0x2000, b.end(), (uint8_t)(0xd0 + n));
    return b;
}

// Joins the banks in order: 4 give 64 KiB and 8 give 128 KiB.
Bytes ss_raw(int banks)
{
    Bytes all;
    for (int n = 0; n < banks; n++) {
        Bytes one = ss_bank(n);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

// Gives each test a detached cartridge port, a working freeze alarm and its own snapshot path.
class SuperSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        if (!resources_exists("SSRamExpansion")) {
            // The registry is started only when neither name shows it running already; otherwise
            // the cartridge's settings are just added to it.
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(ss5_resources_init(), 0);
        }
        cartridge_detach_image(-1);
        cart_freeze_init();
        snap = okra_test::make_temp_dir("ss5snap") + "/s.vsf";
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
    }
    // Writing and reading share one path, so a call with true has to come before one with false.
    // Returns -1 when the file cannot be opened, else the result of the modules.
    int snapshot(bool writing)
    {
        uint8_t major, minor;
        snapshot_t *s = writing ? snapshot_create(snap.c_str(), 1, 0, "C64")
                                : snapshot_open(snap.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -1;
        }
        int rc = writing ? cartridge_snapshot_write_modules(s) : cartridge_snapshot_read_modules(s);
        snapshot_close(s);
        return rc;
    }
    okra_test::BareMainCpu cpu;
    std::string snap;
};

// The rows act on one attached cartridge and build on each other: the last one shows that $03,
// which worked in the first, does nothing once the register is off.
TEST_F(SuperSnapshot, V5RegisterTable)
{
    ASSERT_EQ(cartridge_attach_image(20, put(ss_raw(4)).c_str()), 0);
    EXPECT_EQ(export_lines.game, 1);  // 16k game after attach
    EXPECT_EQ(export_lines.exrom, 1);
    EXPECT_EQ(cart_roml_read(0x8000), 0x50);
    struct Case {
        uint8_t value;
        // A roml of -2 expects RAM at $8000, and an io1 of -1 skips the $DE page check.
        int game, exrom, roml, io1;
        bool nmi;
    };
    // Bit 2 is the low bank bit and bit 4 the next: $13 has only bit 4 set and gives bank 2. $37
    // has both and gives bank 3, as four banks leave bit 5 without effect.
    const Case cases[] = {
        {0x03, 0, 1, 0x50, 0xe0, false},  // 8k game, NMI released
        {0x00, 1, 0, -2, 0xe0, false},    // ultimax, RAM at $8000, NMI not released
        {0x07, 0, 1, 0x51, 0xe1, false},  // bank 1
        {0x13, 0, 1, 0x52, 0xe2, false},  // bank 2
        {0x37, 0, 1, 0x53, 0xe3, false},  // bit 5 ignored with 4 banks
        {0x0a, 1, 1, 0x00, -1, false},    // 16k game, ROM and register off
        {0x03, 1, 1, 0x00, -1, false},    // ignored
    };
    for (const Case &c : cases) {
        c64io_store(0xde00, c.value);
        SCOPED_TRACE(testing::Message() << std::hex << int(c.value));
        EXPECT_EQ(export_lines.game, c.game);
        EXPECT_EQ(export_lines.exrom, c.exrom);
        if (c.roml == -2) {
            // RAM is proved by storing a value no ROM bank holds. It stays there and is found
            // again after the freeze below.
            cart_ultimax_roml_store(0x8010, 0x77);
            EXPECT_EQ(cart_roml_read(0x8010), 0x77);
        } else {
            EXPECT_EQ(cart_roml_read(0x8010), c.roml);
        }
        if (c.io1 >= 0) {
            EXPECT_EQ(c64io_read(0xde05), c.io1);
        }
        EXPECT_EQ(cart_nmi_asserted() != 0, c.nmi);
    }
    EXPECT_EQ(c64io_peek(0xde05), 0xe0);  // peek answers while off (bank 0)

    // A freeze ends the off state and maps the RAM in ultimax.
    cartridge_trigger_freeze();
    // Runs up to the clock of the pending freeze alarm and 3 cycles past it, so that the freeze
    // has taken effect before the checks.
    cpu.run(cart_freeze_alarm_clk() - maincpu_clock + 3);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(cart_roml_read(0x8010), 0x77);
    EXPECT_EQ(cart_romh_read(0xe000), 0xd0);
    EXPECT_TRUE(cart_nmi_asserted());
    c64io_store(0xde00, 0x03);  // bit 0 releases it
    EXPECT_FALSE(cart_nmi_asserted());

    // The $03 above had selected the 8k game, so the ultimax lines below show that this call sets
    // the start state anew.
    cartridge_init_config();  // the machine starts in the cartridge
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
}

TEST_F(SuperSnapshot, V5EightBanksExpansionAndCrt)
{
    ASSERT_EQ(cartridge_attach_image(20, put(ss_raw(8)).c_str()), 0);
    // With eight banks bit 5 counts as 4: $37 gives 1 + 2 + 4, bank 7. The same value gave bank 3
    // with four banks.
    c64io_store(0xde00, 0x37);
    EXPECT_EQ(cart_roml_read(0x8000), 0x57);
    EXPECT_EQ(cart_romh_read(0xa000), 0xd7);

    ASSERT_EQ(resources_set_int("SSRamExpansion", 1), 0);
    // The last byte of the 32 KiB, which are four banks of 8 KiB.
    EXPECT_EQ(cart_export_ram[0x7fff], 0);  // cleared
    for (uint8_t bank : {0, 1, 2, 3}) {
        // Bank bit 0 moves to register bit 2 and bank bit 1 to bit 4, so bank 3 gives $14. The
        // other bits stay 0, which keeps ultimax with RAM mapped.
        uint8_t value = (uint8_t)(((bank & 1) << 2) | ((bank & 2) << 3));
        c64io_store(0xde00, value);  // ultimax, RAM bank
        cart_ultimax_roml_store(0x8000, (uint8_t)(0xa0 + bank));
    }
    // Checked only after all four stores, so that banks sharing memory would have overwritten each
    // other.
    for (uint8_t bank : {0, 1, 2, 3}) {
        EXPECT_EQ(cart_export_ram[bank * 0x2000], 0xa0 + bank);
    }
    ASSERT_EQ(snapshot(true), 0);
    // Mapping and RAM are both spoiled, so the read has to restore the register value $14 as well
    // as the contents.
    c64io_store(0xde00, 0x03);
    std::fill(cart_export_ram, cart_export_ram + 0x8000, 0);
    ASSERT_EQ(snapshot(false), 0);
    EXPECT_EQ(cart_get_main_id(), 20);
    EXPECT_EQ(cart_roml_read(0x8000), 0xa3);  // RAM bank 3 mapped again
    EXPECT_EQ(cart_export_ram[0x2000], 0xa1);
    // TearDown does not reset this setting, so the test does.
    ASSERT_EQ(resources_set_int("SSRamExpansion", 0), 0);

    auto crt = [](int count, uint16_t load) {
        Crt c;
        c.type = 20;
        for (int n = 0; n < count; n++) {
            c.chips.push_back(Chip{.bank = (uint16_t)n, .load = load, .data = ss_bank(n)});
        }
        return put(build(c));
    };
    // Attached with id 0, so the type comes from the CRT header and the main id has to turn out as
    // 20.
    ASSERT_EQ(cartridge_attach_image(0, crt(4, 0x8000).c_str()), 0);
    EXPECT_EQ(cart_get_main_id(), 20);
    ASSERT_EQ(cartridge_attach_image(0, crt(8, 0x8000).c_str()), 0);
    // Counts below and just above four are refused, not padded or cut to a valid size.
    for (int bad : {3, 5}) {
        EXPECT_EQ(cartridge_attach_image(0, crt(bad, 0x8000).c_str()), -1) << bad;
    }
    EXPECT_EQ(cartridge_attach_image(0, crt(4, 0xa000).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(20, put(ss_raw(2)).c_str()), -1);
}

}  // namespace
