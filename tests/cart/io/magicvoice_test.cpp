// Magic Voice in-process: the map by CB, CA, PB5 and PB6 with a 16 KiB game
// cartridge behind it, the FIFO and register 7, the images it takes, the
// mixing rule, and the snapshot refusal.
#include <gtest/gtest.h>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/io/magicvoice.h"
#include "crt_builder.h"
#include "framework/core/lib.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

constexpr uint16_t PA = 0xdf80, PB = 0xdf81, DDRA = 0xdf83, DDRB = 0xdf84, CR = 0xdf86,
                   AIR = 0xdf87;

std::string put(const Bytes &b, const char *name)
{
    std::string path = okra_test::make_temp_dir("mv") + "/" + name;
    okra_test::write_file(path, crt_test::text(b));
    return path;
}

// Own ROM: $A1 in the low half, $E1 in the high half.
Bytes mv_rom(void)
{
    // Each half has its own fill byte, so a single read tells which half of the ROM is mapped at
    // an address.
    Bytes b(0x4000, 0xa1);
    std::fill(b.begin() + 0x2000, b.end(), 0xe1);
    return b;
}

class MagicVoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings survive from test to test and are registered once. The registry itself is
        // started only when neither of the two other settings shows that it is already running,
        // since a fresh start would drop what others registered.
        if (!resources_exists("MagicVoiceImage")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(magicvoice_resources_init(), 0);
        }
        ASSERT_EQ(cart_banks_alloc(), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
        cartridge_detach_image(-1);
        magicvoice_setup_context(nullptr);
        magicvoice_init();
    }
    void TearDown() override
    {
        cartridge_detach_image(-1);
        resources_set_string("MagicVoiceImage", "");
    }
    void attach_behind(void)
    {
        // The game cartridge reads 0x11 in its low half and 0x22 in its high half, the values that
        // the map test calls ROML and ROMH.
        Bytes game(0x4000, 0x11);
        std::fill(game.begin() + 0x2000, game.end(), 0x22);
        ASSERT_EQ(cartridge_attach_image(CARTRIDGE_GENERIC_16KB, put(game, "game.bin").c_str()), 0);
    }
    void attach_mv(void)
    {
        ASSERT_EQ(cartridge_attach_image(CARTRIDGE_MAGIC_VOICE, put(mv_rom(), "mv.bin").c_str()), 0);
        ASSERT_TRUE(magicvoice_cart_enabled());
        // Attaching alone is not the starting point of the tests; the reset puts the control lines
        // into their known state.
        magicvoice_reset();
    }
    // T6721 command or parameter nibbles on port B, with PB5/PB6 low.
    static void nibbles(std::initializer_list<uint8_t> list)
    {
        // Bits 0 to 6 become outputs and bit 7 stays an input. Each nibble is then written twice,
        // first with bit 4 low and then with it high, as the strobe: 4 goes out as 0x04, then
        // 0x14.
        c64io_store(DDRB, 0x7f);
        for (uint8_t n : list) {
            c64io_store(PB, n);
            c64io_store(PB, (uint8_t)(n | 0x10));
        }
    }
};

TEST_F(MagicVoice, AfterResetItsRomShowsAtA000AndE000)
{
    attach_mv();
    mem_ram[0x8000] = 0x5c;
    EXPECT_EQ(export_lines.game, 1);
    EXPECT_EQ(export_lines.exrom, 0);
    EXPECT_EQ(mem_read(0x8000), 0x5c);
    EXPECT_EQ(mem_read(0xa000), 0xa1);
    EXPECT_EQ(mem_read(0xfffc), 0xe1);
    // The ROM is not mapped at 0x8000, so this store lands in RAM, while the one to 0xe000 further
    // down leaves the ROM byte as it was.
    mem_store(0x8001, 0x77);
    EXPECT_EQ(mem_ram[0x8001], 0x77);
    mem_store(0xe000, 0x12);  // ROM
    EXPECT_EQ(mem_read(0xe000), 0xe1);
    EXPECT_EQ(cartridge_peek_mem(0xa000), 0xa1);
}

