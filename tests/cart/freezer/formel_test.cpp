// Magic Formel and Formel 64 in-process: the PIA wiring and the map each
// register write leaves, the I/O-1 RAM pages, the freeze, the .crt packet
// rules and raw sizes, and the snapshot modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart_fixture.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// Every byte of bank n is 0x60 + n.
Bytes banks(int count)
{
    Bytes b;
    for (int n = 0; n < count; n++) {
        b.insert(b.end(), 0x2000, (uint8_t)(0x60 + n));
    }
    return b;
}

crt_test::Crt crt_of(uint16_t type, int count)
{
    crt_test::Crt c;
    c.type = type;
    c.exrom = 1;
    c.game = 0;
    for (int n = 0; n < count; n++) {
        c.chips.push_back({.bank = (uint16_t)n, .load = 0xe000, .data = Bytes(0x2000, (uint8_t)(0x60 + n))});
    }
    return c;
}

std::string put(const Bytes &b, const char *name = "image")
{
    return cart_fixture::put("formel", b, name);
}

using cart_fixture::mode;

// The bank $E010 shows: -1 the machine's own map, else the marker's bank.
int bank_of(uint8_t byte, uint16_t addr)
{
    if (byte == mem_read_without_cart(addr) && (byte < 0x60 || byte > 0x6f)) {
        return -1;
    }
    return byte - 0x60;
}

int read_bank(void)
{
    return bank_of(cart_romh_read(0xe010), 0xe010);
}

int peek_bank(void)
{
    return bank_of(cart_romh_peek(0xe010), 0xe010);
}

class Formel : public cart_fixture::Freezer<true> {
protected:
    void attach(int id, const std::string &path, bool crt = false)
    {
        cart_fixture::attach(crt ? CARTRIDGE_CRT : id, id, path);
    }
    void freeze(void)
    {
        cart_fixture::freeze(cpu);
    }
};

// The I/O-1 page: -1 when the RAM is hidden, else the page a store lands in.
int io1_page(void)
{
    std::vector<uint8_t> before(cart_export_ram, cart_export_ram + 0x2000);
    // a byte no page holds at $5A yet
    uint8_t token = 0x11;
    for (int page = 0; page < 32; page++) {
        if (before[page * 256 + 0x5a] == token) {
            token = (uint8_t)(token + 0x11);
            page = -1;
        }
    }
    c64io_store(0xde5a, token);
    for (int page = 0; page < 32; page++) {
        if (cart_export_ram[page * 256 + 0x5a] != before[page * 256 + 0x5a]) {
            EXPECT_EQ(c64io_read(0xde5a), token);
            return page;
        }
    }
    return -1;
}

enum Op { STORE, FREEZE, RESET };

struct Step {
    Op op;
    uint16_t addr;
    uint8_t value;
    int mode;       // 2 off, 3 Ultimax
    int read;       // the bank a CPU read of $E010 finds, -1 the machine's map
    int peek;       // the bank the side-effect-free read finds
    int page;       // -2: not looked at
    int df_reg;     // a PIA register read back ($DF00 + df_reg), -1 none
    int df_value;
};

