// Freeze Frame, Freeze Frame MK2 and Freeze Machine in-process: the freeze
// button through the core's alarms on a bare main-CPU clock, the mappings
// the I/O reads select, the Freeze Machine's bank on resets, its .crt
// layouts and the snapshot modules.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "debugcart_run.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// 8 KiB whose byte n is n's low byte EOR the marker.
Bytes half(uint8_t marker)
{
    Bytes b(0x2000);
    for (size_t i = 0; i < b.size(); i++) {
        b[i] = (uint8_t)((i & 0xff) ^ marker);
    }
    return b;
}

Bytes halves(std::initializer_list<uint8_t> markers)
{
    Bytes b;
    for (uint8_t m : markers) {
        Bytes h = half(m);
        b.insert(b.end(), h.begin(), h.end());
    }
    return b;
}

std::string put(const Bytes &b, const char *name = "image")
{
    return cart_fixture::put("freezers", b, name);
}

// "RAM", "8k game", "16k game" or "Ultimax" from the machine's lines.
std::string map(void)
{
    if (export_lines.ultimax_phi2) {
        return export_lines.ultimax_phi1 ? "Ultimax both" : "Ultimax";
    }
    if (!export_lines.exrom) {
        return export_lines.game ? "?" : "RAM";
    }
    return export_lines.game ? "16k game" : "8k game";
}

// The marker of the byte at addr (offset 0x10 of its 8 KiB).
uint8_t roml_marker(void)
{
    return (uint8_t)(cart_roml_read(0x8010) ^ 0x10);
}

uint8_t romh_marker(void)
{
    return (uint8_t)(cart_romh_read(0xa010) ^ 0x10);
}

class Freezers : public cart_fixture::Freezer<false> {
protected:
    void attach(int id, const Bytes &image)
    {
        cart_fixture::attach(id, id, put(image));
    }
    // The button, then the cycles until the cartridge has mapped itself.
    void freeze(void)
    {
        cart_fixture::freeze(cpu);
    }
};

TEST_F(Freezers, FreezeFrameSwitchesOnReadsOfDe00AndDf00Only)
{
    attach(45, half(0x45));
    EXPECT_EQ(map(), "8k game");
    EXPECT_EQ(roml_marker(), 0x45);
    c64io_read(0xde01);  // another address of the page: nothing
    EXPECT_EQ(map(), "8k game");
    c64io_read(0xde00);
    EXPECT_EQ(map(), "16k game");
    EXPECT_EQ(romh_marker(), 0x45);  // the same 8 KiB at $A000
    c64io_read(0xdf01);
    EXPECT_EQ(map(), "16k game");
    c64io_read(0xdf00);
    EXPECT_EQ(map(), "RAM");
    c64io_store(0xde00, 0);  // stores do nothing
    EXPECT_EQ(map(), "RAM");
    freeze();
    EXPECT_EQ(map(), "Ultimax");  // the VIC-II's phase 1 never sees it
    EXPECT_EQ((uint8_t)(cart_romh_read(0xfffa) ^ 0xfa), 0x45);
    EXPECT_FALSE(cart_nmi_asserted());  // released with the mapping
    cartridge_reset();  // keeps its mapping until the memory set-up
    EXPECT_EQ(map(), "Ultimax");
    cartridge_init_config();
    EXPECT_EQ(map(), "8k game");
}

TEST_F(Freezers, FreezeFrameMk2LeavesTheFreezeThroughIo1)
{
    attach(77, halves({0x10, 0x20}));
    EXPECT_EQ(map(), "8k game");
    EXPECT_EQ(roml_marker(), 0x10);
    c64io_read(0xde42);  // no freeze pending: off
    EXPECT_EQ(map(), "RAM");
    freeze();
    EXPECT_EQ(map(), "Ultimax");
    EXPECT_EQ(roml_marker(), 0x20);  // the second half at $8000
    EXPECT_FALSE(cart_nmi_asserted());
    c64io_read(0xde00);
    EXPECT_EQ(map(), "8k game");
    EXPECT_EQ(roml_marker(), 0x20);
    c64io_read(0xde00);
    EXPECT_EQ(map(), "RAM");
    c64io_read(0xdf80);
    EXPECT_EQ(map(), "16k game");
    EXPECT_EQ(roml_marker(), 0x20);
    EXPECT_EQ(romh_marker(), 0x20);
    cartridge_reset();
    EXPECT_EQ(map(), "8k game");
    EXPECT_EQ(roml_marker(), 0x10);
}

