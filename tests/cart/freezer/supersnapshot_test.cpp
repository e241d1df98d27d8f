// Super Snapshot V5 and V4 in-process: the registers, RAM mapping, the
// ROM-off state, V4's counter, freezing, the RAM expansion, .crt layouts
// and snapshots.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "cart/freezer/supersnapshot.h"
#include "crt_builder.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::build;
using crt_test::Bytes;
using crt_test::Chip;
using crt_test::Crt;

// Attaching takes a path, so image bytes built in memory go through a file before the cartridge
// code can load them.
std::string put(const Bytes &b)
{
    std::string path = okra_test::make_temp_dir("ss5") + "/image";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

// 16 KiB bank n: ROML 0x50+n with pages $1E00 and $1F00 marked 0xe0+n and
// 0xf0+n, ROMH 0xd0+n.
Bytes ss_bank(int n)
{
    // The markers of different areas stay apart for the bank numbers used here, so one read names
    // both bank and area: bank 7 gives 0x57, 0xe7, 0xf7 and 0xd7. The later fills overwrite parts
    // of the first, so their order matters.
    Bytes b(0x4000, (uint8_t)(0x50 + n));
    std::fill(b.begin() + 0x1e00, b.begin() + 0x1f00, (uint8_t)(0xe0 + n));
    std::fill(b.begin() + 0x1f00, b.begin() + 0x2000, (uint8_t)(0xf0 + n));
    std::fill(b.begin() + 0x2000, b.end(), (uint8_t)(0xd0 + n));
    return b;
}

// Lays the 16 KiB banks end to end without a header. The count sets the image size, which the
// tests use for both good and refused images: 2 banks are 32 KiB, 8 are 128 KiB.
Bytes ss_raw(int banks)
{
    Bytes all;
    for (int n = 0; n < banks; n++) {
        Bytes one = ss_bank(n);
        all.insert(all.end(), one.begin(), one.end());
    }
    return all;
}

class SuperSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        // Resources outlive a single test, so a later test in the same process finds the name
        // registered and skips this. The inner check covers a resource table that another suite
        // has already set up.
        if (!resources_exists("SSRamExpansion")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(ss5_resources_init(), 0);
        }
        // Starts from an empty slot even if an earlier test left a cartridge attached.
        cartridge_detach_image(-1);
        cart_freeze_init();
        snap = okra_test::make_temp_dir("ss5snap") + "/s.vsf";
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        cart_freeze_shutdown();
    }
    okra_test::BareMainCpu cpu;
    std::string snap;
};

// The rows run in order on one attached cartridge, so a row may depend on the stores before it.
// The row with 0x0a turns the register off, and the 0x03 after it shows that the store has no
// effect.
TEST_F(SuperSnapshot, V5RegisterTable)
{
    ASSERT_EQ(cartridge_attach_image(20, put(ss_raw(4)).c_str()), 0);
    EXPECT_EQ(export_lines.game, 1);  // 16k game after attach
    EXPECT_EQ(export_lines.exrom, 1);
    EXPECT_EQ(cart_roml_read(0x8000), 0x50);
    struct Case {
        uint8_t value;
        int game, exrom, roml, io1;
        bool nmi;
    };
    // The bank number is spread over the value: bit 2 counts 1, bit 4 counts 2 and, with 8 banks,
    // bit 5 counts 4. 0x13 has bit 4 set and bit 2 clear, which is bank 2; 0x37 would be bank 7,
    // but shows bank 3 of 4.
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
        // A value that reads back after a store can't be ROM. The 0x77 stays in the RAM and is
        // looked for again after the freeze below.
        if (c.roml == -2) {
            cart_ultimax_roml_store(0x8010, 0x77);
            EXPECT_EQ(cart_roml_read(0x8010), 0x77);
        } else {
            EXPECT_EQ(cart_roml_read(0x8010), c.roml);
        }
        // I/O-1 shows page $1E00 of the selected ROM bank, hence the 0xe0+n markers. The rows with
        // the register off give -1 and skip the read.
        if (c.io1 >= 0) {
            EXPECT_EQ(c64io_read(0xde05), c.io1);
        }
        EXPECT_EQ(cart_nmi_asserted() != 0, c.nmi);
    }
    EXPECT_EQ(c64io_peek(0xde05), 0xe0);  // peek answers while off (bank 0)

    // A freeze ends the off state and maps the RAM in ultimax.
    cartridge_trigger_freeze();
    // Runs to 3 cycles past the clock of the freeze alarm, so the alarm is behind the CPU when the
    // lines are checked. The distance has to be taken after the trigger.
    cpu.run(cart_freeze_alarm_clk() - maincpu_clock + 3);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
    // The byte stored by the ultimax row of the table, so the freeze maps the same RAM and leaves
    // its contents alone.
    EXPECT_EQ(cart_roml_read(0x8010), 0x77);
    EXPECT_EQ(cart_romh_read(0xe000), 0xd0);
    EXPECT_TRUE(cart_nmi_asserted());
    // The same value was ignored at the end of the table; that it works here shows the register is
    // live again.
    c64io_store(0xde00, 0x03);  // bit 0 releases it
    EXPECT_FALSE(cart_nmi_asserted());

    cartridge_init_config();  // the machine starts in the cartridge
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
}