TEST_F(Formel, MagicFormelPiaWiringAndMaps)
{
    struct Case {
        const char *what;
        int banks;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"128 KiB",
         16,
         {
             // after the reset: Ultimax with bank 0 and page 0 in I/O-1
             {STORE, 0xdf3f, 0x02, 3, 0, 0, 0, 0x00, 0xbf},  // address bits and data bit 1 into DDRA
             {STORE, 0xdf3f, 0xfd, 3, 0, 0, 0, 0x00, 0x3f},  // any data without bit 1
             {STORE, 0xdf7f, 0x00, 3, 0, 0, 0, 0x40, 0x3f},  // A6: port A's control register
             {STORE, 0xdf05, 0x00, 3, 5, 5, 0, 0x00, 0xc5},  // inputs read 1
             {STORE, 0xdf15, 0x00, 3, 5, 5, -1, -1, 0},     // bit 4 hides the RAM
             {STORE, 0xdf0f, 0x02, 3, 15, 15, 0, 0x00, 0xcf},
             {STORE, 0xdfc4, 0x00, 3, 15, 15, 0, 0xc0, 0x04},  // A7 A6: port B's control register
             {STORE, 0xdf92, 0x00, 3, 15, 15, 24, 0x80, 0xff},  // all inputs
             {STORE, 0xdf8d, 0x00, 3, 15, 15, 7, -1, 0},
             {STORE, 0xdf84, 0x00, 3, 15, 15, 2, -1, 0},
             {STORE, 0xdf88, 0x00, 3, 15, 15, 1, -1, 0},
             {STORE, 0xdf90, 0x00, 3, 15, 15, 16, -1, 0},
             {STORE, 0xdf81, 0x00, 3, 15, 15, 4, -1, 0},
             {STORE, 0xdf80, 0x02, 3, 15, 15, 0, -1, 0},  // the hold bit
             {STORE, 0xdffc, 0x00, 3, -1, 15, 0, 0xc0, 0x3c},  // CB2 high: held, ROM only to peeks
             {STORE, 0xdf80, 0x00, 2, -1, 15, 0, -1, 0},       // no hold: off
             {STORE, 0xdff4, 0x00, 2, -1, 15, 0, -1, 0},       // CB2 low again: the enable stays lost
             {STORE, 0xdf80, 0x02, 3, -1, 15, 0, -1, 0},
             {FREEZE, 0, 0, 3, 1, 1, 0, -1, 0},                // CB2 low: enabled again, bank 1, RAM on
             {STORE, 0xdf00, 0x00, 3, 0, 0, 0, -1, 0},
             {STORE, 0xdffc, 0x00, 3, -1, 0, 0, -1, 0},       // the freeze's hold
             {STORE, 0xdf80, 0x00, 2, -1, 0, 0, -1, 0},
             {FREEZE, 0, 0, 3, -1, 1, 0, -1, 0},               // CB2 high: held without the enable
             {RESET, 0, 0, 2, -1, 0, 0, 0x40, 0x00},           // the enable is still lost
         }},
        {"64 KiB: bank bits 0-2",
         8,
         {{STORE, 0xdf44, 0x00, 3, 0, 0, 0, 0x40, 0x04}, {STORE, 0xdf0f, 0x00, 3, 7, 7, 0, -1, 0},
          {STORE, 0xdf09, 0x00, 3, 1, 1, 0, -1, 0}}},
        {"96 KiB: banks 12-15 repeat 8-11",
         12,
         {{STORE, 0xdf44, 0x00, 3, 0, 0, 0, -1, 0}, {STORE, 0xdf0b, 0x00, 3, 11, 11, 0, -1, 0},
          {STORE, 0xdf0c, 0x00, 3, 8, 8, 0, -1, 0}, {STORE, 0xdf0f, 0x00, 3, 11, 11, 0, -1, 0}}},
    };
    for (const Case &c : cases) {
        attach(14, put(banks(c.banks)));
        EXPECT_EQ(mode(), 3) << c.what;
        EXPECT_EQ(export_lines.ultimax_phi1, 0) << c.what;
        EXPECT_EQ(read_bank(), 0) << c.what;
        EXPECT_EQ(io1_page(), 0) << c.what;
        int n = 0;
        for (const Step &s : c.steps) {
            std::string at = std::string(c.what) + " step " + std::to_string(n++);
            if (s.op == STORE) {
                c64io_store(s.addr, s.value);
            } else if (s.op == FREEZE) {
                freeze();
                EXPECT_FALSE(cart_nmi_asserted()) << at;
            } else {
                cartridge_reset();
            }
            EXPECT_EQ(mode(), s.mode) << at;
            if (s.op == STORE && s.mode == 3) {
                EXPECT_EQ(export_lines.ultimax_phi2, 0) << at;
            }
            EXPECT_EQ(read_bank(), s.read) << at;
            EXPECT_EQ(peek_bank(), s.peek) << at;
            if (s.df_reg >= 0) {
                EXPECT_EQ(c64io_read((uint16_t)(0xdf00 + s.df_reg)), s.df_value) << at;
            }
            if (s.page != -2) {
                EXPECT_EQ(io1_page(), s.page) << at;
            }
        }
        // Fetches of the VIC-II and $8000 never see the cartridge; the monitor sees its ROM.
        uint8_t byte = 0x11;
        EXPECT_EQ(cartridge_ultimax_phi2_ptr(0x1010), nullptr) << c.what;
        EXPECT_EQ(cart_roml_read(0x8010), mem_read_without_cart(0x8010)) << c.what;
        EXPECT_EQ(cartridge_peek_mem(0xe010), cart_romh_peek(0xe010)) << c.what;
        mem_ram[0x8010] = byte;
        EXPECT_EQ(cartridge_peek_mem(0x8010), byte) << c.what;
        cartridge_detach_image(-1);
    }
}

