// MMC64: in-process its registers, sleeping and waking, the BIOS window,
// the clock-port window, the BIOS write-back in the loaded format and the
// snapshot module; with the real program a test BIOS that frames SD
// commands through $DF10 against a card image of marker blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/flash/mmc64.h"
#include "crt_builder.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// A BIOS whose byte at offset n is n's low byte EOR $5A.
std::string bios_image(void)
{
    std::string r(0x2000, '\0');
    for (size_t i = 0; i < r.size(); i++) {
        // The pattern repeats every 256 bytes, so the low address byte gives the expected value:
        // $8003 and $9f03 both read 3 ^ $5a = $59.
        r[i] = (char)((i & 0xff) ^ 0x5a);
    }
    return r;
}

// Returns the path because several tests read the same file again later to see what the emulator
// wrote back.
std::string put(const std::string &name, const std::string &contents)
{
    std::string path = okra_test::make_temp_dir("mmc64") + "/" + name;
    okra_test::write_file(path, contents);
    return path;
}

// Wraps the BIOS in a single packet for bank 0 at $8000. Its data begins at $50 in the file, after
// the $40-byte header and the 16-byte packet header, which is the offset the write-back test
// relies on.
std::string bios_crt(const std::string &bios)
{
    crt_test::Crt c;
    c.type = 37;
    c.exrom = 1;
    c.game = 0;
    c.chips.push_back({0, 0x8000, Bytes(bios.begin(), bios.end())});
    return crt_test::text(crt_test::build(c));
}

// Eight 512-byte blocks; byte n of block b is b * 16 + (n & 15).
std::string card_image(void)
{
    std::string r(8 * 512, '\0');
    for (size_t i = 0; i < r.size(); i++) {
        // Block 2 starts at byte 1024 with 2 * 16 = $20 and ends at 1535 with $2f, the values the
        // run test expects when nothing was written there.
        r[i] = (char)(i / 512 * 16 + (i & 15));
    }
    return r;
}

// Each test starts with the cartridge off and its jumper, write-back, read-only and file settings
// cleared. Tests then set what they need and call enable().
class Mmc64 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("MMC64")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(mmc64_resources_init(), 0);
        }
        ASSERT_EQ(cart_banks_alloc(), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
        cartridge_detach_image(-1);
        // Switching the cartridge off can write a changed BIOS to its file, so this comes before
        // the settings and file names are reset.
        resources_set_int("MMC64", 0);
        for (const char *name : {"MMC64_flashjumper", "MMC64_bios_write", "MMC64_RO"}) {
            resources_set_int(name, 0);
        }
        resources_set_string("MMC64imagefilename", "");
        resources_set_string("MMC64BIOSfilename", "");
    }
    void TearDown() override
    {
        // The cartridge goes off while its card image is still set; the image name is cleared
        // last.
        resources_set_int("MMC64", 0);
        cartridge_detach_image(-1);
        resources_set_string("MMC64imagefilename", "");
    }
    // Attaches the given BIOS file, or a fresh standard one when the name is empty, and runs the
    // configuration step. A failed ASSERT in here ends just this helper, not the test that called
    // it.
    void enable(const std::string &file = "")
    {
        std::string bios = file.empty() ? put("bios.bin", bios_image()) : file;
        ASSERT_EQ(cartridge_attach_image(37, bios.c_str()), 0);
        ASSERT_TRUE(mmc64_cart_enabled());
        mmc64_config_init();
    }
    // What the data bus shows where nothing answers, read beside the MMC64.
    static uint8_t open_bus(void) { return c64io_read(0xdf7f); }
};

