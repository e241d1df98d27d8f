// The slot-1 RAM cartridges (RamCart, Double Quick Brown Box) and the REX
// RAM-Floppy in-process: the slot lines and their combination, registers and
// windows, and the checks of their snapshot module readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/dqbb.h"
#include "cart/ramexp/ramcart.h"
#include "cart/ramexp/rexramfloppy.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

// Mode of the machine's lines: 0 8K, 1 16K, 2 off, 3 Ultimax.
int mode(void)
{
    // The line fields hold 1 when a line is asserted, so EXROM alone gives 0 | 0 = 0 (8K), both
    // give 0 | 1 = 1 (16K), neither gives 2 and GAME alone gives 2 | 1 = 3. The tests compare the
    // result directly with the CMODE_ constants.
    return (export_lines.exrom ? 0 : 2) | (export_lines.game ? 1 : 0);
}

// Runs before each test, but the settings are registered once per process: an existing RAMCART
// skips that part, and ramcart_init() runs each time. A failed ASSERT leaves only this function,
// so ramcart_init() is then skipped while SetUp goes on.
void register_settings(void)
{
    if (!resources_exists("RAMCART")) {
        // The common settings are set up only if neither of these two exists, so another test of
        // the same program may have registered them before.
        if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
            resources_init("C64");
        }
        ASSERT_EQ(ramcart_resources_init(), 0);
        ASSERT_EQ(dqbb_resources_init(), 0);
        ASSERT_EQ(rexramfloppy_resources_init(), 0);
    }
    ramcart_init();
}

// Settings, lines and machine RAM are globals that outlive a test, so the fixture brings them to a
// known state before the test and switches the cartridges off after it.
class RamCarts : public ::testing::Test {
protected:
    void SetUp() override
    {
        register_settings();
        ASSERT_EQ(cart_banks_alloc(), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
        cartridge_detach_image(-1);
        // A name left by an earlier test would make the next enable load that file.
        for (const char *name : {"RAMCARTfilename", "DQBBfilename", "RRFfilename"}) {
            resources_set_string(name, "");
        }
        resources_set_int("RAMCART_RO", 0);
        resources_set_int("DQBBMode", 1);
    }
    void TearDown() override
    {
        // The cartridges go off while the file name and the write permission are still set, so a
        // test that allowed write-back gets its last write here; the two settings are cleared only
        // afterwards.
        resources_set_int("RAMCART", 0);
        resources_set_int("DQBB", 0);
        cartridge_detach_image(-1);
        resources_set_int("RAMCARTImageWrite", 0);
        resources_set_string("RAMCARTfilename", "");
    }
    // Switches the RamCart off first, so the size is set on a disabled cartridge and the enable is
    // a fresh one. The live size change has its own test, which sets RAMCARTsize directly.
    void ramcart(int kib)
    {
        resources_set_int("RAMCART", 0);
        ASSERT_EQ(resources_set_int("RAMCARTsize", kib), 0);
        ASSERT_EQ(resources_set_int("RAMCART", 1), 0);
    }
    void dqbb(int kib)
    {
        resources_set_int("DQBB", 0);
        ASSERT_EQ(resources_set_int("DQBBSize", kib), 0);
        ASSERT_EQ(resources_set_int("DQBB", 1), 0);
    }
    // gtest builds a new fixture object for each test, so each gets its own directory.
    std::string path = okra_test::make_temp_dir("ramcarts") + "/s.vsf";
};

TEST_F(RamCarts, SlotLinesCombineWithTheMainSlot)
{
    // Slot 1 in Ultimax and the main slot in 8 KiB mode assert both lines.
    cart_main_id = CARTRIDGE_GENERIC_8KB;
    // The main slot now asserts EXROM and not GAME, which is the half that slot 1's Ultimax mode
    // lacks in the check further down.
    cart_set_main_config(CMODE_8KGAME, CMODE_8KGAME, 0);
    ramcart(128);  // slot 1's EXROM
    cart_set_slot1_game(1);
    cart_apply_slot1_config();
    EXPECT_EQ(mode(), CMODE_16KGAME);
    // Ultimax is GAME without EXROM. Slot 1 gives GAME, the main slot EXROM, and the OR of the two
    // is 16K; the slot's own exrom of 0 shows where the machine's EXROM comes from.
    cart_set_slot1_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_PHI2_RAM);
    EXPECT_EQ(cart_slot1_lines.exrom, 0);
    EXPECT_EQ(cart_slot1_lines.ultimax_phi1, 1);
    EXPECT_EQ(cart_slot1_lines.ultimax_phi2, 0);  // flag 0x04
    EXPECT_EQ(mode(), CMODE_16KGAME);
    // Without a slot-1 cartridge its lines do not count.
    resources_set_int("RAMCART", 0);
    EXPECT_EQ(mode(), CMODE_8KGAME);
    // Slot 0 writes the machine's lines over the combination, phi2 included.
    cart_set_slot0_config(CMODE_ULTIMAX, CMODE_ULTIMAX, CMODE_PHI2_RAM);
    // The main slot still asserts EXROM here. An OR would give 16K, so Ultimax proves that slot 0
    // replaces the lines.
    EXPECT_EQ(mode(), CMODE_ULTIMAX);
    // The same arguments left slot 1's phi2 line at 0, but slot 0 ends with 1.
    EXPECT_EQ(export_lines.ultimax_phi2, 1);
    cart_set_slot0_exrom(1);
    cart_set_slot0_game(0);
    cart_apply_slot0_config();
    EXPECT_EQ(mode(), CMODE_8KGAME);
    // Applying the main slot forms the combination anew and drops what slot 0 wrote: the mode goes
    // from 8K to off although slot 0 was not touched.
    cart_set_main_exrom(0);
    cart_apply_main_config();
    EXPECT_EQ(mode(), CMODE_RAM);
    cart_main_id = CARTRIDGE_NONE;
    cart_set_main_config(CMODE_RAM, CMODE_RAM, 0);
    cart_set_slot1_config(CMODE_RAM, CMODE_RAM, 0);
}