TEST_F(Formel, Formel64PortBSelectsBankAndRom)
{
    attach(56, put(banks(4)));
    EXPECT_EQ(mode(), 3);
    const Step steps[] = {
        // the reset switched the ROM off: the machine's map at $E000
        {STORE, 0xdf03, 0x04, 3, -1, -1, -2, 0x03, 0x04},
        {STORE, 0xdf02, 0x0a, 3, 1, 1, -2, -1, 0},
        {STORE, 0xdf02, 0x02, 3, -1, -1, -2, -1, 0},
        {STORE, 0xdf02, 0xf6, 3, 3, 3, -2, -1, 0},
        {STORE, 0xdf02, 0x80, 3, 0, 0, -2, 0x02, 0x00},  // port B reads 0
        {STORE, 0xdffe, 0x0c, 3, 2, 2, -2, -1, 0},       // mirrored through I/O-2
        {STORE, 0xdf01, 0x00, 3, 2, 2, -2, 0x01, 0x00},
        {STORE, 0xdf00, 0xff, 3, 2, 2, -2, 0x00, 0xff},  // DDRA
        {RESET, 0, 0, 3, -1, -1, -2, 0x03, 0x00},
    };
    int n = 0;
    for (const Step &s : steps) {
        std::string at = "step " + std::to_string(n++);
        if (s.op == STORE) {
            c64io_store(s.addr, s.value);
        } else {
            cartridge_reset();
        }
        EXPECT_EQ(mode(), s.mode) << at;
        EXPECT_EQ(read_bank(), s.read) << at;
        EXPECT_EQ(peek_bank(), s.peek) << at;
        if (s.df_reg >= 0) {
            EXPECT_EQ(c64io_read((uint16_t)(0xdf00 + s.df_reg)), s.df_value) << at;
        }
    }
    // The monitor sees the selected bank whether the ROM is on or not.
    EXPECT_EQ(cartridge_peek_mem(0xe010), 0x60);
    EXPECT_EQ(cart_roml_read(0x8010), mem_read_without_cart(0x8010));
    // No freezing: the button does nothing.
    EXPECT_FALSE(cart_freeze_allowed());
    c64io_store(0xdf03, 0x04);
    c64io_store(0xdf02, 0x0a);
    cartridge_trigger_freeze();
    cpu.run(cart_freeze_alarm_clk() - maincpu_clock + 10);
    EXPECT_FALSE(cart_nmi_asserted());
    EXPECT_EQ(read_bank(), 1);
    cartridge_detach_image(-1);
    attach(14, put(banks(8)));
    EXPECT_TRUE(cart_freeze_allowed());
}

TEST_F(Formel, ImagesAndPacketRules)
{
    struct Case {
        const char *what;
        int id;
        Bytes file;
        bool crt;
        bool ok;
    };
    auto crt = [](uint16_t type, int count) { return crt_test::build(crt_of(type, count)); };
    auto with = [](crt_test::Crt c, auto change) {
        change(c);
        return crt_test::build(c);
    };
    const Case cases[] = {
        {"MF raw 128 KiB", 14, banks(16), false, true},
        {"MF raw 96 KiB", 14, banks(12), false, true},
        {"MF raw 64 KiB", 14, banks(8), false, true},
        {"MF raw 80 KiB", 14, banks(10), false, false},
        {"MF raw 136 KiB", 14, banks(17), false, false},
        {"MF 16 packets", 14, crt(14, 16), true, true},
        {"MF 12 packets", 14, crt(14, 12), true, true},
        {"MF 8 packets", 14, crt(14, 8), true, true},
        {"MF 10 packets", 14, crt(14, 10), true, false},
        {"MF 17 packets", 14, with(crt_of(14, 16), [](crt_test::Crt &c) {
             c.chips.push_back({.bank = 3, .load = 0xe000, .data = Bytes(0x2000, 1)});
         }), true, false},
        {"MF bank 16", 14, with(crt_of(14, 8), [](crt_test::Crt &c) { c.chips[2].bank = 16; }), true, false},
        {"MF 16 KiB packet", 14, with(crt_of(14, 8), [](crt_test::Crt &c) {
             c.chips[0].data = Bytes(0x4000, 1);
         }), true, false},
        {"F64 raw 32 KiB", 56, banks(4), false, true},
        {"F64 raw 16 KiB", 56, banks(2), false, false},
        {"F64 4 packets", 56, crt(56, 4), true, true},
        {"F64 3 packets", 56, crt(56, 3), true, false},
        {"F64 5 packets", 56, crt(56, 5), true, false},
        {"F64 4 KiB packet", 56, with(crt_of(56, 4), [](crt_test::Crt &c) {
             c.chips[3].data = Bytes(0x1000, 1);
         }), true, false},
    };
    for (const Case &c : cases) {
        std::string path = put(c.file, c.crt ? "image.crt" : "image.bin");
        int r = cartridge_attach_image(c.crt ? CARTRIDGE_CRT : c.id, path.c_str());
        EXPECT_EQ(r == 0, c.ok) << c.what;
        EXPECT_EQ(cart_get_main_id(), c.ok ? c.id : CARTRIDGE_NONE) << c.what;
        if (c.ok) {
            cartridge_init_config();
            cartridge_reset();
            // the last bank of the image is bank 3 (F64) or 7, 11, 15 (MF)
            int last = c.id == 56 ? 3 : (int)(c.crt ? c.file.size() / 0x2010 : c.file.size() / 0x2000) - 1;
            if (c.id == 56) {
                c64io_store(0xdf03, 0x04);
                c64io_store(0xdf02, 0x0e);
            } else {
                c64io_store(0xdf44, 0);
                c64io_store(0xdf00 + last, 0);
            }
            EXPECT_EQ(read_bank(), last) << c.what;
        }
        cartridge_detach_image(-1);
    }
}

