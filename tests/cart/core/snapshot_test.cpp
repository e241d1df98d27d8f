// The "C64CART" module and the cartridge modules behind it, in-process.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;

// Raw image bytes go to disk because attaching takes a path. This directory is separate from the
// one holding the snapshot.
std::string put(const crt_test::Bytes &b)
{
    std::string path = okra_test::make_temp_dir("snapimg") + "/image";
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

// All helpers share one snapshot path, so each write replaces the file before it and read takes
// whatever was written last. Tests change the live state between write and read to prove that a
// value came from the file.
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
        // The result is kept until after the close, so the snapshot is closed on failure too and a
        // following read finds a finished file.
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
        // The version comes from the caller, which lets a test forge modules that the real writer
        // would not produce. A failed assertion here ends only this helper.
        snapshot_module_t *m = snapshot_module_create(s, "C64CART", major, minor);
        ASSERT_NE(m, nullptr);
        fill(m);
        snapshot_module_close(m);
        snapshot_close(s);
    }
    // Returns -1 both when the file cannot be opened and when the modules are refused. The version
    // of the snapshot itself is read but not checked.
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
    // The count starts at 9, so a read that left it untouched could not pass for the expected 0.
    uint8_t major, minor, count = 9, more;
    snapshot_t *s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    snapshot_module_t *m = snapshot_module_open(s, "C64CART", &major, &minor);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(snapshot_module_read_byte(m, &count), 0);
    EXPECT_EQ(count, 0);
    // A second read has to fail, which shows that the module ends after the count.
    EXPECT_LT(snapshot_module_read_byte(m, &more), 0);
    snapshot_module_close(m);
    snapshot_close(s);
    // Puts a cartridge in place first, since an empty list must also remove what is attached and
    // not just add nothing.
    ASSERT_EQ(cartridge_attach_image(-3, put(bank(7)).c_str()), 0);
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(cart_get_main_id(), -1);  // reading it detached the cart
}

TEST_F(CartSnapshot, GenericAndOceanComeBack)
{
    ASSERT_EQ(cartridge_attach_image(-2, put(crt_test::Bytes(0x4000, 0x21)).c_str()), 0);
    ASSERT_EQ(write(), 0);
    cartridge_detach_image(-1);
    // Spoils the first ROM byte, which could otherwise survive the detach in the buffer. The 0x21
    // read below must then come from the snapshot.
    cart_roml_banks[0] = 0;
    ASSERT_EQ(read(), 0);
    EXPECT_EQ(cart_get_main_id(), -2);
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 1);
    EXPECT_EQ(cart_roml_read(0x8000), 0x21);

    crt_test::Bytes image;
    // Sixteen 8 KiB banks, 128 KiB in all, each filled with 0x60 plus its number, so a byte read
    // back names its bank.
    for (int b = 0; b < 16; b++) {
        crt_test::Bytes one = bank((uint8_t)(0x60 + b));
        image.insert(image.end(), one.begin(), one.end());
    }
    ASSERT_EQ(cartridge_attach_image(5, put(image).c_str()), 0);
    // Bank 5 is selected when the snapshot is written and bank 0 afterwards. Reading 0x65, which
    // is 0x60 + 5, therefore proves that the bank was restored, for the ROML and the ROMH window
    // alike.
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
    // Writes the module body by hand for one cartridge with ID -3. The order and width of the
    // fields must follow the real format, or every case would be refused for the wrong reason.
    // Only the bank, one line byte and the final entry vary.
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
        // The closing dword is the list entry that the count of 1 promises. Without it the module
        // ends four bytes early.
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
    // Each case has one fault against an otherwise good 0.1 module: a newer minor version, another
    // major version, a missing list entry, bank 256, or a line byte that is neither 0 nor 1.
    const Case cases[] = {
        {"version 0.2", 0, 2, 0, 1, true},   {"version 1.1", 1, 1, 0, 1, true},
        {"truncated", 0, 1, 0, 1, false},    {"bank past the buffers", 0, 1, 256, 1, true},
        {"line byte 2", 0, 1, 0, 2, true},
    };
    for (const Case &c : cases) {
        // A cartridge is attached anew for each case, so the checks after the read show that a
        // refusal leaves the port empty and does not keep the old cartridge.
        ASSERT_EQ(cartridge_attach_image(-3, put(bank(7)).c_str()), 0);
        write_raw(c.major, c.minor, [&](snapshot_module_t *m) {
            fields(m, c.roml_bank, c.game, c.whole);
        });
        EXPECT_EQ(read(), -1) << c.what;
        EXPECT_EQ(cart_get_main_id(), -1) << c.what;
        EXPECT_EQ(export_query_list(nullptr), nullptr) << c.what << ": a cartridge stayed on the port";
        // The bank from a refused module must not stay behind in the live state.
        EXPECT_EQ(cart_roml_bank, 0) << c.what;
    }
}