TEST_F(Freezers, FreezeMachineTogglesItsBankOnEveryReset)
{
    attach(46, halves({0x01, 0x02, 0x11, 0x12}));  // bank 0, bank 1
    // The attach's reset brought the 32 KiB image to bank 0.
    EXPECT_EQ(map(), "8k game");
    EXPECT_EQ(roml_marker(), 0x01);
    cartridge_reset();
    EXPECT_EQ(roml_marker(), 0x11);
    cartridge_reset();
    EXPECT_EQ(roml_marker(), 0x01);
    cartridge_reset();
    freeze();
    EXPECT_EQ(map(), "Ultimax");
    EXPECT_EQ(roml_marker(), 0x12);  // bank 1's second half at $8000
    EXPECT_EQ((uint8_t)(cart_romh_read(0xe010) ^ 0x10), 0x12);
    c64io_read(0xde00);
    EXPECT_EQ(map(), "16k game");
    EXPECT_EQ(romh_marker(), 0x12);
    c64io_read(0xdf00);
    EXPECT_EQ(map(), "RAM");

    attach(46, halves({0x01, 0x02}));  // 16 KiB: one bank, no toggling
    for (int i = 0; i < 2; i++) {
        cartridge_reset();
        EXPECT_EQ(roml_marker(), 0x01);
    }
}

TEST_F(Freezers, FreezeMachineCrtLayouts)
{
    struct Case {
        const char *what;
        std::vector<crt_test::Chip> chips;
        bool ok;
        uint8_t bank0_low, bank1_low;  // after the attach's reset and one more
    };
    auto chip = [](uint16_t bank, uint16_t load, const Bytes &data) {
        return crt_test::Chip{bank, load, data};
    };
    const Case cases[] = {
        {"one 16 KiB", {chip(0, 0x8000, halves({1, 2}))}, true, 1, 1},
        {"two 16 KiB", {chip(0, 0x8000, halves({1, 2})), chip(1, 0x8000, halves({3, 4}))}, true, 1, 3},
        {"8 KiB low and high", {chip(0, 0xa000, half(2)), chip(0, 0x8000, half(1))}, true, 1, 1},
        {"8 KiB banks 0-1", {chip(0, 0x8000, half(1)), chip(1, 0x8000, half(2))}, true, 1, 1},
        {"four 8 KiB low and high",
         {chip(0, 0x8000, half(1)), chip(0, 0xa000, half(2)), chip(1, 0x8000, half(3)),
          chip(1, 0xa000, half(4))},
         true, 1, 3},
        {"four 8 KiB banks 0-3",
         {chip(0, 0x8000, half(1)), chip(1, 0x8000, half(2)), chip(2, 0x8000, half(3)),
          chip(3, 0x8000, half(4))},
         true, 1, 3},
        {"three packets", {chip(0, 0x8000, half(1)), chip(1, 0x8000, half(2)), chip(2, 0x8000, half(3))},
         false, 0, 0},
        {"one 8 KiB", {chip(0, 0x8000, half(1))}, false, 0, 0},
        {"16 KiB at $A000", {chip(0, 0xa000, halves({1, 2}))}, false, 0, 0},
        {"4 KiB", {chip(0, 0x8000, Bytes(0x1000, 1))}, false, 0, 0},
    };
    for (const Case &c : cases) {
        crt_test::Crt crt;
        crt.type = 46;
        crt.chips = c.chips;
        std::string path = put(crt_test::build(crt), "fm.crt");
        int r = cartridge_attach_image(CARTRIDGE_CRT, path.c_str());
        EXPECT_EQ(r == 0, c.ok) << c.what;
        if (!c.ok) {
            EXPECT_EQ(cart_get_main_id(), CARTRIDGE_NONE) << c.what;
            continue;
        }
        cartridge_init_config();
        cartridge_reset();
        EXPECT_EQ(roml_marker(), c.bank0_low) << c.what;
        cartridge_reset();
        EXPECT_EQ(roml_marker(), c.bank1_low) << c.what;
        cartridge_detach_image(-1);
    }
}