TEST_F(SuperSnapshot, V5EightBanksExpansionAndCrt)
{
    ASSERT_EQ(cartridge_attach_image(20, put(ss_raw(8)).c_str()), 0);
    // The value that gave bank 3 with 4 banks: with 8 banks bit 5 counts too, so 1 + 2 + 4 selects
    // bank 7.
    c64io_store(0xde00, 0x37);
    EXPECT_EQ(cart_roml_read(0x8000), 0x57);
    EXPECT_EQ(cart_romh_read(0xa000), 0xd7);

    ASSERT_EQ(resources_set_int("SSRamExpansion", 1), 0);
    EXPECT_EQ(cart_export_ram[0x7fff], 0);  // cleared
    for (uint8_t bank : {0, 1, 2, 3}) {
        // Puts bit 0 of the bank into bit 2 and bit 1 into bit 4, as for ROM banks. Bank 3 becomes
        // 0x04 | 0x10 = 0x14; bits 0 and 1 stay clear, which keeps ultimax with RAM at $8000.
        uint8_t value = (uint8_t)(((bank & 1) << 2) | ((bank & 2) << 3));
        c64io_store(0xde00, value);  // ultimax, RAM bank
        cart_ultimax_roml_store(0x8000, (uint8_t)(0xa0 + bank));
    }
    // Checked after all four stores, not in between: if two banks shared memory, the later store
    // would have replaced the earlier marker.
    for (uint8_t bank : {0, 1, 2, 3}) {
        EXPECT_EQ(cart_export_ram[bank * 0x2000], 0xa0 + bank);
    }
    ASSERT_EQ(okra_test::write_snapshot(snap, cartridge_snapshot_write_modules), 0);
    // The snapshot was taken with 0x14 in the register. Changing the mapping and wiping the RAM
    // makes sure that what is read below comes from the snapshot.
    c64io_store(0xde00, 0x03);
    std::fill(cart_export_ram, cart_export_ram + 0x8000, 0);
    ASSERT_EQ(okra_test::read_snapshot(snap, cartridge_snapshot_read_modules), 0);
    EXPECT_EQ(cart_get_main_id(), 20);
    EXPECT_EQ(cart_roml_read(0x8000), 0xa3);  // RAM bank 3 mapped again
    EXPECT_EQ(cart_export_ram[0x2000], 0xa1);
    // The fixture doesn't reset this resource, so it is put back here for the tests that follow.
    ASSERT_EQ(resources_set_int("SSRamExpansion", 0), 0);

    auto crt = [](int count, uint16_t load) {
        Crt c;
        c.type = 20;
        for (int n = 0; n < count; n++) {
            c.chips.push_back(Chip{.bank = (uint16_t)n, .load = load, .data = ss_bank(n)});
        }
        return put(build(c));
    };
    // With ID 0 the type comes from the .crt header, as the main ID shows. Sets of 4 and 8 banks
    // are accepted; 3 and 5 banks, or packets loading at $A000, are refused.
    ASSERT_EQ(cartridge_attach_image(0, crt(4, 0x8000).c_str()), 0);
    EXPECT_EQ(cart_get_main_id(), 20);
    ASSERT_EQ(cartridge_attach_image(0, crt(8, 0x8000).c_str()), 0);
    for (int bad : {3, 5}) {
        EXPECT_EQ(cartridge_attach_image(0, crt(bad, 0x8000).c_str()), -1) << bad;
    }
    EXPECT_EQ(cartridge_attach_image(0, crt(4, 0xa000).c_str()), -1);
    EXPECT_EQ(cartridge_attach_image(20, put(ss_raw(2)).c_str()), -1);
}

