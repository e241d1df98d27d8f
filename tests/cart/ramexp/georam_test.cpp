// GEO-RAM in-process: the window and its registers, reset, image files and
// the snapshot module's checks.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/georam.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

// Stores to and reads from the cartridge through the C64 I/O space: data goes through the page at
// $DE00, and $DF80 and $DF81 choose which page of RAM shows there. The fixture brings the
// cartridge up with 512 KiB before a test and switches it off after it. The snapshot test goes
// through files on disk, first with a module the cartridge wrote and then with modules built field
// by field; the image test watches when the RAM reaches its file.
class GeoRam : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings table outlives a single test, so registration happens once; the inner check
        // keeps the table from being set up again when another fixture in the process already did
        // it.
        if (!resources_exists("GEORAM")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(georam_resources_init(), 0);
        }
        georam_init();
        resources_set_string("GEORAMfilename", "");
        resources_set_int("GEORAMImageWrite", 0);
        ASSERT_EQ(resources_set_int("GEORAMsize", 512), 0);
        ASSERT_EQ(resources_set_int("GEORAM", 1), 0);
    }
    void TearDown() override
    {
        resources_set_int("GEORAM", 0);
        resources_set_string("GEORAMfilename", "");
    }
    static void select(uint8_t bank, uint8_t window)
    {
        c64io_store(0xdf80, window);
        c64io_store(0xdf81, bank);
    }
    // googletest builds a new fixture object for each test, so this initializer runs again for
    // each one.
    std::string path = okra_test::make_temp_dir("georam") + "/s.vsf";
};

TEST_F(GeoRam, RegistersSelectBankAndPage)
{
    // A bank is 64 pages of 256 bytes, 16 KiB, so 512 KiB hold 32 banks: 40 & 31 gives 8 and 0xff
    // & 0x3f gives 63, the same page as here.
    select(8, 63);
    c64io_store(0xde10, 0x5a);
    select(40, 0xff);  // 40 wraps to 8 on 512 KiB; the window keeps 6 bits
    EXPECT_EQ(c64io_peek(0xdf80), 63);
    EXPECT_EQ(c64io_peek(0xdf81), 8);
    EXPECT_EQ(c64io_read(0xde10), 0x5a);
    select(7, 63);
    EXPECT_NE(c64io_read(0xde10), 0x5a);
    // The registers are write-only: reads give the open bus.
    EXPECT_EQ(c64io_read(0xdf80), vicii_read_phi1());
    EXPECT_EQ(c64io_read(0xdf81), vicii_read_phi1());

    select(0, 0);
    c64io_store(0xde00, 0x33);
    // Moves away from bank 0, page 0, so that reading 0x33 after the reset proves both registers
    // went back to zero.
    select(8, 63);
    georam_reset();
    EXPECT_EQ(c64io_peek(0xdf81), 0);
    EXPECT_EQ(c64io_read(0xde00), 0x33);  // the RAM survives reset
}

TEST_F(GeoRam, SnapshotRefusesPagesOutsideTheRam)
{
    select(5, 7);
    c64io_store(0xde42, 0x99);
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(georam_snapshot_write_module(s), 0);
    snapshot_close(s);
    // Another size than the saved one, so the 512 checked below can come only from the module.
    resources_set_int("GEORAMsize", 1024);
    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_EQ(georam_snapshot_read_module(s), 0);
    snapshot_close(s);
    int size = 0;
    resources_get_int("GEORAMsize", &size);
    EXPECT_EQ(size, 512);
    EXPECT_EQ(c64io_peek(0xdf81), 5);
    EXPECT_EQ(c64io_read(0xde42), 0x99);

    // Hand-made modules: version 0.0 (no swap byte) reads; a bank past the
    // RAM, a size of 8 MiB and a short RAM are refused and leave it off.
    struct Case {
        uint8_t minor;
        uint32_t kib;
        uint8_t bank;
        uint32_t ram;
        int result;
    };
    const Case cases[] = {
        {0, 512, 31, 512 * 1024, 0},
        {1, 512, 32, 512 * 1024, -1},
        {1, 8192, 0, 0, -1},
        {1, 1024, 0, 1000, -1},
    };
    // 512 KiB end at bank 31, so 32 is the first one refused. The first case leaves the cartridge
    // on, which lets the second show that a refusal switches it off.
    for (const Case &c : cases) {
        s = snapshot_create(path.c_str(), 1, 0, "C64");
        snapshot_module_t *m = snapshot_module_create(s, "GEORAM", 0, c.minor);
        if (c.minor > 0) {
            snapshot_module_write_byte(m, 0);
        }
        snapshot_module_write_dword(m, c.kib);
        snapshot_module_write_byte(m, 0);
        snapshot_module_write_byte(m, c.bank);
        std::vector<uint8_t> ram(c.ram, 0x11);
        snapshot_module_write_byte_array(m, ram.data(), (unsigned int)ram.size());
        snapshot_module_close(m);
        snapshot_close(s);
        s = snapshot_open(path.c_str(), &major, &minor, "C64");
        EXPECT_EQ(georam_snapshot_read_module(s), c.result) << c.kib << " " << (int)c.bank;
        snapshot_close(s);
        EXPECT_EQ(georam_cart_enabled() != 0, c.result == 0) << c.kib;
    }
}

TEST_F(GeoRam, ImageFollowsTheWriteSetting)
{
    std::string image = okra_test::make_temp_dir("georamimg") + "/g.bin";
    ASSERT_EQ(resources_set_string("GEORAMfilename", image.c_str()), 0);
    std::string created = okra_test::read_file(image);
    ASSERT_EQ(created.size(), 512u * 1024);
    EXPECT_EQ(created.substr(0, 4), std::string("\xff\x00\x00\xff", 4));
    select(0, 0);
    c64io_store(0xde00, 0x42);
    resources_set_int("GEORAM", 0);
    EXPECT_EQ(okra_test::read_file(image), created);
    resources_set_int("GEORAMImageWrite", 1);
    resources_set_int("GEORAM", 1);
    select(0, 0);
    c64io_store(0xde00, 0x42);
    // Switching off is the moment the RAM is written to the file.
    resources_set_int("GEORAM", 0);
    EXPECT_EQ(okra_test::read_file(image)[0], 0x42);
    resources_set_int("GEORAMImageWrite", 0);
}

}  // namespace