TEST_F(MagicVoice, MapFollowsTheControlLines)
{
    attach_mv();
    attach_behind();
    magicvoice_reset();
    for (uint16_t a : {0x3000, 0x8000, 0xb000}) {
        mem_ram[a] = 0x99;
    }
    // Every source has its own value, so a read names where it came from. NOCART is -1, which no
    // byte read can equal; it asks for whatever the machine shows without a cartridge.
    const int R = 0x99, OWN_L = 0xa1, OWN_H = 0xe1, ROML = 0x11, ROMH = 0x22, NOCART = -1;
    struct Row {
        int cb_low, ca, pb5, pb6;
        int r8000, ra000, re000, r3000;
    } rows[] = {
        {0, 0, 0, 0, ROML, OWN_L, NOCART, ROML},
        {0, 1, 1, 0, ROML, ROMH, NOCART, R},
        {1, 0, 1, 0, ROML, ROMH, NOCART, R},
        {1, 1, 1, 0, ROML, ROMH, NOCART, R},
        {0, 1, 1, 1, R, OWN_L, OWN_H, R},
        {1, 0, 0, 0, R, OWN_L, OWN_H, R},
        {1, 0, 1, 1, R, OWN_L, OWN_H, R},
        {1, 1, 1, 1, R, OWN_L, OWN_H, R},
        {0, 0, 1, 0, R, NOCART, NOCART, R},
        {1, 1, 0, 0, R, NOCART, NOCART, R},
        {0, 1, 0, 1, R, NOCART, NOCART, R},
    };
    c64io_store(DDRB, 0x7f);  // window address 0: ROML
    for (const Row &row : rows) {
        // CA and CB as manual outputs: bits 4 and 6 give their levels.
        c64io_store(CR, (uint8_t)(0xa0 | (row.ca ? 0x10 : 0) | (row.cb_low ? 0 : 0x40)));
        // PB5 is 0x20 and PB6 is 0x40. For the row 0, 1, 1, 1 this stores 0x60, after 0xf0 went to
        // CR; cb_low is inverted there, so 0 sets bit 6.
        c64io_store(PB, (uint8_t)((row.pb5 ? 0x20 : 0) | (row.pb6 ? 0x40 : 0)));
        std::string what = std::to_string(row.cb_low) + std::to_string(row.ca)
                           + std::to_string(row.pb5) + std::to_string(row.pb6);
        auto expect = [&](uint16_t addr, int want) {
            int got = mem_read(addr);
            // Besides matching the machine's own view, the value must differ from both halves of
            // the Magic Voice ROM, so that a ROM left mapped is caught.
            if (want == NOCART) {
                EXPECT_EQ(got, mem_read_without_cart(addr)) << what << " " << std::hex << addr;
                EXPECT_NE(got, OWN_L) << what;
                EXPECT_NE(got, OWN_H) << what;
            } else {
                EXPECT_EQ(got, want) << what << " " << std::hex << addr;
            }
        };
        expect(0x8000, row.r8000);
        expect(0xa000, row.ra000);
        expect(0xe000, row.re000);
        expect(0x3000, row.r3000);
        // $B000: the window of row 0000, else as $A000
        expect(0xb000, row.r3000 == ROML ? ROML : row.ra000);
    }
}

TEST_F(MagicVoice, EightStrobesFillTheFifo)
{
    attach_mv();
    // The low five bits are outputs for the nibble and its strobe in bit 4; the top three are
    // inputs and carry the status read back below.
    c64io_store(DDRA, 0x1f);
    for (int i = 0; i < 8; i++) {
        c64io_store(PA, (uint8_t)i);
        c64io_store(PA, (uint8_t)(i | 0x10));
    }
    // Bit 7 is low after the eighth strobe, which is how a program sees that the FIFO is full.
    EXPECT_EQ(c64io_read(PA) & 0x80, 0);
    // Inputs: bit 5 set without GAME behind, bit 6 without end of speech.
    EXPECT_EQ(c64io_read(PA) & 0xe0, 0x60);
    EXPECT_EQ(c64io_read(PB) & 0x80, 0x80);
}

TEST_F(MagicVoice, RegisterSevenShowsPlayingAndEndOfSpeech)
{
    attach_mv();
    EXPECT_EQ(c64io_read(AIR) & 0x0c, 0);
    nibbles({4, 1});  // power-down off, start
    // Within the mask 0x0c, bit 3 is set while speech plays and bit 2 stays clear. Stopping by
    // command clears bit 3 without setting bit 2.
    EXPECT_EQ(c64io_read(AIR) & 0x0c, 0x08);
    nibbles({2});  // stop
    EXPECT_EQ(c64io_read(AIR) & 0x0c, 0);
    // The status nibble on port B's inputs: command 12 sets bit 3.
    nibbles({12});
    // The low four bits turn into inputs so that the status nibble can be read, while bits 4 to 6
    // remain outputs.
    c64io_store(DDRB, 0x70);
    EXPECT_EQ(c64io_read(PB) & 0x0f, 0x08);
}

