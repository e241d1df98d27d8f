// EPROM boards in-process: register values and the banks they map, .crt
// rules, and the Dela EP256 snapshot keeping its last bank.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/game/epromboards.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::build;
using crt_test::Bytes;
using crt_test::Crt;

std::string put(const Bytes &b)
{
    return cart_fixture::put("eprom", b);
}

// ROML bank n of the buffers filled with marker n, as the tables expect.
Bytes marked(int banks)
{
    Bytes b;
    for (int n = 0; n < banks; n++) {
        Bytes one = bank((uint8_t)n);
        b.insert(b.end(), one.begin(), one.end());
    }
    return b;
}

bool off(void)
{
    return !export_lines.exrom && !export_lines.game;
}

class EpromBoard : public cart_fixture::Cart {};

TEST_F(EpromBoard, RegisterSelectsBanks)
{
    struct Step {
        uint16_t addr;
        uint8_t value;
        int bank;  // -1: off, the bank recorded is not looked at
    };
    struct Case {
        const char *what;
        int type;
        int banks;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"Dela EP256", 26, 33,
         {{0xde00, 0x00, 25}, {0xde00, 0x30, 1}, {0xde00, 0x37, 8}, {0xde00, 0x07, 32},
          {0xde00, 0x80, -1}}},
        {"Dela EP64", 24, 9,
         {{0xde00, 0x01, 1}, {0xde00, 0x31, 4}, {0xde00, 0x02, 5}, {0xde00, 0x32, 8},
          {0xde00, 0x03, 0}, {0xde00, 0x00, 0}, {0xde00, 0x80, -1}}},
        {"Dela EP7x8", 25, 8,
         {{0xde00, 0xfd, 1}, {0xde00, 0xbf, 6}, {0xde00, 0x00, 7}, {0xde00, 0xff, -1}}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(c.type, put(marked(c.banks)).c_str()), 0) << c.what;
        EXPECT_EQ(cart_roml_read(0x8000), 0) << c.what;  // the base after set-up
        for (const Step &s : c.steps) {
            c64io_store(s.addr, s.value);
            if (s.bank < 0) {
                EXPECT_TRUE(off()) << c.what << " " << (int)s.value;
            } else {
                EXPECT_FALSE(off()) << c.what;
                EXPECT_EQ(cart_roml_read(0x8000), s.bank) << c.what << " " << (int)s.value;
            }
        }
    }
    // A raw EP7x8 image of 20 KiB is refused; 24 KiB leaves the rest at 0xff.
    EXPECT_EQ(cartridge_attach_image(25, put(bank(1, 0x5000)).c_str()), -1);
    ASSERT_EQ(cartridge_attach_image(25, put(marked(3)).c_str()), 0);
    c64io_store(0xde00, 0xf7);  // bank 3
    EXPECT_EQ(cart_roml_read(0x8000), 0xff);
}

TEST_F(EpromBoard, Ep64CrtRules)
{
    auto ep64 = [](std::vector<crt_test::Chip> chips) {
        Crt c;
        c.type = 24;
        c.chips.push_back({.data = bank(0xb0)});
        for (auto &ch : chips) {
            c.chips.push_back(ch);
        }
        return build(c);
    };
    ASSERT_EQ(cartridge_attach_image(0, put(ep64({{.bank = 1, .data = bank(0x11, 0x8000)},
                                                 {.bank = 2, .data = bank(0x22, 0x8000)}}))
                                            .c_str()),
              0);
    c64io_store(0xde00, 0x32);
    EXPECT_EQ(cart_roml_read(0x8000), 0x22);
    EXPECT_EQ(cartridge_attach_image(0, put(ep64({{.bank = 3, .data = bank(1, 0x8000)}})).c_str()),
              -1);
    EXPECT_EQ(cartridge_attach_image(0, put(ep64({{.bank = 1, .data = bank(1, 0x8000)},
                                                 {.bank = 6, .data = bank(1)}}))
                                            .c_str()),
              -1);
    ASSERT_EQ(cartridge_attach_image(0, put(ep64({{.bank = 1, .data = bank(0x11)}})).c_str()), 0);
    c64io_store(0xde00, 0x02);  // bank 5: no packet filled it
    EXPECT_EQ(cart_roml_read(0x8000), 0xff);
}

