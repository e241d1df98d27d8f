// The charge-timer fastloaders in-process: their .crt and raw image rules,
// the mapping after attach, the $DF00 windows, and their snapshot modules
// (older versions read, newer, truncated and out-of-range ones refused with
// the machine unchanged).
#include <gtest/gtest.h>

#include <functional>

#include "c64/bus/c64io.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::bank;
using crt_test::build;
using crt_test::Bytes;
using crt_test::Crt;

// The path it returns goes straight into cartridge_attach_image as a C string; the temporary lives
// until that call ends, so no caller needs to keep it.
std::string put(const Bytes &b)
{
    return cart_fixture::put("fastimg", b);
}

using cart_fixture::mode;

// Adds nothing to the shared cartridge fixture; the type gives these tests their own suite name
// and FastloaderSnapshot a base.
class Fastloader : public cart_fixture::Cart {};

// Leaves every header field other than the type at the builder's default. The packets keep the
// order given, which the StarDOS cases rely on.
Crt crt_of(uint16_t type, std::vector<crt_test::Chip> chips)
{
    Crt c;
    c.type = type;
    c.chips = std::move(chips);
    return c;
}

TEST_F(Fastloader, ImageRules)
{
    struct Case {
        const char *what;
        // With 0 the type in the .crt header decides which cartridge it is; 10, 31 and 48 attach
        // the file as that cartridge's raw image.
        int id;     // 0: .crt
        Bytes file;
        int result;
        // Refused rows carry 0 here as filler, since the mode is compared only when the result is
        // 0.
        int mode;   // after a good attach
    };
    // A chip without .load starts at $8000 and one without .bank is bank 0; bank() makes 8 KiB
    // unless given a size. The rules differ by cartridge: an empty .crt is refused for Epyx but
    // accepted for Super Explode, which also takes bank 1 alone, while StarDOS needs both its
    // packets.
    const Case cases[] = {
        {"Epyx one 8 KiB packet", 0, build(crt_of(10, {{.data = bank(0x10)}})), 0, 0},
        {"Epyx 4 KiB packet", 0, build(crt_of(10, {{.data = bank(0x10, 0x1000)}})), -1, 0},
        {"Epyx no packet", 0, build(crt_of(10, {})), -1, 0},
        {"Epyx raw 8 KiB", 10, bank(0x10), 0, 0},
        {"Epyx raw 4 KiB", 10, bank(0x10, 0x1000), -1, 0},
        {"StarDOS $E000 then $8000", 0,
         build(crt_of(31, {{.load = 0xe000, .data = bank(0xe0)}, {.data = bank(0x80)}})), 0, 3},
        {"StarDOS $A000 packet", 0,
         build(crt_of(31, {{.data = bank(0x80)}, {.load = 0xa000, .data = bank(0xa0)}})), -1, 0},
        {"StarDOS one packet", 0, build(crt_of(31, {{.data = bank(0x80)}})), -1, 0},
        {"StarDOS 16 KiB packet", 0, build(crt_of(31, {{.data = bank(0x80, 0x4000)}})), -1, 0},
        {"StarDOS raw 8 KiB", 31, bank(0x80), -1, 0},
        {"SE5 no packet", 0, build(crt_of(48, {})), 0, 0},
        {"SE5 bank 1 only", 0, build(crt_of(48, {{.bank = 1, .data = bank(0x51)}})), 0, 0},
        {"SE5 bank 32", 0, build(crt_of(48, {{.bank = 32, .data = bank(0x51)}})), -1, 0},
        {"SE5 16 KiB packet", 0, build(crt_of(48, {{.data = bank(0x51, 0x4000)}})), -1, 0},
        {"SE5 raw 16 KiB", 48, bank(0x50, 0x4000), 0, 0},
        {"SE5 raw 8 KiB", 48, bank(0x50), -1, 0},
    };
    for (const Case &c : cases) {
        // Every row starts with nothing attached, so a main id of -1 after a refusal is not
        // confused by the cartridge of the row before.
        cartridge_detach_image(-1);
        EXPECT_EQ(cartridge_attach_image(c.id, put(c.file).c_str()), c.result) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(mode(), c.mode) << c.what;
            EXPECT_EQ(export_lines.ultimax_phi1, 0) << c.what;  // StarDOS: the VIC-II sees RAM
        } else {
            EXPECT_EQ(cart_get_main_id(), -1) << c.what;
        }
    }
}

