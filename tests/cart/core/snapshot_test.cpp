// The "C64CART" module and the cartridge modules behind it, in-process.
#include <gtest/gtest.h>

#include <functional>

#include "c64/bus/c64export.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;

std::string put(const crt_test::Bytes &b)
{
    std::string path = okra_test::make_temp_dir("snapimg") + "/image";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

class CartSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        cartridge_detach_image(-1);
        path = okra_test::make_temp_dir("snap") + "/s.vsf";
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
    }
    int write(void)
    {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        if (s == nullptr) {
            return -1;
        }
        int rc = cartridge_snapshot_write_modules(s);
        snapshot_close(s);
        return rc;
    }
    // A snapshot whose "C64CART" module is written by `fill`.
    void write_raw(uint8_t major, uint8_t minor,
                   const std::function<void(snapshot_module_t *)> &fill)
    {
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        snapshot_module_t *m = snapshot_module_create(s, "C64CART", major, minor);
        ASSERT_NE(m, nullptr);
        fill(m);
        snapshot_module_close(m);
        snapshot_close(s);
    }
    int read(void)
    {
        uint8_t major, minor;
        snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
        if (s == nullptr) {
            return -1;
        }
        int rc = cartridge_snapshot_read_modules(s);
        snapshot_close(s);
        return rc;
    }
    std::string path;
};

TEST_F(CartSnapshot, NoCartridgeIsOneByte)
{
    ASSERT_EQ(write(), 0);
    uint8_t major, minor, count = 9, more;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_open(s, "C64CART", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_read_byte(m, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_LT(snapshot_module_read_byte(m, &more), 0);
    snapshot_module_close(m);
    snapshot_close(s);
    ASSERT_EQ(cartridge_attach_image(-3, put(bank(7)).c_str()), 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(cart_get_main_id(), -1);  // reading it detached the cart
}

TEST_F(CartSnapshot, GenericAndOceanComeBack)
{
    ASSERT_EQ(cartridge_attach_image(-2, put(crt_test::Bytes(0x4000, 0x21)).c_str()), 0);
    ASSERT_EQ(write(), 0);
    cartridge_detach_image(-1);
    cart_roml_banks[0] = 0;
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(cart_get_main_id(), -2);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 1);
    EXPECT_EQ(cart_roml_read(0x8000), 0x21);

    crt_test::Bytes image;
    for (int b = 0; b < 16; b++) {
        crt_test::Bytes one = bank((uint8_t)(0x60 + b));
        image.insert(image.end(), one.begin(), one.end());
    }
    ASSERT_EQ(cartridge_attach_image(5, put(image).c_str()), 0);
    c64io_store(0xde00, 5);
    ASSERT_EQ(write(), 0);
    c64io_store(0xde00, 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(cart_get_main_id(), 5);
    EXPECT_EQ(cart_roml_read(0x8000), 0x65);
    EXPECT_EQ(cart_romh_read(0xa000), 0x65);
}

TEST_F(CartSnapshot, RefusesBadModules)
{
    auto fields = [](snapshot_module_t *m, uint32_t roml_bank, uint8_t game, bool whole) {
        snapshot_module_write_byte(m, 1);
        snapshot_module_write_dword(m, (uint32_t)-3);
        snapshot_module_write_byte(m, game);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_dword(m, 0);
        snapshot_module_write_dword(m, roml_bank);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_qword(m, ~0ull);
        snapshot_module_write_qword(m, ~0ull);
        for (int i = 0; i < 12; i++) {
            snapshot_module_write_byte(m, 0);
        }
        for (int i = 0; i < 4; i++) {
            snapshot_module_write_dword(m, 0);
        }
        if (whole) {
            snapshot_module_write_dword(m, (uint32_t)-3);
        }
    };
    struct Case {
        const char *what;
        uint8_t major, minor;
        uint32_t roml_bank;
        uint8_t game;
        bool whole;
    };
    const Case cases[] = {
        {"version 0.2", 0, 2, 0, 1, true},   {"version 1.1", 1, 1, 0, 1, true},
        {"truncated", 0, 1, 0, 1, false},    {"bank past the buffers", 0, 1, 256, 1, true},
        {"line byte 2", 0, 1, 0, 2, true},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(-3, put(bank(7)).c_str()), 0);
        write_raw(c.major, c.minor, [&](snapshot_module_t *m) {
            fields(m, c.roml_bank, c.game, c.whole);
        });
        EXPECT_EQ(read(), -1) << c.what;
        EXPECT_EQ(cart_get_main_id(), -1) << c.what;
        EXPECT_EQ(export_query_list(nullptr), nullptr) << c.what << ": a cartridge stayed on the port";
        EXPECT_EQ(cart_roml_bank, 0) << c.what;
    }
}

}  // namespace
