// EasyFlash in-process: the port modes of the jumper and control register,
// bank selection, the RAM and its power-up pattern, writes that must not
// reach the flash, the optimised .crt save, the monitor dump and the
// snapshot with its two flash-chip modules.
#include <gtest/gtest.h>

#include <map>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/flash/easyflash.h"
#include "crt_builder.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// Packs the two lines into the mode numbers of the tables: bit 1 is set while EXROM is not
// asserted, bit 0 while GAME is. Ultimax, GAME alone, is 2 | 1 = 3; 8K, EXROM alone, is 0; both
// give 1 for 16K and neither gives 2 for off.
int mode(void)
{
    return (export_lines.exrom ? 0 : 2) | (export_lines.game ? 1 : 0);
}

// A .crt with ROML and ROMH of banks 0 .. banks-1 filled with bank and
// bank + $80; the rest of the flash erased.
std::string ef_crt(int banks)
{
    crt_test::Crt crt;
    crt.type = 32;
    for (int n = 0; n < banks; n++) {
        // ROML bytes run from 0 and ROMH bytes from $80, so with up to 64 banks one byte read back
        // names both the bank and the half: bank 63 gives $3f in ROML and $bf in ROMH.
        crt.chips.push_back({.bank = uint16_t(n), .data = crt_test::bank(uint8_t(n)), .type = 2});
        crt.chips.push_back(
            {.bank = uint16_t(n), .load = 0xa000, .data = crt_test::bank(uint8_t(0x80 + n)), .type = 2});
    }
    std::string path = okra_test::make_temp_dir("ef") + "/image.crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(crt)));
    return path;
}

// Every test starts with no cartridge, jumper 0 and write-back off, so the settings one test
// leaves behind cannot decide the next one.
class EasyFlash : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Resources last for the whole process, so they are registered once. The inner check keeps
        // resources_init from running again when another fixture has already set the resource
        // system up.
        if (!resources_exists("EasyFlashJumper")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(easyflash_resources_init(), 0);
        }
        ASSERT_EQ(resources_set_int("EasyFlashJumper", 0), 0);
        // Write-back is switched off before the detach below, so clearing a leftover cartridge is
        // not done under a write-back setting from an earlier test.
        ASSERT_EQ(resources_set_int("EasyFlashWriteCRT", 0), 0);
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
    }
    void TearDown() override { cartridge_detach_image(-1); }
};

TEST_F(EasyFlash, ModeTable)
{
    // control bits 2-0 down, jumper 0 and 1 across; 0 8K, 1 16K, 2 off, 3 ultimax
    const int table[8][2] = {{3, 2}, {3, 3}, {1, 0}, {1, 1}, {2, 2}, {3, 3}, {0, 0}, {1, 1}};
    for (int c = 0; c < 8; ++c) {
        for (int j = 0; j < 2; ++j) {
            // Bits 6-3 are set on purpose and must not change the result: c = 5 passes $7d and
            // still has to give Ultimax with either jumper.
            EXPECT_EQ(easyflash_mode(j, uint8_t(c | 0x78)), table[c][j]) << c << " " << j;
        }
    }
}