TEST_F(Mmc64, SleepsAndWakesWithItsWindowAndRegisters)
{
    // A marker in the RAM under the BIOS window. It differs from the BIOS byte there, $59, so a
    // peek tells which of the two is visible.
    mem_ram[0x8003] = 0x11;
    enable();
    EXPECT_EQ(cartridge_peek_mem(0x8003), 3 ^ 0x5a);
    EXPECT_EQ(cart_roml_read(0x9f03), 3 ^ 0x5a);
    EXPECT_EQ(c64io_read(0xdf13), 0x64);
    c64io_store(0xdf11, 0x00);
    EXPECT_EQ(c64io_read(0xdf11) & 0x02, 0x02) << "the card is selected";
    // Bit 7 puts the cartridge to sleep: its registers stop answering and the BIOS window closes,
    // which the next three checks cover.
    c64io_store(0xdf11, 0x80);
    EXPECT_EQ(c64io_read(0xdf11), open_bus());
    EXPECT_EQ(c64io_read(0xdf13), open_bus());
    EXPECT_EQ(cartridge_peek_mem(0x8003), 0x11) << "what is behind shows";
    // $0a and then $1c at $df13 wake it. The store is still seen while reads of the same address
    // give the open bus.
    c64io_store(0xdf13, 0x0a);
    c64io_store(0xdf13, 0x1c);
    EXPECT_EQ(c64io_read(0xdf13), 0x64);
    EXPECT_EQ(cartridge_peek_mem(0x8003), 3 ^ 0x5a);
    c64io_store(0xdf11, 0x01);  // BIOS off, registers stay
    EXPECT_EQ(cartridge_peek_mem(0x8003), 0x11);
    EXPECT_EQ(c64io_read(0xdf11) & 0x01, 0x01);
    EXPECT_EQ(c64io_read(0xdf13), 0x64);
}

TEST_F(Mmc64, ClockPortMovesAndTheMirrorNeverAnswers)
{
    enable();
    struct Case {
        uint8_t control;
        uint16_t port, enable, away;
    };
    // Bit 3 of the control register selects the clock-port window, $df22 when set and $de02 when
    // clear, with the enable register one address below it. The second case moves the window back,
    // so both directions are covered, and the address left behind must fall silent.
    for (const Case &c : {Case{0x08, 0xdf22, 0xdf21, 0xde02}, Case{0x00, 0xde02, 0xde01, 0xdf22}}) {
        c64io_store(0xdf11, c.control);
        EXPECT_EQ(c64io_read(c.port), 0) << std::hex << c.port << ": no device reads 0";
        EXPECT_EQ(c64io_read(c.away), open_bus()) << std::hex << c.away;
        c64io_store(c.enable, 0);
        EXPECT_EQ(c64io_peek(c.enable), 0) << std::hex << c.enable;
        c64io_store(c.enable, 1);
        EXPECT_EQ(c64io_peek(c.enable), 1);
    }
    // The cartridge is switched off before the jumper changes and is then attached anew with the
    // jumper set.
    resources_set_int("MMC64", 0);
    resources_set_int("MMC64_flashjumper", 1);
    enable();
    EXPECT_EQ(c64io_read(0xde13), open_bus());
    // $de11 mirrors $df11 for stores, so bit 7 sent there must put the cartridge to sleep, which
    // shows at $df13.
    c64io_store(0xde11, 0x80);  // the mirror's stores work
    EXPECT_EQ(c64io_read(0xdf13), open_bus());
    // The cartridge has to be woken first, as the status register with the jumper bit does not
    // answer while it sleeps.
    c64io_store(0xdf13, 0x0a);
    c64io_store(0xdf13, 0x1c);
    EXPECT_EQ(c64io_read(0xdf12) & 0x20, 0x20) << "flash jumper";
}

