// The flash cartridges in-process: register writes and the modes, banks and
// reads they leave; GMod3's hardware vectors and register reads; the
// Megabyter's monitor view and flush without a file.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/flash/gmod2.h"
#include "cart/flash/gmod3.h"
#include "crt_builder.h"
#include "framework/core/log.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

int mode(void)
{
    return (export_lines.exrom ? 0 : 2) | (export_lines.game ? 1 : 0);
}

// A .crt of 8 KiB flash banks, bank n filled with 0x40 + n.
std::string flash_crt(uint16_t type, int banks)
{
    crt_test::Crt crt;
    crt.type = type;
    for (int n = 0; n < banks; n++) {
        crt.chips.push_back({.bank = uint16_t(n), .data = crt_test::bank(uint8_t(0x40 + n)), .type = 2});
    }
    std::string path = okra_test::make_temp_dir("flashcart") + "/image.crt";
    okra_test::write_file(path, crt_test::text(crt_test::build(crt)));
    return path;
}

class FlashCart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
    }
    void TearDown() override { cartridge_detach_image(-1); }
};

TEST_F(FlashCart, RegisterWritesGiveModeAndBank)
{
    struct Step {
        uint16_t addr;
        uint8_t value;
        int mode;
        int at8000;  // -1: not looked at
    };
    struct Case {
        const char *what;
        uint16_t type;
        int banks;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"Megabyter", 86, 128,
         {{0xde00, 0xff, 0, 0x40 + 127}, {0xde02, 0x83, 3, 0x40 + 127}, {0xde02, 0x01, 1, -1},
          {0xde05, 0x02, 1, 0x42}, {0xde03, 0x02, 2, -1}}},
        {"GMod2", 60, 64,
         // $c5: flash mode, bank 5, EEPROM selected (ROML reads RAM); $80 8K bank 0; $40 off
         {{0xde00, 0xc5, 3, -1}, {0xde00, 0x80, 0, 0x40}, {0xde00, 0x07, 0, 0x47}, {0xde00, 0x40, 2, -1}}},
        {"GMod3", 62, 256,
         {{0xde00, 0x12, 0, 0x40 + 0x12}, {0xde08, 0x20, 3, 0x40 + 0x12}, {0xde08, 0x60, 2, -1},
          {0xde08, 0x00, 0, -1}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(0, flash_crt(c.type, c.banks).c_str()), 0) << c.what;
        cartridge_init_config();
        EXPECT_EQ(mode(), 0) << c.what << ": starts in 8K game";
        for (const Step &s : c.steps) {
            c64io_store(s.addr, s.value);
            EXPECT_EQ(mode(), s.mode) << c.what << " " << std::hex << int(s.value);
            if (s.at8000 >= 0) {
                EXPECT_EQ(cart_roml_read(0x8000), s.at8000) << c.what << " " << std::hex << int(s.value);
            }
        }
    }
}

// An EEPROM image that does not open (a folder) is refused and keeps the
// image before it.
TEST_F(FlashCart, Gmod2RefusedEepromImageKeepsTheOldOne)
{
    if (!resources_exists("GMod2EEPROMImage")) {
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        ASSERT_EQ(gmod2_resources_init(), 0);
    }
    std::string dir = okra_test::make_temp_dir("gmod2img");
    std::string good = dir + "/eeprom.bin";
    okra_test::write_file(good, std::string(2048, '\x22'));
    ASSERT_EQ(cartridge_attach_image(0, flash_crt(60, 64).c_str()), 0);
    ASSERT_EQ(resources_set_string("GMod2EEPROMImage", good.c_str()), 0);
    EXPECT_EQ(resources_set_string("GMod2EEPROMImage", dir.c_str()), -1);
    const char *now = nullptr;
    resources_get_string("GMod2EEPROMImage", &now);
    EXPECT_EQ(std::string(now != nullptr ? now : ""), good);
    cartridge_detach_image(-1);
    resources_set_string("GMod2EEPROMImage", "");
}