TEST_F(EasyFlash, RegistersModesBanksAndRam)
{
    ASSERT_EQ(cartridge_attach_image(0, ef_crt(64).c_str()), 0);
    // Power-up comes before the configuration and before any store to $dfxx, because the RAM
    // pattern checked further down is the one it leaves.
    cartridge_powerup();
    cartridge_init_config();
    EXPECT_EQ(mode(), 3) << "jumper 0 boots in Ultimax";
    struct Step {
        uint16_t addr;
        uint8_t value;
        int mode;
        int peek;  // what the register at addr shows the monitor
    };
    // The steps build on each other. $de03 acts as the control register and $de05 as the bank
    // register, so a bank store leaves the mode of the step before it. The peeked values show
    // which bits are kept: $ff in control comes back as $87, and $7f in the bank register as $3f,
    // which is bank 63.
    const Step steps[] = {
        {0xde02, 0x07, 1, 0x07}, {0xde02, 0x04, 2, 0x04}, {0xde02, 0x85, 3, 0x85},
        {0xde03, 0x06, 0, 0x06}, {0xde02, 0xff, 1, 0x87}, {0xde05, 0x03, 1, 0x03},
        {0xde00, 0x7f, 1, 0x3f},
    };
    for (const Step &s : steps) {
        c64io_store(s.addr, s.value);
        EXPECT_EQ(mode(), s.mode) << std::hex << s.addr << " " << int(s.value);
        EXPECT_EQ(c64io_peek(s.addr), s.peek) << std::hex << s.addr << " " << int(s.value);
    }
    EXPECT_EQ(cart_roml_read(0x8000), 63);
    // The same ROMH byte has to appear at $a123, its 16K address, and at $e123, its Ultimax
    // address: $80 + 63 = $bf.
    EXPECT_EQ(cart_romh_read(0xa123), 0x80 + 63);
    EXPECT_EQ(cart_romh_read(0xe123), 0x80 + 63);
    // the RAM after power-up, then written
    const uint8_t pattern[8] = {0xff, 0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0xff};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(c64io_read(uint16_t(0xdf00 + i)), pattern[i]) << i;
    }
    c64io_store(0xdf80, 0x42);
    EXPECT_EQ(c64io_read(0xdf80), 0x42);
    // Ultimax command writes reach the chip (that 16K writes do not, the test bank checks)
    c64io_store(0xde00, 0x01);
    // $05 is an Ultimax row of the mode table, so the stores that follow go to the ROML chip with
    // bank 1 selected.
    c64io_store(0xde02, 0x05);
    // The unlock sequence is $aa at offset $555, $55 at $2aa and then the command at $555; with
    // ROML at $8000 these are $8555 and $82aa.
    cart_ultimax_roml_store(0x8555, 0xaa);
    cart_ultimax_roml_store(0x82aa, 0x55);
    cart_ultimax_roml_store(0x8555, 0x90);  // autoselect: manufacturer, device
    EXPECT_EQ(cart_roml_read(0x8000), 0x01);
    // Bank 1 is filled with 1, the same value as the manufacturer code, so it is the $a4 here that
    // shows the chip has entered autoselect.
    EXPECT_EQ(cart_roml_read(0x8001), 0xa4);
    // $f0 is the chip's reset command: it ends autoselect, and reads return the array again.
    cart_ultimax_roml_store(0x8000, 0xf0);
    EXPECT_EQ(cart_roml_read(0x8000), 1);
    // the jumper: Off at the next initialisation
    ASSERT_EQ(resources_set_int("EasyFlashJumper", 1), 0);
    cartridge_init_config();
    EXPECT_EQ(mode(), 2);
    // The read handler is called directly, so it answers although the lines say off; bank 0 holds
    // 0 where bank 1 held 1.
    EXPECT_EQ(cart_roml_read(0x8000), 0) << "bank 0 again";
}

TEST_F(EasyFlash, OptimisedSaveLeavesErasedHalvesOut)
{
    ASSERT_EQ(cartridge_attach_image(0, ef_crt(10).c_str()), 0);
    std::string dir = okra_test::make_temp_dir("efsave");
    // The same attached image is saved both ways. With 10 filled banks the optimised file has 10 *
    // 2 = 20 packets, the full one 64 * 2 = 128.
    for (int optimise : {1, 0}) {
        ASSERT_EQ(resources_set_int("EasyFlashOptimizeCRT", optimise), 0);
        std::string out = dir + "/out" + std::to_string(optimise) + ".crt";
        ASSERT_EQ(easyflash_crt_save(out.c_str()), 0);
        std::string f = okra_test::read_file(out);
        std::vector<std::pair<int, int>> packets;
        // Packets start after the $40-byte file header, and each takes a 16-byte header plus 8
        // KiB. A packet of another size would put the next "CHIP" off this stride and fail the
        // check.
        for (size_t at = 0x40; at + 16 <= f.size(); at += 16 + 0x2000) {
            ASSERT_EQ(f.compare(at, 4, "CHIP"), 0);
            // Offset 11 is the low byte of the bank, enough for banks up to 63, and 12-13 hold the
            // load address, high byte first. The casts matter where char is signed: $80 would
            // otherwise turn negative before the shift.
            packets.push_back({uint8_t(f[at + 11]), (uint8_t(f[at + 12]) << 8) | uint8_t(f[at + 13])});
        }
        ASSERT_EQ(packets.size(), optimise ? 20u : 128u) << optimise;
        EXPECT_EQ(packets[0], (std::pair{0, 0x8000}));
        EXPECT_EQ(packets[1], (std::pair{0, 0xa000}));
        // Each bank is written ROML first, so the file ends with the ROMH half of the last bank
        // kept: 9 when optimised, 63 when not.
        EXPECT_EQ(packets.back(), optimise ? (std::pair{9, 0xa000}) : (std::pair{63, 0xa000}));
    }
    EXPECT_EQ(easyflash_bin_save(nullptr), -1);
}

TEST_F(EasyFlash, BadImagesAreRefused)
{
    struct Case {
        const char *what;
        uint16_t bank;
        uint16_t load;
        size_t size;
    };
    // Each packet is wrong in one respect: one bank past the last, an address that is neither ROML
    // nor ROMH, or a size other than 8 KiB.
    const Case cases[] = {
        {"bank 64", 64, 0x8000, 0x2000},
        {"load address $9000", 0, 0x9000, 0x2000},
        {"16 KiB at $a000", 0, 0xa000, 0x4000},
        {"4 KiB", 0, 0x8000, 0x1000},
    };
    for (const Case &c : cases) {
        crt_test::Crt crt;
        crt.type = 32;
        crt.chips.push_back({.bank = c.bank, .load = c.load, .data = Bytes(c.size, 0x11), .type = 2});
        std::string path = okra_test::make_temp_dir("efbad") + "/bad.crt";
        okra_test::write_file(path, crt_test::text(crt_test::build(crt)));
        EXPECT_NE(cartridge_attach_image(0, path.c_str()), 0) << c.what;
    }
    std::string raw = okra_test::make_temp_dir("efbad") + "/short.bin";
    okra_test::write_file(raw, std::string(0x80000, '\xff'));
    // Type 32 names the cartridge for a file without a header. The flash is two chips of 512 KiB,
    // so this file would fill just one of them.
    EXPECT_NE(cartridge_attach_image(32, raw.c_str()), 0) << "raw image of 512 KiB";
}