TEST_F(Mmc64, ReprogrammedBiosIsWrittenBackInTheLoadedFormat)
{
    struct Case {
        const char *what;
        std::string contents;
        size_t offset;  // of the BIOS in the file
        size_t kept;    // leading bytes written back as they were
        int bios_write;
    };
    const std::string bios = bios_image();
    // The explicit length 2 is needed because the load address $8000, low byte first, starts with
    // a zero byte that would end a C string. For the .crt, the $1a bytes compared reach through
    // the GAME byte at $19; the header after that is not compared.
    const Case cases[] = {
        {"raw", bios, 0, 0, 1},
        {"raw with load address", std::string("\x00\x80", 2) + bios, 2, 2, 1},
        {".crt", bios_crt(bios), 0x50, 0x1a, 1},  // signature, type 37, EXROM 1, GAME 0
        {"not asked to", bios, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::string file = put("bios", c.contents);
        resources_set_int("MMC64_flashjumper", 1);
        resources_set_int("MMC64_bios_write", c.bios_write);
        // Offset $50 marks the .crt case, which is attached by its own header type; the raw files
        // go through enable(), which names type 37.
        if (c.offset == 0x50) {
            ASSERT_EQ(cartridge_attach_image(CARTRIDGE_CRT, file.c_str()), 0) << c.what;
            mmc64_config_init();
        } else {
            enable(file);
        }
        c64io_store(0xdf11, 0x10);  // BIOS on, flash mode
        // One store in flash mode changes the byte at once, with no unlock sequence before it. The
        // check below expects the new value in memory in all four cases, whether or not it will be
        // saved.
        cart_ultimax_roml_store(0x8005, 0x77);
        EXPECT_EQ(cartridge_peek_mem(0x8005), 0x77) << c.what;
        // Switching off is the moment of the write-back, so the file is read after it.
        resources_set_int("MMC64", 0);
        std::string now = okra_test::read_file(file);
        ASSERT_EQ(now.size(), c.contents.size()) << c.what;
        EXPECT_EQ(now.substr(0, c.kept), c.contents.substr(0, c.kept)) << c.what;
        // Without the write-back setting the file must still hold 5 ^ $5a = $5f, although memory
        // already showed $77.
        EXPECT_EQ((uint8_t)now[c.offset + 5], c.bios_write ? 0x77 : (5 ^ 0x5a)) << c.what;
        EXPECT_EQ(now[c.offset + 6], bios[6]) << c.what;
    }
    // Without the jumper a flash-mode store is dropped.
    resources_set_int("MMC64_flashjumper", 0);
    enable();
    c64io_store(0xdf11, 0x10);
    cart_ultimax_roml_store(0x8005, 0x77);
    EXPECT_EQ(cartridge_peek_mem(0x8005), 5 ^ 0x5a);
}

TEST_F(Mmc64, RefusesBiosFilesOfOtherSizes)
{
    // The accepted sizes are $2000 and, with a load address, $2002. These lie just below and just
    // beside them, and the last is twice the plain size.
    for (size_t size : {0x1fffu, 0x2001u, 0x2003u, 0x4000u}) {
        std::string file = put("bad.bin", std::string(size, '\x01'));
        EXPECT_NE(cartridge_attach_image(37, file.c_str()), 0) << size;
        EXPECT_FALSE(mmc64_cart_enabled()) << size;
    }
    crt_test::Crt c;
    c.type = 37;
    // The size and address are right here, so the refusal has to come from the bank number 2.
    c.chips.push_back({2, 0x8000, Bytes(0x2000, 1)});
    std::string file = put("bank2.crt", crt_test::text(crt_test::build(c)));
    EXPECT_NE(cartridge_attach_image(CARTRIDGE_CRT, file.c_str()), 0);
    EXPECT_FALSE(mmc64_cart_enabled());
}

// The module's body with one field changed at an offset.
std::vector<uint8_t> module_body(size_t at = ~size_t(0), uint8_t value = 0, uint8_t value2 = 0)
{
    // The layout is a 3-byte start with the clock port address in bytes 1-2, low byte first, then
    // 20 bytes, $2002 bytes for a BIOS with room for a load address, the BIOS offset and the raw
    // flag: 8219 bytes in all.
    std::vector<uint8_t> b(3 + 20 + 0x2002 + 2, 0);
    b[0] = 1;
    b[1] = 0x02;  // $DE02
    b[2] = 0xde;
    b[3 + 20 + 0x2002 + 1] = 1;  // raw
    // The default offset is the largest size_t, so a call without arguments changes nothing and
    // returns the valid body.
    if (at < b.size()) {
        b[at] = value;
        // The second value is used for the address field alone. At the BIOS offset, byte 8217, it
        // would otherwise overwrite the raw flag that follows.
        if (at + 1 < b.size() && at < 3) {
            b[at + 1] = value2;
        }
    }
    return b;
}

TEST_F(Mmc64, SnapshotRoundTripAndRefusals)
{
    enable();
    c64io_store(0xdf11, 0x88);  // clock port high, inactive
    c64io_store(0xdf13, 0x55);
    std::string path = okra_test::make_temp_dir("mmc64snap") + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, mmc64_snapshot_write_module), 0);
    // The cartridge is switched off so that the restore itself has to enable it.
    resources_set_int("MMC64", 0);
    ASSERT_EQ(okra_test::read_snapshot(path, mmc64_snapshot_read_module), 0);
    EXPECT_TRUE(mmc64_cart_enabled());
    EXPECT_EQ(c64io_read(0xdf13), open_bus()) << "still asleep";
    // Being asleep was restored, so the registers can be read only after the wake sequence; bit 3
    // then shows that the clock-port choice survived as well.
    c64io_store(0xdf13, 0x0a);
    c64io_store(0xdf13, 0x1c);
    EXPECT_EQ(c64io_read(0xdf11) & 0x08, 0x08);
    EXPECT_EQ(c64io_read(0xdf22), 0) << "the window where it was";
    EXPECT_EQ(cartridge_peek_mem(0x8007), 7 ^ 0x5a);
    struct Case {
        const char *what;
        uint8_t minor;
        std::vector<uint8_t> body;
    };
    std::vector<uint8_t> good = module_body();
    // Each body differs from the good one in one point. $df02 mixes the two valid windows, $de02
    // and $df22, so both bytes of the address have to be checked.
    const Case cases[] = {
        {"newer", 1, good},
        {"short", 0, std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"clock port at $1234", 0, module_body(1, 0x34, 0x12)},
        {"clock port at $DF02", 0, module_body(1, 0x02, 0xdf)},
        {"BIOS offset 1", 0, module_body(3 + 20 + 0x2002, 1)},
    };
    for (const Case &c : cases) {
        // Off before each round, so an enabled cartridge afterwards could only come from the
        // refused restore.
        resources_set_int("MMC64", 0);
        ASSERT_EQ(okra_test::write_snapshot(path, [&c](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "CARTMMC64", 0, c.minor);
                      snapshot_module_write_byte_array(m, c.body.data(), (unsigned int)c.body.size());
                      return snapshot_module_close(m);
                  }),
                  0);
        // Clears the error of an earlier read, so the code checked below belongs to this one.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, mmc64_snapshot_read_module), -1) << c.what;
        EXPECT_FALSE(mmc64_cart_enabled()) << c.what;
        if (c.minor > 0) {
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
        }
    }
    ASSERT_EQ(okra_test::write_snapshot(path, [&good](snapshot_t *s) {
                  snapshot_module_t *m = snapshot_module_create(s, "CARTMMC64", 0, 0);
                  snapshot_module_write_byte_array(m, good.data(), (unsigned int)good.size());
                  return snapshot_module_close(m);
              }),
              0);
    // The unchanged body is accepted, which ties the refusals above to the changed field and not
    // to the hand-built module.
    EXPECT_EQ(okra_test::read_snapshot(path, mmc64_snapshot_read_module), 0);
}