// The byte offset into the RAM is bit 0 of $DE01 times $10000, plus $DE00 times $100, plus the low
// address byte in $DF00-$DFFF.
TEST_F(RamCarts, RamCartPagesAndControl)
{
    ramcart(128);
    EXPECT_EQ(mode(), CMODE_8KGAME);
    c64io_store(0xde00, 0x10);
    c64io_store(0xde01, 0xff);  // only bits 0 and 7 stay
    c64io_store(0xdf00, 0xa1);  // RAM offset $11000
    EXPECT_EQ(c64io_peek(0xde01), 0x81);
    // A peek returns the register alone, while a CPU read takes bits 1 to 6 from the byte the
    // VIC-II fetches in phi1.
    EXPECT_EQ(c64io_read(0xde01), 0x81 | (vicii_read_phi1() & 0x7e));
    c64io_store(0xde01, 0);
    // With control bit 0 clear the same page number selects the lower 64 KiB, so the byte stored
    // above must not show up there.
    EXPECT_NE(c64io_read(0xdf00), 0xa1);  // offset $1000
    c64io_store(0xde01, 1);
    EXPECT_EQ(c64io_read(0xdf00), 0xa1);
    // The read-only switch mirrors the page at $8000-$80FF only.
    mem_ram[0x8000] = 0x66;
    // One marker inside the mirrored page and one just behind it tell the two sources apart at the
    // page's edge.
    mem_ram[0x8100] = 0x77;
    EXPECT_EQ(ramcart_roml_read(0x8000), 0x66);
    resources_set_int("RAMCART_RO", 1);
    EXPECT_EQ(ramcart_roml_read(0x8000), 0xa1);
    EXPECT_EQ(ramcart_roml_read(0x8100), 0x77);
    c64io_store(0xdf00, 0xa5);  // window writes are never blocked
    EXPECT_EQ(ramcart_roml_read(0x8000), 0xa5);
    uint8_t value = 0;
    // The peek returns 1 and fills the value where the cartridge answers, and 0 where it does not,
    // as at $8100.
    EXPECT_EQ(ramcart_peek_mem(0x8000, &value), 1);
    EXPECT_EQ(value, 0xa5);
    EXPECT_EQ(ramcart_peek_mem(0x8100, &value), 0);
    ramcart_reset();
    EXPECT_EQ(c64io_peek(0xde00), 0);
    EXPECT_EQ(c64io_peek(0xde01), 0);

    // 64 KiB: $DE01 ignores writes and reads 0; bank 255 is the last page,
    // and the switch mirrors nothing.
    ramcart(64);
    c64io_store(0xde01, 0x01);
    // The result is exactly 0, so at this size no phi1 bits are mixed in either.
    EXPECT_EQ(c64io_read(0xde01), 0);
    c64io_store(0xde00, 0xff);
    // Page 255, byte 255 is offset $FFFF, the last byte of 64 KiB.
    c64io_store(0xdfff, 0x42);
    EXPECT_EQ(c64io_read(0xdfff), 0x42);
    // RAMCART_RO is still 1 from above, yet the machine's RAM answers.
    EXPECT_EQ(ramcart_roml_read(0x8000), 0x66);
}