TEST_F(MagicVoice, ImagesItTakes)
{
    Bytes rom = mv_rom();
    Bytes short_rom(rom.begin(), rom.begin() + 0x2000);
    crt_test::Crt one;
    one.type = 49;
    one.chips.push_back({.data = rom});
    crt_test::Crt halves;
    halves.type = 49;
    halves.chips.push_back({.load = 0x8000, .data = Bytes(0x2000, 0xa1)});
    halves.chips.push_back({.load = 0xa000, .data = Bytes(0x2000, 0xe1)});
    crt_test::Crt beyond;
    beyond.type = 49;
    // An 8 KiB packet at 0xa000 in bank 0 fills the upper half of the 16 KiB, as in the case
    // above. The same packet in bank 1 lies past the end and must be refused.
    beyond.chips.push_back({.bank = 1, .load = 0xa000, .data = Bytes(0x2000, 0xe1)});
    struct Case {
        const char *what;
        int type;
        Bytes file;
        int result;
    } cases[] = {
        {"raw 16 KiB", CARTRIDGE_MAGIC_VOICE, rom, 0},
        {"raw 8 KiB", CARTRIDGE_MAGIC_VOICE, short_rom, -1},
        {".crt, one packet", CARTRIDGE_CRT, crt_test::build(one), 0},
        {".crt, two halves", CARTRIDGE_CRT, crt_test::build(halves), 0},
        {".crt, a half beyond 16 KiB", CARTRIDGE_CRT, crt_test::build(beyond), -1},
    };
    for (const Case &c : cases) {
        // Removes the image of the previous case; otherwise a refused file could still find the
        // cartridge enabled.
        cartridge_detach_image(-1);
        std::string path = put(c.file, "image");
        EXPECT_EQ(cartridge_attach_image(c.type, path.c_str()), c.result) << c.what;
        EXPECT_EQ(magicvoice_cart_enabled(), c.result == 0) << c.what;
        if (c.result == 0) {
            magicvoice_reset();
            EXPECT_EQ(mem_read(0xa000), 0xa1) << c.what;
            EXPECT_EQ(mem_read(0xe000), 0xe1) << c.what;
            EXPECT_EQ(std::string(cartridge_get_file_name(CARTRIDGE_MAGIC_VOICE)), path) << c.what;
        }
    }
    cartridge_detach_image(-1);
    // The setting needs an image; detaching gives the machine its lines back.
    resources_set_string("MagicVoiceImage", "");
    EXPECT_EQ(resources_set_int("MagicVoiceCartridgeEnabled", 1), -1);
    EXPECT_EQ(resources_set_string("MagicVoiceImage", "/no/such/dir/mv.bin"), -1);
    ASSERT_EQ(resources_set_string("MagicVoiceImage", put(rom, "mv.bin").c_str()), 0);
    ASSERT_EQ(resources_set_int("MagicVoiceCartridgeEnabled", 1), 0);
    // Enabling by the setting drives the GAME line just as attaching does, and disabling must
    // return both lines to 0.
    EXPECT_EQ(export_lines.game, 1);
    ASSERT_EQ(resources_set_int("MagicVoiceCartridgeEnabled", 0), 0);
    EXPECT_EQ(export_lines.game, 0);
    EXPECT_EQ(export_lines.exrom, 0);
}

TEST(MagicVoiceMix, TheMixingRule)
{
    struct Case {
        int16_t s, v, want;
    } cases[] = {
        {0, 1000, 1000},      {1000, 0, 1000},        {0, 0, 0},
        {1000, -400, 600},    {-1000, 400, -600},     // signs differ: the sum
        {16384, 16384, 24576},                        // s + v - s*v/32768
        {-16384, -16384, -24576},                     // s + v + s*v/32768
        {100, 200, 200 + 100 - 0},                    // 20000/32768 truncates to 0
        {-300, -300, -598},                           // -600 + 90000/32768 (2)
        {32767, 32767, 32767},                        // kept in range
        {-32768, -32768, -32768},
    };
    // Two full-scale inputs test the limits: 32767 twice gives 65534 - 32766 = 32768, which is cut
    // to 32767, while -32768 twice gives -65536 + 32768, exactly the lowest value.
    for (const Case &c : cases) {
        EXPECT_EQ(magicvoice_mix(c.s, c.v), c.want) << c.s << " " << c.v;
    }
}

TEST_F(MagicVoice, SnapshotsAreRefused)
{
    attach_mv();
    std::string path = okra_test::make_temp_dir("mvsnap") + "/s.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(cartridge_snapshot_write_modules(s), -1);
    snapshot_close(s);
    // The error code outlives the closing of the snapshot, so the refusal can still be reported by
    // module name afterwards.
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_NOT_IMPLEMENTED);
    char *text = snapshot_error_text(snapshot_get_error());
    EXPECT_STREQ(text, "Snapshots are not implemented for module CARTMAGICVOICE");
    lib_free(text);
}

}  // namespace