TEST_F(Freezers, SnapshotsRoundTripAndRefuseNewerModules)
{
    struct Case {
        int id;
        Bytes image;
        const char *module;
        uint8_t newer_minor;
    };
    const Case cases[] = {
        {45, half(0x45), "CARTFREEZEF", 2},
        {77, halves({0x10, 0x20}), "CARTFFMK2", 1},
        {46, halves({0x01, 0x02, 0x11, 0x12}), "CARTFREEZEM", 2},
    };
    for (const Case &c : cases) {
        attach(c.id, c.image);
        freeze();
        std::string expect = map();
        uint8_t marker = roml_marker();
        std::string path = okra_test::make_temp_dir("freezersnap") + "/s.vsf";
        snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(cartridge_snapshot_write_modules(s), 0) << c.id;
        snapshot_close(s);
        cartridge_detach_image(-1);
        uint8_t major, minor;
        s = snapshot_open(path.c_str(), &major, &minor, "C64");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(cartridge_snapshot_read_modules(s), 0) << c.id;
        snapshot_close(s);
        EXPECT_EQ(cart_get_main_id(), c.id);
        EXPECT_EQ(map(), expect) << c.id;
        EXPECT_EQ(roml_marker(), marker) << c.id;

        ASSERT_EQ(okra_test::write_snapshot(path, [&c](snapshot_t *t) {
                      snapshot_module_t *m = snapshot_module_create(t, c.module, 0, c.newer_minor);
                      Bytes body(0x9000, 0);
                      snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
                      return snapshot_module_close(m);
                  }),
                  0);
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, [&c](snapshot_t *t) {
                      return cart_snapshot_read_id(c.id, t);
                  }), -1) << c.id;
        EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION) << c.id;
        cartridge_detach_image(-1);
    }
}

}  // namespace

namespace {

okra_test::RunResult run_frozen(const std::vector<std::string> &cart, const std::string &commands)
{
    return debugcart_run::run_commands("freezerrun", debugcart_run::seeded_args("20000000"), commands, cart);
}

// The program waits in RAM with the cartridge off; the monitor's freeze
// lands in the freezer's NMI handler, which checks the maps it walks through.
TEST(FreezersRun, FreezeLandsInTheHandlerAndTheProgramLeavesIt)
{
    std::string fm_crt = okra_test::make_temp_dir("fmcrt") + "/fm.crt";
    {
        crt_test::Crt crt;
        crt.type = 46;
        std::string raw = okra_test::read_file(okra_test::fixture("cart", "freeze_fm"));
        crt.chips.push_back({0, 0x8000, Bytes(raw.begin(), raw.end())});
        okra_test::write_file(fm_crt, crt_test::text(crt_test::build(crt)));
    }
    struct Case {
        const char *what;
        std::vector<std::string> cart;
    };
    const Case cases[] = {
        {"Freeze Frame", {"-cartff", okra_test::fixture("cart", "freeze_ff")}},
        {"Freeze Frame MK2", {"-cartff2", okra_test::fixture("cart", "freeze_ff2")}},
        {"Freeze Machine", {"-cartfm", okra_test::fixture("cart", "freeze_fm")}},
        {"Freeze Machine .crt", {"-cartcrt", fm_crt}},
    };
    for (const Case &c : cases) {
        auto r = run_frozen(c.cart, "bk 0803\ng\ndel\ncartfreeze\ng\n");
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        // Without the button the loop runs to the cycle limit.
        r = run_frozen(c.cart, "bk 0803\ng\ndel\ng\n");
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out << r.err;
        // A snapshot of the waiting program freezes the same in a fresh okra.
        std::string snap = okra_test::make_temp_dir("freezerdump") + "/s.vsf";
        r = run_frozen(c.cart, "bk 0803\ng\ndump \"" + snap + "\"\nq\n");
        ASSERT_TRUE(okra_test::file_exists(snap)) << c.what << "\n" << r.out << r.err;
        r = run_frozen({}, "undump \"" + snap + "\"\ndel\ncartfreeze\ng\n");
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
    }
}

}  // namespace