// Runs register values through both settings of the mode switch and checks bank and lines, then
// the write enable, the reset and the refused sizes.
TEST_F(RamCarts, DqbbRegisterSelectsBankAndLines)
{
    struct Case {
        int kib;
        int mode_switch;
        uint8_t value;
        int bank;
        int lines;
    };
    // In $2B the four set bits 0, 1, 3 and 5 select the bank, giving 15; with 64 KiB there are
    // four banks, so 15 is cut to 15 & 3 = 3. Bit 2 asserts GAME and bit 7 switches the box off.
    // With mode switch 1 EXROM is on without bit 6, with 0 it needs that bit: $14 gives 16K in one
    // and Ultimax in the other.
    const Case cases[] = {
        {256, 1, 0x2b, 15, CMODE_8KGAME},
        {64, 1, 0x2b, 3, CMODE_8KGAME},
        {256, 1, 0x14, 0, CMODE_16KGAME},
        {256, 0, 0x14, 0, CMODE_ULTIMAX},
        {256, 0, 0x40, 0, CMODE_8KGAME},
        {256, 0, 0x00, 0, CMODE_RAM},
        {256, 1, 0xbf, 15, CMODE_RAM},  // off, whatever the other bits
    };
    std::vector<uint8_t> raw(256 * 1024, 0);
    // A bank is 16 KiB: its lower half appears at ROML and its upper half, from offset $2000, at
    // ROMH. The first byte of each half carries the bank number, the upper one with bit 7 added.
    for (int b = 0; b < 16; b++) {
        raw[b * 0x4000] = (uint8_t)b;
        raw[b * 0x4000 + 0x2000] = (uint8_t)(0x80 + b);
    }
    for (const Case &c : cases) {
        // The mode switch is set before the enable, since the lines after the enable depend on it.
        // The last case leaves it at 1, which the reset check below relies on.
        resources_set_int("DQBBMode", c.mode_switch);
        dqbb(c.kib);
        dqbb_config_setup(raw.data());
        EXPECT_EQ(mode(), c.mode_switch ? CMODE_8KGAME : CMODE_RAM) << "after enable";
        // Stored at $DE42 and peeked at $DE00: the one register answers at both addresses.
        c64io_store(0xde42, c.value);
        EXPECT_EQ(c64io_peek(0xde00), c.value);
        EXPECT_EQ(mode(), c.lines) << (int)c.value;
        EXPECT_EQ(dqbb_roml_read(0x8000), c.bank) << (int)c.value << " " << c.kib;
        EXPECT_EQ(dqbb_romh_read(0xe000), 0x80 + c.bank);
    }
    // Writes reach the box only with bit 4; the machine's RAM always.
    dqbb(16);
    c64io_store(0xde00, 0x00);
    dqbb_roml_store(0x8001, 0x33);
    EXPECT_EQ(mem_ram[0x8001], 0x33);
    EXPECT_NE(dqbb_roml_read(0x8001), 0x33);
    c64io_store(0xde00, 0x10);
    dqbb_romh_store(0xa001, 0x44);
    EXPECT_EQ(dqbb_romh_read(0xa001), 0x44);
    EXPECT_EQ(mem_ram[0xa001], 0x44);
    // Reset puts the lines back to 8 KiB (mode 1) and keeps the register byte.
    c64io_store(0xde00, 0x84);
    // Bit 7 of $84 had switched the box off. After the reset the lines no longer follow from the
    // byte that a peek still shows.
    dqbb_reset();
    EXPECT_EQ(mode(), CMODE_8KGAME);
    EXPECT_EQ(c64io_peek(0xde00), 0x84);
    // Sizes outside the list are refused.
    EXPECT_EQ(resources_set_int("DQBBSize", 48), -1);
    EXPECT_EQ(resources_set_int("RAMCARTsize", 96), -1);
}