TEST_F(SuperSnapshot, V4RegisterAndCounterTable)
{
    ASSERT_EQ(cartridge_attach_image(40, put(ss_raw(2)).c_str()), 0);
    // roml -1: the RAM shows at $8000-$9FFF; -2: not looked at
    struct Case {
        uint16_t addr;
        int value;  // -1: no store
        int game, exrom, roml, romh;
        uint8_t counter;
    };
    // The rows build on each other. A store to $DF01 is compared with the counter: from 0xff, 0xfe
    // is one down and is taken over; from 0xfe, 0xff is one up. The same value again or a jump
    // such as 0xfc leaves the counter at 0xfe.
    const Case cases[] = {
        {0xdf00, -1, 1, 1, 0x51, 0xd1, 0xff},    // 16k game, bank 1
        // the counter works on the mode byte, 9 before any $DF00 store:
        // bank 2 does not exist, bank 0 shows
        {0xdf01, 0xfe, 1, 0, -1, 0xd0, 0xfe},    // counting down: ultimax with RAM
        {0xdf01, 0xff, 1, 1, 0x50, 0xd0, 0xff},  // counting up: 16k game
        {0xdf01, 0xfe, 1, 0, -1, 0xd0, 0xfe},
        {0xdf01, 0xfe, 1, 0, 0x50, 0xd0, 0xfe},  // neither: ultimax, ROM again
        {0xdf01, 0xfc, 1, 0, 0x50, 0xd0, 0xfe},  // a jump is no count
        {0xdf00, 0x08, 0, 0, -2, -2, 0xfe},      // off
        {0xdf00, 0x00, 1, 0, -1, 0xd0, 0xfe},    // ultimax, RAM, bank 0
        {0xdf00, 0x05, 0, 1, 0x51, -2, 0xfe},    // 8k game, bank 1
        {0xdf00, 0x80, 1, 1, 0x50, 0xd0, 0xfe},  // 16k game
        {0xdf00, 0x06, 1, 1, 0x51, 0xd1, 0xfe},  // 16k game, bank 1
        {0xdf01, 0xfd, 1, 0, -1, 0xd1, 0xfd},    // down: ultimax keeps bank 1
        {0xdf01, 0xfe, 1, 1, 0x51, 0xd1, 0xfe},  // up: 16k game, bank 1
        {0xdf02, 0x08, 1, 1, 0x51, 0xd1, 0xfe},  // $DF02 on does nothing
    };
    for (const Case &c : cases) {
        // The first row stores nothing and so checks the state right after attaching.
        if (c.value >= 0) {
            c64io_store(c.addr, (uint8_t)c.value);
        }
        SCOPED_TRACE(testing::Message() << std::hex << c.addr << "=" << c.value);
        EXPECT_EQ(export_lines.game, c.game);
        EXPECT_EQ(export_lines.exrom, c.exrom);
        if (c.roml == -1) {
            cart_ultimax_roml_store(0x8010, 0x66);
            EXPECT_EQ(cart_roml_read(0x8010), 0x66);
            // Looks into the buffer as well, which proves that $8010 is offset $10 of the
            // cartridge RAM. The byte is cleared afterwards so that the next RAM row can't pass on
            // an old 0x66.
            EXPECT_EQ(cart_export_ram[0x10], 0x66);
            cart_export_ram[0x10] = 0;
        } else if (c.roml >= 0) {
            EXPECT_EQ(cart_roml_read(0x8010), c.roml);
        }
        if (c.romh >= 0) {
            // ROMH sits at $E000 in ultimax (game set, exrom clear) and at $A000 in a 16k game, so
            // the address follows the lines the row expects.
            EXPECT_EQ(cart_romh_read(c.game && !c.exrom ? 0xe010 : 0xa010), c.romh);
        }
        EXPECT_EQ(c64io_read(0xdf01), c.counter);
        // I/O-2 shows ROM page $1F00 next to the counter. The mask folds a bank number beyond the
        // two that exist: 2 & 1 gives bank 0 and the marker 0xf0.
        EXPECT_EQ(c64io_read(0xdf10), 0xf0 + (cart_roml_bank & 1));
    }

    // I/O-1 is the RAM's page $1E00.
    c64io_store(0xde10, 0x33);
    EXPECT_EQ(cart_export_ram[0x1e10], 0x33);
    EXPECT_EQ(c64io_read(0xde10), 0x33);

    // With the counter at 0 every mode of $DF00 keeps the RAM.
    for (int v = 0xfd; v >= 0; v--) {
        c64io_store(0xdf01, (uint8_t)v);
    }
    EXPECT_EQ(c64io_read(0xdf01), 0);
    c64io_store(0xdf00, 0x01);  // 8k game
    EXPECT_EQ(export_lines.exrom, 1);
    EXPECT_EQ(export_lines.game, 0);
    // $9E10 is RAM offset $1E10, written through $DE10 above. ROM bank 0 would answer 0xe0 here.
    EXPECT_EQ(cart_roml_read(0x9e10), 0x33);

    // A freeze maps bank 0 and the RAM in ultimax; the counter stays.
    cart_fixture::freeze(cpu);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(cart_romh_read(0xe000), 0xd0);
    EXPECT_EQ(cart_roml_read(0x9e10), 0x33);
    EXPECT_TRUE(cart_nmi_asserted());
    EXPECT_EQ(c64io_read(0xdf01), 0);

    // Taken with the counter at 0 and the freeze NMI still pending. Detaching and wiping the RAM
    // removes that state, so the checks below rest on what the snapshot restores.
    ASSERT_EQ(okra_test::write_snapshot(snap, cartridge_snapshot_write_modules), 0);
    cartridge_detach_image(-1);
    std::fill(cart_export_ram, cart_export_ram + 0x2000, 0);
    ASSERT_EQ(okra_test::read_snapshot(snap, cartridge_snapshot_read_modules), 0);
    EXPECT_EQ(cart_get_main_id(), 40);
    EXPECT_EQ(c64io_read(0xdf01), 0);
    EXPECT_EQ(c64io_read(0xde10), 0x33);
    // only bit 1 of $DF00 lets the NMI go
    c64io_store(0xdf00, 0x81);
    EXPECT_TRUE(cart_nmi_asserted());
    c64io_store(0xdf00, 0x02);
    EXPECT_FALSE(cart_nmi_asserted());
    cartridge_init_config();  // 16k game, bank 1
    EXPECT_EQ(cart_roml_read(0x8000), 0x51);
}