/* ------------------------------------------------------------------------ */
/* The real program */

TEST(Mmc64Run, TestBiosFramesCommandsAgainstTheCard)
{
    struct Case {
        const char *what;
        std::vector<std::string> options;
        int status;
        bool written;
    };
    // The status is the verdict of the test BIOS, reported through the debug cartridge. On a
    // read-only card it still ends with 0, so the card file has to show that nothing was stored.
    const Case cases[] = {
        {"SDHC", {"-mmc64sdtype", "3"}, 0, true},
        {"read-only SDHC", {"-mmc64sdtype", "3", "-mmc64readonly"}, 0, false},
        {"MMC has no interface condition", {"-mmc64sdtype", "1"}, 2, false},
    };
    for (const Case &c : cases) {
        std::string card = put("card.img", card_image());
        // The cycle limit ends a run whose BIOS never reports, so a hang fails the status check
        // instead of blocking the test.
        std::vector<std::string> a = {"-console", "-default", "-directory", okra_test::testdata("roms"),
                                      "-warp", "-limitcycles", "20000000", "-debugcart",
                                      "-mmc64image", card, "-cartmmc64",
                                      okra_test::fixture("cart", "mmc64_bios")};
        a.insert(a.end(), c.options.begin(), c.options.end());
        auto r = okra_test::run_okra(a);
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out << r.err;
        std::string now = okra_test::read_file(card);
        ASSERT_EQ(now.size(), 4096u) << c.what;
        // Block 2 is the one the BIOS writes: its first byte becomes $c0 and its last $c0 ^ $ff =
        // $3f. Checking both ends shows that the full 512 bytes arrived.
        EXPECT_EQ((uint8_t)now[1024], c.written ? 0xc0 : 0x20) << c.what;
        EXPECT_EQ((uint8_t)now[1024 + 511], c.written ? (0xc0 ^ 0xff) : 0x2f) << c.what;
        // Byte 1536 is the start of block 3; from there on the card must be unchanged, so the
        // write did not run past its block.
        EXPECT_EQ(now.substr(1536), card_image().substr(1536)) << c.what;
    }
}

}  // namespace