// A size change under a live page register: the page the registers select
// lies inside the new size. RamCart's image does not load at the new size, so
// only the size change itself can put the registers right.
TEST_F(RamCarts, SizeChangeKeepsTheSelectedPageInsideTheRam)
{
    // The image has 128 KiB, so it does not fit the 64 KiB size.
    std::string image = okra_test::make_temp_dir("rcsize") + "/rc.bin";
    okra_test::write_file(image, std::string(0x20000, '\x33'));
    ASSERT_EQ(resources_set_string("RAMCARTfilename", image.c_str()), 0);
    struct Case {
        int from, to;
        uint8_t bank, control;
    };
    // With control bit 0 set, page $10 lies at $11000 and page $FF at $1FF00, both past the end of
    // 64 KiB. The third case grows the RAM and expects cleared registers too.
    const Case cases[] = {{128, 64, 0x10, 0x01}, {128, 64, 0xff, 0x81}, {64, 128, 0xff, 0}};
    for (const Case &c : cases) {
        ramcart(c.from);
        c64io_store(0xde00, c.bank);
        c64io_store(0xde01, c.control);
        // Set while the cartridge is enabled, unlike in the ramcart() helper.
        ASSERT_EQ(resources_set_int("RAMCARTsize", c.to), 0);
        ASSERT_EQ(c64io_peek(0xde00), 0) << c.from << " to " << c.to;
        ASSERT_EQ(c64io_peek(0xde01), 0) << c.from << " to " << c.to;
        for (uint16_t a = 0xdf00; a < 0xdf20; a++) {
            c64io_store(a, (uint8_t)a);
        }
        c64io_store(0xde00, 0xff);  // the last page of the RAM
        c64io_store(0xdfff, 0x42);
        EXPECT_EQ(c64io_read(0xdfff), 0x42);
        // Back on page 0 the low address bytes must have survived the store to page $FF.
        c64io_store(0xde00, 0);
        EXPECT_EQ(c64io_read(0xdf1f), 0x1f);
    }
    // The stores above changed only the cartridge's RAM; the file must still hold $33 throughout.
    EXPECT_TRUE(okra_test::read_file(image) == std::string(0x20000, '\x33'));
}

// The DQBB keeps its lines through a size change: only the bank is cut to it.
TEST_F(RamCarts, DqbbSizeChangeKeepsTheBankInsideTheSize)
{
    // Only the first byte of bank 0 is $5A, so a read from another bank's start gives $EE.
    std::vector<uint8_t> raw(256 * 1024, 0xee);
    raw[0] = 0x5a;
    dqbb(256);
    // Bank 15 starts at 15 * $4000 = $3C000, far past the 16 KiB set next, where bank 0 is the
    // only one left.
    c64io_store(0xde00, 0x2b);  // bank 15
    ASSERT_EQ(resources_set_int("DQBBSize", 16), 0);
    dqbb_config_setup(raw.data());
    EXPECT_EQ(dqbb_roml_read(0x8000), 0x5a);
    EXPECT_EQ(mode(), CMODE_8KGAME);
}