TEST_F(FlashCart, Gmod3BankRegistersVectorsAndBitBangReads)
{
    ASSERT_EQ(cartridge_attach_image(0, flash_crt(62, 256).c_str()), 0);
    cartridge_init_config();
    c64io_store(0xde05, 0x12);  // bank 5 * 256 + $12 = 1298
    EXPECT_EQ(c64io_read(0xde00), 0x12);
    EXPECT_EQ(c64io_read(0xde08), 5);
    c64io_store(0xde08, 0x20);  // Ultimax with the hardware vectors
    EXPECT_EQ(cart_romh_read(0xfffc), 0x0c);
    EXPECT_EQ(cart_romh_read(0xfffd), 0x80);
    EXPECT_EQ(cart_romh_read(0xfffe), 0x0c);
    EXPECT_EQ(cart_romh_read(0xffff), 0x00);
    EXPECT_EQ(cartridge_peek_mem(0xfffa), 0x08);
    cartridge_reset();
    cartridge_init_config();
    EXPECT_EQ(mode(), 0) << "a reset ends the vectors before the reset fetch";
    EXPECT_EQ(c64io_read(0xde08), 0);
    c64io_store(0xde08, 0x80);  // bit-bang mode, chip select high: not answered
    uint8_t open = c64io_read(0xde00);
    EXPECT_EQ(open, c64io_read(0xde00));
    c64io_store(0xde00, 0x00);  // chip select low: data out in bit 7
    EXPECT_EQ(c64io_read(0xde00) & 0x7f, 0);
}

TEST_F(FlashCart, MegabyterPeekAndFlushWithoutAFile)
{
    ASSERT_EQ(cartridge_attach_image(0, flash_crt(86, 8).c_str()), 0);
    cartridge_init_config();
    c64io_store(0xde02, 0xff);
    EXPECT_EQ(c64io_peek(0xde02), 0x83);
    c64io_store(0xde00, 0x03);
    EXPECT_EQ(c64io_peek(0xde00), 0x03);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x43);
    EXPECT_EQ(cartridge_flush_image(86), 0) << "a .crt with a name flushes";
}

}  // namespace

namespace {

// A snapshot restore goes through a detach, so the GMod3 comes back into a
// machine that may have had another GMod3 of another size or none: its
// image is the whole 16 MiB the snapshot carries, saved whole.
TEST_F(FlashCart, Gmod3RestoredFromASnapshotSavesItsWholeFlash)
{
    std::string dir = okra_test::make_temp_dir("gmod3snap");
    std::string path = dir + "/s.vsf";
    if (!resources_exists("GMod3FlashWrite")) {
        if (!resources_exists("LogLimit")) {
            resources_init("C64");
            log_resources_init();
        }
        ASSERT_EQ(gmod3_resources_init(), 0);
    }
    ASSERT_EQ(resources_set_int("GMod3FlashWrite", 0), 0);
    ASSERT_EQ(cartridge_attach_image(0, flash_crt(62, 2048).c_str()), 0);
    ASSERT_EQ(okra_test::write_snapshot(path, cartridge_snapshot_write_modules), 0);
    cartridge_detach_image(-1);
    // a smaller GMod3 in between
    ASSERT_EQ(cartridge_attach_image(0, flash_crt(62, 256).c_str()), 0);
    cartridge_detach_image(-1);
    ASSERT_EQ(okra_test::read_snapshot(path, cartridge_snapshot_read_modules), 0);
    ASSERT_EQ(cartridge_bin_save(62, (dir + "/out.bin").c_str()), 0);
    std::string saved = okra_test::read_file(dir + "/out.bin");
    ASSERT_EQ(saved.size(), 16u << 20);
    EXPECT_EQ((uint8_t)saved[2047u * 0x2000], uint8_t(0x40 + 2047));
    ASSERT_EQ(cartridge_crt_save(62, (dir + "/out.crt").c_str()), 0);
    EXPECT_EQ(okra_test::read_file(dir + "/out.crt").size(), 64u + 2048 * (16 + 0x2000));
    cartridge_detach_image(-1);
    resources_set_int("GMod3FlashWrite", 1);
}

}  // namespace