// $DF00-$DFFF shows the ROM's last page whether the ROM is mapped or not
// (Epyx), or the page of the selected bank (Super Explode, whose $DF00
// store also picks the bank at $8000); StarDOS places its packets by start.
TEST_F(Fastloader, WindowsAndBanks)
{
    Bytes epyx = bank(0x10);
    // Offset $1F07 lies in the last page of the 8 KiB image, so it must appear at $DF07. The value
    // differs from the $10 filling, which a wrong offset would return.
    epyx[0x1f07] = 0x77;
    ASSERT_EQ(cartridge_attach_image(10, put(epyx).c_str()), 0);
    EXPECT_EQ(c64io_read(0xdf07), 0x77);
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);  // as the alarm leaves it
    EXPECT_EQ(c64io_read(0xdf07), 0x77);
    // Only the access matters, so the value is dropped: reading $DE00 maps the ROM again, and the
    // mode returns to the 0 seen after attach.
    c64io_read(0xde00);
    EXPECT_EQ(mode(), 0);

    Bytes se5 = bank(0x50, 0x4000);
    // Each bank gets its own mark at the same window offset: $1F03 is in bank 0, and $3F03 is
    // $2000 + $1F03, in bank 1. The mark at $2000 is bank 1's first byte, seen at $8000; bank 0
    // shows the filling $50 there.
    se5[0x1f03] = 0x53;
    se5[0x3f03] = 0x63;
    se5[0x2000] = 0x61;
    ASSERT_EQ(cartridge_attach_image(48, put(se5).c_str()), 0);
    EXPECT_EQ(c64io_read(0xdf03), 0x53);
    // Bit 7 of the stored value picks the bank: $80 selects bank 1, and $7F, with all the lower
    // bits set, goes back to bank 0.
    c64io_store(0xdf00, 0x80);
    EXPECT_EQ(c64io_read(0xdf03), 0x63);
    EXPECT_EQ(cart_roml_read(0x8000), 0x61);
    c64io_store(0xdf00, 0x7f);
    EXPECT_EQ(cart_roml_read(0x8000), 0x50);

    // The $E000 packet comes first on purpose. Were packets placed by order, $E0 would land in the
    // ROML banks and $80 in the ROMH banks.
    Crt star = crt_of(31, {{.load = 0xe000, .data = bank(0xe0)}, {.data = bank(0x80)}});
    ASSERT_EQ(cartridge_attach_image(0, put(build(star)).c_str()), 0);
    EXPECT_EQ(cartridge_peek_mem(0xe000), 0xe0);
    EXPECT_EQ(cart_romh_banks[0], 0xe0);
    EXPECT_EQ(cart_roml_banks[0], 0x80);
}

class FastloaderSnapshot : public Fastloader {
protected:
    void SetUp() override
    {
        Fastloader::SetUp();
        path = okra_test::make_temp_dir("fastsnap") + "/s.vsf";
    }
    // Writes one module and reads it back through the id's reader; -2 when
    // the file cannot be written or opened.
    int round(int id, const char *name, uint8_t major, uint8_t minor,
              const std::function<void(snapshot_module_t *)> &fill)
    {
        // -2 equals no result in the case tables, so a file problem fails the test instead of
        // passing for a refusal.
        if (cart_fixture::write_module(path, name, major, minor, fill) != 0) {
            return -2;
        }
        // Set only inside the callback, which tells a reader that returned -1 from a snapshot that
        // never opened.
        bool opened = false;
        int rc = okra_test::read_snapshot(path, [&](snapshot_t *s) {
            opened = true;
            // The error code outlives a call. Without clearing it, a newer-version error from an
            // earlier case would still be seen after a refusal for another reason.
            snapshot_set_error(SNAPSHOT_NO_ERROR);
            return cart_snapshot_read_id(id, s);
        });
        return opened ? rc : -2;
    }
    std::string path;
};

// Callers shorten size by one byte, as in $1FFF for $2000, to make a truncated module.
void rom(snapshot_module_t *m, uint32_t size, uint8_t marker)
{
    std::vector<uint8_t> b(size, marker);
    snapshot_module_write_byte_array(m, b.data(), size);
}