// The attach takes a RamCart image with a load address in front; it goes back
// to its file in that form, also when it is flushed, and loads again through
// the file name setting.
TEST_F(RamCarts, ImageWithALoadAddressIsWrittenBackInItsForm)
{
    std::string dir = okra_test::make_temp_dir("rcprg");
    std::string image = dir + "/rc.prg";
    // The two bytes are the load address $8000, low byte first, followed by 64 KiB of RAM.
    std::string contents = std::string("\x00\x80", 2) + std::string(0x10000, '\x21');
    okra_test::write_file(image, contents);
    resources_set_int("RAMCARTImageWrite", 1);
    std::string out = okra_test::captured_stdout(
        [&] { ASSERT_EQ(cartridge_attach_image(CARTRIDGE_RAMCART, image.c_str()), 0); });
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
    // A failed ASSERT inside the lambda leaves only the lambda, so the attach is checked again
    // here.
    ASSERT_TRUE(ramcart_cart_enabled());
    c64io_store(0xde00, 3);
    c64io_store(0xdf05, 0x99);
    EXPECT_EQ(ramcart_flush_image(), 0);
    // Page 3, byte 5 is offset 773 in the RAM and 775 in the file, behind the load address.
    contents[2 + 3 * 256 + 5] = '\x99';
    EXPECT_TRUE(okra_test::read_file(image) == contents) << "flushed";
    // A second change after the flush, so that the write at the disable can be told from the
    // flush.
    c64io_store(0xdf06, 0x98);
    out = okra_test::captured_stdout([] { resources_set_int("RAMCART", 0); });
    EXPECT_NE(out.find("Writing RAMCART image " + image + "."), std::string::npos) << out;
    contents[2 + 3 * 256 + 6] = '\x98';
    EXPECT_TRUE(okra_test::read_file(image) == contents) << "written back";
    // Saved under another name it is a plain image.
    ASSERT_EQ(resources_set_string("RAMCARTfilename", image.c_str()), 0);
    // The fresh enable loads the file of 64 KiB plus two bytes; $98 read at page 3, byte 6 shows
    // that the load address was skipped.
    ramcart(64);
    c64io_store(0xde00, 3);
    EXPECT_EQ(c64io_read(0xdf06), 0x98);
    std::string plain = dir + "/plain.bin";
    EXPECT_EQ(ramcart_bin_save(plain.c_str()), 0);
    EXPECT_TRUE(okra_test::read_file(plain) == contents.substr(2)) << "saved";
}

// A module built by hand: name, version 0.minor, bytes.
int write_module(const std::string &path, const char *name, uint8_t minor,
                 const std::vector<uint8_t> &body)
{
    return okra_test::write_snapshot(path, [&](snapshot_t *s) {
        snapshot_module_t *m = snapshot_module_create(s, name, 0, minor);
        if (m == nullptr) {
            return -1;
        }
        snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
        return snapshot_module_close(m);
    });
}

// Nine bytes of header, then the RAM. The size stands in it twice, as a little-endian byte count
// ($20000 is 00 00 02 00) and in KiB, so a case can make them disagree. The RAM's real length is a
// separate argument, which lets a module hold less than it announces.
std::vector<uint8_t> ramcart_body(uint8_t kib, uint32_t bytes, uint8_t control, uint32_t ram)
{
    std::vector<uint8_t> b = {1, 0, (uint8_t)bytes, (uint8_t)(bytes >> 8), (uint8_t)(bytes >> 16),
                              (uint8_t)(bytes >> 24), kib, 7, control};
    b.resize(b.size() + ram, 0x5a);
    return b;
}

// The $10 in the header is the register byte, which the test peeks at $DE00 after a good read. A
// size byte of 0 means 256 KiB.
std::vector<uint8_t> dqbb_body(uint8_t size_byte, uint8_t bank, uint32_t ram)
{
    std::vector<uint8_t> b = {1, 1, 0, 0, 0x10, 0, size_byte, bank, 1};
    b.resize(b.size() + ram, 0x5a);
    return b;
}

// The bank is the last of four header bytes; the $2000 bytes of ROM come before the RAM.
std::vector<uint8_t> rrf_body(uint8_t bank, uint32_t ram)
{
    std::vector<uint8_t> b = {1, 1, 0, bank};
    b.resize(b.size() + 0x2000 + ram, 0x5a);
    return b;
}