// The bytes of the module `name` in the snapshot at path, with its version.
crt_test::Bytes module_body(const std::string &path, const char *name, uint8_t *major, uint8_t *minor)
{
    // The snapshot's own version goes into these two and is dropped. The caller's pointers receive
    // the version of the module.
    uint8_t smajor, sminor;
    crt_test::Bytes body;
    snapshot_t *s = snapshot_open(path.c_str(), &smajor, &sminor, "C64");
    snapshot_module_t *m = s != nullptr ? snapshot_module_open(s, name, major, minor) : nullptr;
    uint8_t b;
    // The length is not asked for: reading goes on until it fails at the end of the module. A
    // missing file or module gives an empty body.
    while (m != nullptr && snapshot_module_read_byte(m, &b) == 0) {
        body.push_back(b);
    }
    if (m != nullptr) {
        snapshot_module_close(m);
    }
    if (s != nullptr) {
        snapshot_close(s);
    }
    return body;
}

// I/O sources registered on the two expansion pages.
int io_sources_left(void)
{
    int count = 0;
    for (unsigned int page : {0xdeu, 0xdfu}) {
        io_source_list_t *head = c64io_page_list(page);
        // Counting starts behind the head, which only anchors the list. A page without a list
        // counts as empty.
        for (io_source_list_t *n = head != nullptr ? head->next : nullptr; n != nullptr; n = n->next) {
            count++;
        }
    }
    return count;
}

// A cartridge listed twice would read its module twice and register its
// I/O sources and export entry again; the detach would leave the first
// ones behind. Such a list is refused.
TEST_F(CartSnapshot, RefusesACartridgeListedTwice)
{
    // The modules are those a cartridge writes besides C64CART. All of them have to be carried
    // over into the forged snapshot.
    struct Case {
        int id;
        uint32_t size;
        std::vector<const char *> modules;
    };
    const Case cases[] = {
        {65, 0x2000, {"CARTBB3"}},
        {36, 0x20000, {"CARTRR", "FLASH040RR"}},
        {5, 0x20000, {"CARTOCEAN"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(cartridge_attach_image(c.id, put(crt_test::Bytes(c.size, 0x21)).c_str()), 0) << c.id;
        ASSERT_EQ(write(), 0);
        uint8_t major = 0, minor = 0;
        crt_test::Bytes list = module_body(path, "C64CART", &major, &minor);
        ASSERT_EQ(list[0], 1) << c.id;
        // The bodies are held in memory because the forged snapshot is created under the same path
        // and replaces the file they come from.
        std::vector<std::pair<std::array<uint8_t, 2>, crt_test::Bytes>> bodies;
        for (const char *name : c.modules) {
            uint8_t v[2] = {0, 0};
            crt_test::Bytes body = module_body(path, name, &v[0], &v[1]);
            ASSERT_FALSE(body.empty()) << name;
            bodies.push_back({{v[0], v[1]}, body});
        }
        // The first byte is the number of listed cartridges, checked to be 1 above, so the reader
        // now expects two entries.
        list[0] = 2;
        list.insert(list.end(), list.end() - 4, list.end());
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        // Copies a body unchanged under its old version. A failed assertion leaves only the
        // lambda, not the test.
        auto put_module = [s](const char *name, uint8_t ma, uint8_t mi, const crt_test::Bytes &body) {
            snapshot_module_t *m = snapshot_module_create(s, name, ma, mi);
            ASSERT_NE(m, nullptr);
            snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
            snapshot_module_close(m);
        };
        put_module("C64CART", major, minor, list);
        // Each cartridge module goes in once and unaltered, so the list is the only thing wrong
        // with the snapshot.
        for (size_t i = 0; i < bodies.size(); i++) {
            put_module(c.modules[i], bodies[i].first[0], bodies[i].first[1], bodies[i].second);
        }
        snapshot_close(s);
        // The original cartridge goes first, so that its own I/O sources and export entry cannot
        // be mistaken for leftovers of the read.
        cartridge_detach_image(-1);
        EXPECT_EQ(read(), -1) << c.id;
        // Takes off whatever the refused read may have attached. Anything still registered after
        // this has lost its owner, and that is what the two checks look for.
        cartridge_detach_image(-1);
        EXPECT_EQ(io_sources_left(), 0) << c.id;
        EXPECT_EQ(export_query_list(nullptr), nullptr) << c.id;
    }
}

}  // namespace