TEST_F(FastloaderSnapshot, ModulesOfEachVersion)
{
    using Fill = std::function<void(snapshot_module_t *)>;
    // The body is the flag byte, a qword, then the ROM. A negative flag leaves the byte out, which
    // is the 0.0 layout.
    auto epyx = [](int enabled_byte, uint32_t size) -> Fill {
        // Captures by value because the returned function runs after this call's parameters are
        // gone.
        return [=](snapshot_module_t *m) {
            if (enabled_byte >= 0) {
                snapshot_module_write_byte(m, (uint8_t)enabled_byte);
            }
            snapshot_module_write_qword(m, ~0ull);
            rom(m, size, 0x3c);
        };
    };
    // The charge is signed here and written as a dword, so -1 is stored as $FFFFFFFF and the
    // reader has to refuse it.
    auto stardos = [](int32_t charge, uint8_t enabled, uint32_t size) -> Fill {
        return [=](snapshot_module_t *m) {
            snapshot_module_write_qword(m, ~0ull);
            snapshot_module_write_dword(m, (uint32_t)charge);
            snapshot_module_write_byte(m, enabled);
            rom(m, size, 0x3c);
        };
    };
    auto se5 = [](int bank_byte, uint32_t size) -> Fill {
        return [=](snapshot_module_t *m) {
            if (bank_byte >= 0) {
                snapshot_module_write_byte(m, (uint8_t)bank_byte);
            }
            rom(m, size, 0x3c);
        };
    };
    struct Case {
        const char *what;
        int id;
        const char *name;
        uint8_t major, minor;
        Fill fill;
        int result;
        bool newer;  // refused with the snapshot error
    };
    // The range rows use the first value past the limit: flag 2, bank 2 of a two-bank image,
    // charge 5000001. Version 0.0 is read for Epyx and Super Explode but refused for StarDOS,
    // without the newer-version error.
    const Case cases[] = {
        {"Epyx 0.1", 10, "CARTEPYX", 0, 1, epyx(1, 0x2000), 0, false},
        {"Epyx 0.0 without the flag", 10, "CARTEPYX", 0, 0, epyx(-1, 0x2000), 0, false},
        {"Epyx 0.2", 10, "CARTEPYX", 0, 2, epyx(1, 0x2000), -1, true},
        {"Epyx 1.0", 10, "CARTEPYX", 1, 0, epyx(1, 0x2000), -1, true},
        {"Epyx truncated", 10, "CARTEPYX", 0, 1, epyx(1, 0x1fff), -1, false},
        {"Epyx flag 2", 10, "CARTEPYX", 0, 1, epyx(2, 0x2000), -1, false},
        {"StarDOS 0.1", 31, "CARTSTARDOS", 0, 1, stardos(1562500, 0, 0x4000), 0, false},
        {"StarDOS 0.0", 31, "CARTSTARDOS", 0, 0, stardos(0, 0, 0x4000), -1, false},
        {"StarDOS 0.2", 31, "CARTSTARDOS", 0, 2, stardos(0, 0, 0x4000), -1, true},
        {"StarDOS truncated", 31, "CARTSTARDOS", 0, 1, stardos(0, 0, 0x3fff), -1, false},
        {"StarDOS charge above 5000000", 31, "CARTSTARDOS", 0, 1, stardos(5000001, 1, 0x4000), -1,
         false},
        {"StarDOS negative charge", 31, "CARTSTARDOS", 0, 1, stardos(-1, 0, 0x4000), -1, false},
        {"SE5 0.1", 48, "CARTSE5", 0, 1, se5(1, 0x4000), 0, false},
        {"SE5 0.0 without the bank", 48, "CARTSE5", 0, 0, se5(-1, 0x4000), 0, false},
        {"SE5 0.2", 48, "CARTSE5", 0, 2, se5(0, 0x4000), -1, true},
        {"SE5 truncated", 48, "CARTSE5", 0, 1, se5(0, 0x3fff), -1, false},
        {"SE5 bank 2", 48, "CARTSE5", 0, 1, se5(2, 0x4000), -1, false},
    };
    for (const Case &c : cases) {
        cartridge_detach_image(-1);
        // Paints the ROM area with a value no module holds, so a later check can tell whether the
        // reader wrote there.
        memset(cart_roml_banks, 0x11, 0x4000);
        EXPECT_EQ(round(c.id, c.name, c.major, c.minor, c.fill), c.result) << c.what;
        if (c.result == 0) {
            // The last byte of the first 8 KiB shows that the copy reached the end of that bank.
            EXPECT_EQ(cart_roml_banks[0x1fff], 0x3c) << c.what;
            EXPECT_NE(export_query_list(nullptr), nullptr) << c.what;
            cart_detach(c.id);  // what the reader registered, the main id not being set
        } else {
            // Still $11 means that the refused module was turned down before its ROM reached the
            // banks, even where only the final byte was lacking.
            EXPECT_EQ(cart_roml_banks[0], 0x11) << c.what;
            EXPECT_EQ(export_query_list(nullptr), nullptr) << c.what;
            // Compares both ways: a newer module must report the version error, and a damaged,
            // out-of-range or too old one must not.
            EXPECT_EQ(snapshot_get_error() == SNAPSHOT_MODULE_HIGHER_VERSION, c.newer) << c.what;
        }
    }
}

}  // namespace