// Writes each module to a file, reads it back through the cartridge's own reader and, where the
// read succeeds, looks at the cartridge itself.
TEST_F(RamCarts, SnapshotReadersCheckTheirModules)
{
    struct Case {
        const char *what;
        const char *name;
        uint8_t minor;
        std::vector<uint8_t> body;
        int (*read)(snapshot_t *);
        int result;
    };
    // The refused cases have one thing wrong each. For size 96 both size fields and the RAM agree,
    // so only the size itself can be refused. Bank limits follow from the RAM: 64 KiB / 16 KiB
    // makes 3 the last DQBB bank, 256 KiB / 8 KiB makes 31 the last REX bank.
    const Case cases[] = {
        {"RamCart 128", "CARTRAMCART", 0, ramcart_body(128, 0x20000, 0x81, 0x20000),
         ramcart_snapshot_read_module, 0},
        {"RamCart 64", "CARTRAMCART", 0, ramcart_body(64, 0x10000, 0, 0x10000),
         ramcart_snapshot_read_module, 0},
        {"RamCart size 96", "CARTRAMCART", 0, ramcart_body(96, 96 * 1024, 0, 96 * 1024),
         ramcart_snapshot_read_module, -1},
        {"RamCart sizes disagree", "CARTRAMCART", 0, ramcart_body(64, 0x20000, 0, 0x20000),
         ramcart_snapshot_read_module, -1},
        {"RamCart control bit 1", "CARTRAMCART", 0, ramcart_body(128, 0x20000, 0x02, 0x20000),
         ramcart_snapshot_read_module, -1},
        {"RamCart control on 64 KiB", "CARTRAMCART", 0, ramcart_body(64, 0x10000, 0x01, 0x10000),
         ramcart_snapshot_read_module, -1},
        {"RamCart short RAM", "CARTRAMCART", 0, ramcart_body(128, 0x20000, 0, 0x1000),
         ramcart_snapshot_read_module, -1},
        {"RamCart 0.1", "CARTRAMCART", 1, ramcart_body(128, 0x20000, 0, 0x20000),
         ramcart_snapshot_read_module, -1},
        {"DQBB 256 as 0", "CARTDQBB", 1, dqbb_body(0, 15, 0x40000), dqbb_snapshot_read_module, 0},
        {"DQBB 64", "CARTDQBB", 1, dqbb_body(64, 3, 0x10000), dqbb_snapshot_read_module, 0},
        {"DQBB bank past the size", "CARTDQBB", 1, dqbb_body(64, 4, 0x10000),
         dqbb_snapshot_read_module, -1},
        {"DQBB size 48", "CARTDQBB", 1, dqbb_body(48, 0, 48 * 1024), dqbb_snapshot_read_module,
         -1},
        {"DQBB short RAM", "CARTDQBB", 1, dqbb_body(0, 0, 0x20000), dqbb_snapshot_read_module, -1},
        {"DQBB 0.2", "CARTDQBB", 2, dqbb_body(16, 0, 0x4000), dqbb_snapshot_read_module, -1},
        {"REX", "CARTRRF", 1, rrf_body(31, 0x40000), rexramfloppy_snapshot_read_module, 0},
        {"REX bank 32", "CARTRRF", 1, rrf_body(32, 0x40000), rexramfloppy_snapshot_read_module,
         -1},
        {"REX short RAM", "CARTRRF", 1, rrf_body(0, 0x3ffff), rexramfloppy_snapshot_read_module,
         -1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(write_module(path, c.name, c.minor, c.body), 0);
        // The error is global; without the reset, one left by an earlier case could satisfy the
        // version check below.
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, c.read), c.result) << c.what;
        // The RamCart reader accepts minor version 0 at most, the other two accept 1.
        if (c.minor > 1 || (c.minor == 1 && c.read == ramcart_snapshot_read_module)) {
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION) << c.what;
        }
        if (c.result == 0 && c.read == ramcart_snapshot_read_module) {
            EXPECT_TRUE(ramcart_cart_enabled());
            // The RAM is filled with one value, so this holds for whichever page the module
            // selects.
            EXPECT_EQ(c64io_read(0xdf00), 0x5a) << c.what;
        }
        if (c.result == 0 && c.read == dqbb_snapshot_read_module) {
            EXPECT_TRUE(dqbb_cart_enabled());
            EXPECT_EQ(dqbb_roml_read(0x8000), 0x5a) << c.what;
            EXPECT_EQ(c64io_peek(0xde00), 0x10);
        }
        if (c.result == 0 && c.read == rexramfloppy_snapshot_read_module) {
            rexramfloppy_detach();
        }
        // Switched off after each case, so that the enabled checks show what the next read did and
        // not what this one left.
        resources_set_int("RAMCART", 0);
        resources_set_int("DQBB", 0);
    }
}