TEST_F(Formel, SnapshotsRoundTripAndRefuseNewerOrTruncatedModules)
{
    struct Case {
        int id;
        int banks;
        std::vector<std::pair<uint16_t, uint8_t>> stores;
        const char *module;
        size_t size;  // bytes of the module's body
    };
    const Case cases[] = {
        {14, 16, {{0xdf44, 0}, {0xdf0b, 0}, {0xdfc4, 0}, {0xdf92, 2}, {0xdffc, 0}}, "CARTMF", 6 + 0x20000 + 0x2000 + 10},
        {56, 4, {{0xdf03, 4}, {0xdf02, 0x0c}, {0xdf01, 0x04}, {0xdf00, 0x5a}}, "CARTF64", 1 + 0x8000 + 10},
    };
    std::string dir = okra_test::make_temp_dir("formelsnap");
    for (const Case &c : cases) {
        attach(c.id, put(banks(c.banks)));
        for (auto [addr, value] : c.stores) {
            c64io_store(addr, value);
        }
        if (c.id == 14) {
            c64io_store(0xde21, 0x77);  // page 24
        }
        // the lines, the banks, the PIA's four registers and page 24
        auto state = [&c] {
            std::vector<int> v = {mode(), read_bank(), peek_bank()};
            for (uint16_t r = 0; r < 4; r++) {
                uint16_t a = c.id == 14 ? (uint16_t)(0xdf00 + r * 0x40) : (uint16_t)(0xdf00 + r);
                v.push_back(c64io_peek(a));
            }
            v.push_back(c64io_peek(0xde21));
            return v;
        };
        std::vector<int> before = state();
        std::string path = dir + "/s.vsf";
        ASSERT_EQ(okra_test::write_snapshot(path, cartridge_snapshot_write_modules), 0) << c.id;
        cartridge_detach_image(-1);
        ASSERT_EQ(okra_test::read_snapshot(path, cartridge_snapshot_read_modules), 0) << c.id;
        EXPECT_EQ(cart_get_main_id(), c.id);
        std::vector<int> after = state();
        EXPECT_EQ(after, before) << c.id;
        // the restored PIA drives the cartridge again
        c64io_store(c.id == 14 ? 0xdf03 : 0xdf02, c.id == 14 ? 0 : 0x0e);
        EXPECT_EQ(peek_bank(), 3) << c.id;

        // A newer version and a module cut short are refused; the cartridge is as it was.
        for (int variant = 0; variant < 2; variant++) {
            ASSERT_EQ(cart_fixture::write_module(path, c.module, 0, variant == 0 ? 1 : 0,
                                                 Bytes(variant == 0 ? c.size : c.size - 1, 0)),
                      0);
            snapshot_set_error(SNAPSHOT_NO_ERROR);
            EXPECT_EQ(okra_test::read_snapshot(path, [&c](snapshot_t *t) { return cart_snapshot_read_id(c.id, t); }),
                      -1)
                << c.id << " " << variant;
            if (variant == 0) {
                EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION) << c.id;
            }
            EXPECT_EQ(peek_bank(), 3) << c.id << " " << variant;
        }
        cartridge_detach_image(-1);
    }
}

}  // namespace