TEST_F(SuperSnapshot, V4CrtLayouts)
{
    // Cuts a 16 KiB bank into the 8 KiB that belong at $8000 or, with romh set, the 8 KiB for
    // $A000.
    auto half = [](int bank, bool romh) {
        Bytes b = ss_bank(bank);
        return romh ? Bytes(b.begin() + 0x2000, b.end()) : Bytes(b.begin(), b.begin() + 0x2000);
    };
    struct Packet {
        uint16_t bank, load;
        Bytes data;
    };
    struct Case {
        const char *what;
        std::vector<Packet> packets;
        bool ok;
    };
    // Two layouts of 8 KiB packets are valid. With all four at $8000, even bank numbers carry ROML
    // and odd ones ROMH, so packet 3 is ROMH of bank 1. With both load addresses, bank and address
    // place a packet, whatever its position in the file.
    const Case cases[] = {
        {"two of 16 KiB", {{0, 0x8000, ss_bank(0)}, {1, 0x8000, ss_bank(1)}}, true},
        {"four of 8 KiB, banks 0-3",
         {{0, 0x8000, half(0, false)}, {1, 0x8000, half(0, true)}, {2, 0x8000, half(1, false)},
          {3, 0x8000, half(1, true)}},
         true},
        {"four of 8 KiB at $8000 and $A000",
         {{1, 0xa000, half(1, true)}, {0, 0x8000, half(0, false)}, {1, 0x8000, half(1, false)},
          {0, 0xa000, half(0, true)}},
         true},
        {"three", {{0, 0x8000, half(0, false)}, {1, 0x8000, half(0, true)}, {2, 0x8000, half(1, false)}}, false},
        {"one", {{1, 0x8000, ss_bank(1)}}, false},
        {"16 KiB bank 2", {{0, 0x8000, ss_bank(0)}, {2, 0x8000, ss_bank(1)}}, false},
        {"16 KiB banks 0 only", {{0, 0x8000, ss_bank(0)}, {0, 0x8000, ss_bank(1)}}, false},
        {"two of 8 KiB", {{0, 0x8000, half(0, false)}, {1, 0x8000, half(0, true)}}, false},
        {"banks 0-3 at $A000",
         {{0, 0xa000, half(0, false)}, {1, 0xa000, half(0, true)}, {2, 0xa000, half(1, false)},
          {3, 0xa000, half(1, true)}},
         false},
        {"mixed sizes",
         {{0, 0x8000, ss_bank(0)}, {1, 0x8000, half(0, true)}, {2, 0x8000, half(1, false)},
          {3, 0x8000, half(1, true)}},
         false},
    };
    for (const Case &c : cases) {
        Crt crt;
        crt.type = 40;
        for (const Packet &p : c.packets) {
            crt.chips.push_back(Chip{.bank = p.bank, .load = p.load, .data = p.data});
        }
        // Clears ROML banks 0 and 1, so that a marker left by the previous row can't be taken for
        // a successful load.
        std::fill(cart_roml_banks, cart_roml_banks + 0x4000, 0);
        ASSERT_EQ(cartridge_attach_image(0, put(build(crt)).c_str()), c.ok ? 0 : -1) << c.what;
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(cart_get_main_id(), 40);
        // The cartridge starts in bank 1, and 0x80 then switches to bank 0 as a 16k game. Together
        // the four reads check that both halves of both banks landed in their places.
        EXPECT_EQ(cart_roml_read(0x8000), 0x51) << c.what;
        EXPECT_EQ(cart_romh_read(0xa000), 0xd1) << c.what;
        c64io_store(0xdf00, 0x80);
        EXPECT_EQ(cart_roml_read(0x8000), 0x50) << c.what;
        EXPECT_EQ(cart_romh_read(0xa000), 0xd0) << c.what;
    }
    // Raw images follow the same size rule: 32 KiB is accepted, a single 16 KiB bank is not.
    EXPECT_EQ(cartridge_attach_image(40, put(ss_raw(2)).c_str()), 0);
    EXPECT_EQ(cartridge_attach_image(40, put(ss_raw(1)).c_str()), -1);
}

}  // namespace