// A DQBB whose image cannot be written back stays enabled, its RAM kept,
// until the write succeeds.
TEST_F(RamCarts, DqbbFailedWriteBackRefusesTheDisable)
{
    std::string dir = okra_test::make_temp_dir("dqbbwb") + "/sub";
    std::filesystem::create_directory(dir);
    std::string image = dir + "/d.bin";
    okra_test::write_file(image, std::string(0x4000, '\x11'));
    resources_set_int("DQBBSize", 16);
    ASSERT_EQ(resources_set_string("DQBBfilename", image.c_str()), 0);
    resources_set_int("DQBBImageWrite", 1);
    ASSERT_EQ(resources_set_int("DQBB", 1), 0);
    // Bit 4 must be set or the store below would reach only the machine's RAM.
    c64io_store(0xde00, 0x10);
    dqbb_roml_store(0x8000, 0x42);
    // Removes the image together with its directory, so the write-back has no place to create a
    // file.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(resources_set_int("DQBB", 0), -1);
    EXPECT_TRUE(dqbb_cart_enabled());
    EXPECT_EQ(dqbb_roml_read(0x8000), 0x42);
    std::filesystem::create_directory(dir);
    EXPECT_EQ(resources_set_int("DQBB", 0), 0);
    // The old file is gone, so the $11 behind the changed byte can come only from the RAM kept
    // through the refused disable.
    EXPECT_EQ(okra_test::read_file(image).substr(0, 2), std::string("\x42\x11"));
    // TearDown does not clear the DQBB's write permission, so the test does it.
    resources_set_int("DQBBImageWrite", 0);
    resources_set_string("DQBBfilename", "");
}

// A flush of the REX RAM-Floppy's RAM that writes nothing (no RAM, no file
// name) is reported as failed; with a name the RAM reaches the file.
TEST_F(RamCarts, RexFlushWithoutAFileFails)
{
    // Nothing is attached yet, so this is the case without RAM; the attach below brings the RAM,
    // still without a file name.
    EXPECT_EQ(rexramfloppy_flush_image(), -1) << "no RAM";
    std::string dir = okra_test::make_temp_dir("rrfflush");
    std::string rom = dir + "/rom.bin";
    okra_test::write_file(rom, std::string(0x2000, '\x5a'));
    ASSERT_EQ(cartridge_attach_image(CARTRIDGE_REX_RAMFLOPPY, rom.c_str()), 0);
    EXPECT_EQ(cartridge_flush_secondary_image(CARTRIDGE_REX_RAMFLOPPY), -1) << "no file name";
    std::string image = dir + "/ram.bin";
    ASSERT_EQ(resources_set_string("RRFfilename", image.c_str()), 0);
    // The file is filled after the attach and after the name is set, so its $11 bytes were never
    // loaded. The flush must replace them with the pattern the RAM started with.
    okra_test::write_file(image, std::string(0x40000, '\x11'));
    EXPECT_EQ(cartridge_flush_secondary_image(CARTRIDGE_REX_RAMFLOPPY), 0);
    std::string written = okra_test::read_file(image);
    EXPECT_EQ(written.size(), 0x40000u);
    EXPECT_EQ(written.substr(0, 4), std::string("\xff\x00\x00\xff", 4)) << "the RAM's pattern";
    cartridge_detach_image(-1);
    resources_set_string("RRFfilename", "");
}

}  // namespace