// Both chips mid-command: the ROMH chip's state comes from the second module.
TEST_F(EasyFlash, SnapshotRestoresBothChips)
{
    ASSERT_EQ(cartridge_attach_image(0, ef_crt(4).c_str()), 0);
    cartridge_init_config();
    c64io_store(0xde00, 0x02);
    c64io_store(0xdf10, 0x99);
    // The ROML chip is left one step into its unlock while the ROMH chip completes its own, so the
    // two modules carry different states and a mix-up would show.
    cart_ultimax_roml_store(0x8555, 0xaa);                      // ROML: first unlock step
    cart_ultimax_romh_store(0xe555, 0xaa);                      // ROMH: into autoselect
    cart_ultimax_romh_store(0xe2aa, 0x55);
    cart_ultimax_romh_store(0xe555, 0x90);
    std::string path = okra_test::make_temp_dir("efsnap") + "/s.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cartridge_snapshot_write_modules(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    // With the cartridge gone, what the checks below find can come from the snapshot alone.
    cartridge_detach_image(-1);

    uint8_t major = 0, minor = 0;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cartridge_snapshot_read_modules(s), 0);
    snapshot_close(s);
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(c64io_read(0xdf10), 0x99);
    EXPECT_EQ(cart_romh_read(0xe001), 0xa4) << "ROMH still in autoselect";
    // The first step, $aa, is not repeated. These two stores reach autoselect only if the restored
    // chip remembers it; otherwise $8000 would read 2, the data of bank 2.
    cart_ultimax_roml_store(0x82aa, 0x55);                      // ROML finishes its unlock
    cart_ultimax_roml_store(0x8555, 0x90);
    EXPECT_EQ(cart_roml_read(0x8000), 0x01);
    EXPECT_EQ(easyflash_flush_image(), -2) << "no file after a restore";
}

// Newer, truncated or half modules are refused, leaving no cartridge behind.
TEST_F(EasyFlash, BadSnapshotsAreRefused)
{
    struct Case {
        const char *what;
        uint8_t minor;
        size_t bytes;  // of the "CARTEF" body
        int chips;     // "FLASH040EF" modules behind it (copied from a good snapshot)
    };
    // Each case has a single defect: the newer one is complete apart from its version, the
    // truncated one lacks 512 KiB of the body, and the last has a full body but no second chip
    // module.
    const Case cases[] = {
        {"newer", 1, 3 + 256 + 2 * 0x80000, 2},
        {"truncated", 0, 3 + 256 + 0x80000, 2},
        {"one chip module", 0, 3 + 256 + 2 * 0x80000, 1},
    };
    // the chip modules of a good snapshot
    ASSERT_EQ(cartridge_attach_image(0, ef_crt(1).c_str()), 0);
    std::string dir = okra_test::make_temp_dir("efbadsnap");
    std::string good = dir + "/good.vsf";
    snapshot_t *s = snapshot_create(good.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(easyflash_snapshot_write_module(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    cartridge_detach_image(-1);
    std::string g = okra_test::read_file(good);
    size_t cartef = g.find("CARTEF");
    ASSERT_NE(cartef, std::string::npos);
    size_t first = g.find("FLASH040EF");
    ASSERT_NE(first, std::string::npos);
    std::string chips = g.substr(first);
    // Runs from the first chip module up to the start of the second, so exactly one complete
    // module is left.
    std::string one_chip = g.substr(first, g.find("FLASH040EF", first + 1) - first);
    for (const Case &c : cases) {
        std::string path = dir + "/bad.vsf";
        s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "CARTEF", 0, c.minor);
        std::vector<uint8_t> body(c.bytes, 0);
        snapshot_module_write_byte_array(m, body.data(), unsigned(body.size()));
        snapshot_module_close(m);
        ASSERT_EQ(snapshot_close(s), 0);
        // The chip modules are appended as raw bytes to the closed file, where they follow
        // "CARTEF" just as in the good snapshot.
        okra_test::write_file(path, okra_test::read_file(path) + (c.chips == 2 ? chips : one_chip));
        uint8_t major = 0, minor = 0;
        s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_LT(easyflash_snapshot_read_module(s), 0) << c.what;
        snapshot_close(s);
    }
}

}  // namespace