TEST_F(EpromBoard, RexSockets)
{
    Crt rex;
    rex.type = 27;
    rex.chips.push_back({.data = bank(0xb0)});
    Bytes s1;
    for (int n = 0; n < 4; n++) {
        Bytes one = bank((uint8_t)(0x10 + n));
        s1.insert(s1.end(), one.begin(), one.end());
    }
    rex.chips.push_back({.bank = 1, .data = s1});
    rex.chips.push_back({.bank = 3, .data = bank(0x30)});
    ASSERT_EQ(cartridge_attach_image(0, put(build(rex)).c_str()), 0);
    c64io_store(0xdfa0, 0x30);  // socket entry 0, sub-bank 3
    EXPECT_EQ(cart_roml_read(0x8000), 0x13);
    c64io_store(0xdfa0, 0x02);  // entry 2 starts behind the 32 KiB of entry 0
    EXPECT_EQ(cart_roml_read(0x8000), 0x30);
    c64io_store(0xdfa1, 0x00);  // not the register
    EXPECT_EQ(cart_roml_read(0x8000), 0x30);
    c64io_store(0xdfa0, 0x08);  // only the register changes
    EXPECT_EQ(cart_roml_read(0x8000), 0x30);
    c64io_read(0xdfc0);
    EXPECT_TRUE(off());
    c64io_read(0xdfe0);
    EXPECT_FALSE(off());
    for (uint16_t socket : {0, 9}) {
        Crt bad;
        bad.type = 27;
        bad.chips.push_back({.data = bank(0xb0)});
        bad.chips.push_back({.bank = socket, .data = bank(1)});
        EXPECT_EQ(cartridge_attach_image(0, put(build(bad)).c_str()), -1) << socket;
    }
}

// A "CARTREXEP256" module with every socket entry alike.
Bytes rex_module(uint16_t size, uint8_t start)
{
    Bytes b = {0x21};
    for (int i = 0; i < 8; i++) {
        b.push_back((uint8_t)size);
        b.push_back((uint8_t)(size >> 8));
    }
    b.insert(b.end(), 8, start);
    b.resize(b.size() + 0x42000, 0xa5);
    return b;
}

// The sockets of a raw image are undescribed: their size entries stay 0, as
// at program start, and the module written with them reads back. Entries
// whose banks lie outside the 32 behind the base are still refused.
TEST_F(EpromBoard, RexSnapshotTakesTheSocketTablesItWrites)
{
    struct Case {
        const char *what;
        uint16_t size;
        uint8_t start;
        int result;
    };
    const Case cases[] = {
        {"undescribed sockets", 0, 0, 0},      {"undescribed, last bank", 0, 31, 0},
        {"undescribed, past the banks", 0, 32, -1}, {"4 KiB socket", 0x1000, 0, -1},
        {"32 KiB at the end", 0x8000, 28, 0},   {"32 KiB past the end", 0x8000, 29, -1},
    };
    std::string path = okra_test::make_temp_dir("rexsnap") + "/s.vsf";
    for (const Case &c : cases) {
        ASSERT_EQ(cart_fixture::write_module(path, "CARTREXEP256", 0, 1, rex_module(c.size, c.start)),
                  0);
        EXPECT_EQ(okra_test::read_snapshot(path, rexep256_snapshot_read_module), c.result)
            << c.what;
        rexep256_detach();
    }
    // The tables are empty again: a raw image's own snapshot restores it.
    ASSERT_EQ(cart_fixture::write_module(path, "CARTREXEP256", 0, 1, rex_module(0, 0)), 0);
    ASSERT_EQ(okra_test::read_snapshot(path, rexep256_snapshot_read_module), 0);
    rexep256_detach();
    cart_fixture::attach(27, 27, put(bank(0xb0)));
    EXPECT_EQ(cart_roml_read(0x8000), 0xb0);
    c64io_store(0xdfa0, 0x21);  // any socket maps the first bank behind the base
    EXPECT_EQ(cart_roml_read(0x8000), 0xff);
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cartridge_snapshot_write_modules(s), 0);
    snapshot_close(s);
    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cartridge_snapshot_read_modules(s), 0);
    snapshot_close(s);
    EXPECT_EQ(cart_get_main_id(), 27);
    EXPECT_EQ(cart_roml_read(0x8000), 0xff);
    c64io_store(0xdfa0, 0x08);  // only the register: still the first bank
    EXPECT_EQ(cart_roml_read(0x8000), 0xff);
}

TEST_F(EpromBoard, Ep256SnapshotKeepsBank32)
{
    ASSERT_EQ(cartridge_attach_image(26, put(marked(33)).c_str()), 0);
    c64io_store(0xde00, 0x07);
    ASSERT_EQ(cart_roml_read(0x8000), 32);
    std::string path = okra_test::make_temp_dir("ep256") + "/s.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cartridge_snapshot_write_modules(s), 0);
    snapshot_close(s);
    memset(cart_roml_banks + 32 * 0x2000, 0x55, 0x2000);
    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(cartridge_snapshot_read_modules(s), 0);
    snapshot_close(s);
    EXPECT_EQ(cart_get_main_id(), 26);
    EXPECT_EQ(cart_roml_read(0x8000), 32);
}

}  // namespace
