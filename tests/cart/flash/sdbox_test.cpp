// SD-BOX: in-process its register page, lock, reset and power-up, the
// refused images and the snapshot module; with the real program a test ROM
// that walks a table of register writes and the banks they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "c64/bus/c64export.h"
#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/flash/sdbox.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// Folds the two export lines into the numbering of the CMODE_ constants so the result compares
// with them directly. A clear exrom adds 2 and a set game adds 1: both set give 1, the 16K game.
int mode(void)
{
    return (export_lines.exrom ? 0 : 2) | (export_lines.game ? 1 : 0);
}

// Eight 16 KiB banks, every byte of bank n is $30 + n.
std::string image(size_t banks = 8)
{
    // Eight banks make 0x20000 bytes. The value comes from the offset: 0xc000 / 0x4000 is 3, so
    // that byte becomes 0x33 in either half of the bank.
    std::string r(banks * 0x4000, '\0');
    for (size_t i = 0; i < r.size(); i++) {
        r[i] = (char)(0x30 + i / 0x4000);
    }
    return r;
}

std::string put(const std::string &name, const std::string &contents)
{
    std::string path = okra_test::make_temp_dir("sdbox") + "/" + name;
    okra_test::write_file(path, contents);
    return path;
}

// gtest runs TearDown() even after an ASSERT has left the test body, so an attached image does not
// reach the next test.
class SdBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
        cartridge_detach_image(-1);
    }
    void TearDown() override { cartridge_detach_image(-1); }
    // Attaches the marked image under id 69. A failing ASSERT_EQ returns from this helper alone,
    // and the calling test carries on.
    void attach(void)
    {
        ASSERT_EQ(cartridge_attach_image(69, put("sdbox.bin", image()).c_str()), 0);
        cartridge_init_config();
    }
};

TEST_F(SdBox, RegistersBanksLockResetAndPowerUp)
{
    attach();
    EXPECT_EQ(mode(), CMODE_16KGAME);
    struct Step {
        uint16_t addr;
        uint8_t value;
        int mode;
        int at8000, ata000;  // -1: not looked at
        uint16_t read_addr;
        uint8_t read;
    };
    // The rows are one sequence: each starts from the state the row before left. $03 picks bank 3,
    // hence 0x33 in both halves; $0c picks bank 12 and reads erased. Bit 6 in $43 takes the
    // cartridge off the map. Bit 7 in $83 locks the registers: reads then give 0 and the last two
    // writes change nothing.
    const Step steps[] = {
        {0xde00, 0x03, CMODE_16KGAME, 0x33, 0x33, 0xde00, 0x03},
        {0xde02, 0x5a, CMODE_16KGAME, 0x33, 0x33, 0xde02, 0x5a},
        {0xde10, 0x11, CMODE_16KGAME, -1, -1, 0xde10, 0x00},
        {0xde00, 0x0c, CMODE_16KGAME, 0xff, 0xff, 0xde00, 0x0c},  // not on the board
        {0xde00, 0x43, CMODE_RAM, -1, -1, 0xde00, 0x43},
        {0xde00, 0x83, CMODE_16KGAME, 0x33, 0x33, 0xde00, 0x00},
        {0xde01, 0x44, CMODE_16KGAME, 0x33, 0x33, 0xde02, 0x00},
        {0xde00, 0x01, CMODE_16KGAME, 0x33, 0x33, 0xde00, 0x00},
    };
    for (const Step &s : steps) {
        c64io_store(s.addr, s.value);
        EXPECT_EQ(mode(), s.mode) << std::hex << s.addr << " " << int(s.value);
        if (s.at8000 >= 0) {
            EXPECT_EQ(cartridge_peek_mem(0x8000), s.at8000) << std::hex << int(s.value);
            EXPECT_EQ(cartridge_peek_mem(0xbfff), s.ata000) << std::hex << int(s.value);
        }
        EXPECT_EQ(c64io_read(s.read_addr), s.read) << std::hex << s.addr << " " << int(s.value);
    }
    // The lock is still on here, so the reset has to clear it before the 0x5a stored by the second
    // row can be read again.
    cartridge_reset();
    cartridge_init_config();
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x30) << "reset selects bank 0";
    EXPECT_EQ(c64io_read(0xde02), 0x5a) << "the RAM bytes outlive a reset";
    c64io_store(0xde00, 0x02);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x32) << "and the lock does not";
    // Power-up, unlike the reset, clears the RAM bytes.
    sdbox_extra_hooks.powerup();
    EXPECT_EQ(c64io_read(0xde02), 0x00);
}

TEST_F(SdBox, RefusedImages)
{
    auto crt = [](std::vector<crt_test::Chip> chips) {
        crt_test::Crt c;
        c.type = 69;
        c.chips = std::move(chips);
        return put("s.crt", crt_test::text(crt_test::build(c)));
    };
    // Seven banks are 0x1c000 bytes and the second file has 0x20003, against 0x20000 for a full
    // image. The packets vary the size, the bank number and the load address.
    const std::pair<const char *, std::string> raws[] = {
        {"short", put("a.bin", image(7))},
        {"long", put("b.bin", image(8) + "xyz")},
        {"8 KiB packet", crt({{0, 0x8000, Bytes(0x2000, 1)}})},
        {"bank 8", crt({{8, 0x8000, Bytes(0x4000, 1)}})},
        {"at $A000", crt({{0, 0xa000, Bytes(0x4000, 1)}})},
    };
    for (const auto &[what, file] : raws) {
        int id = file.ends_with(".crt") ? CARTRIDGE_CRT : 69;
        EXPECT_NE(cartridge_attach_image(id, file.c_str()), 0) << what;
        EXPECT_EQ(cartridge_get_id(0), CARTRIDGE_NONE) << what;
    }
    // The length 2 is needed because the string starts with a zero byte, which would otherwise end
    // it at once. With this load address the file has 0x20002 bytes and is accepted.
    std::string loadaddr = put("c.bin", std::string("\x00\x80", 2) + image());
    EXPECT_EQ(cartridge_attach_image(69, loadaddr.c_str()), 0);
}

TEST_F(SdBox, SnapshotRoundTripAndRefusals)
{
    attach();
    // The RAM byte has to be stored before $85, which selects bank 5 and sets the lock bit;
    // afterwards the write would be ignored.
    c64io_store(0xde03, 0x99);
    c64io_store(0xde00, 0x85);
    std::string path = okra_test::make_temp_dir("sdboxsnap") + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, sdbox_snapshot_write_module), 0);
    cartridge_detach_image(-1);
    // An all-zero image replaces the marked one, so a 0x35 after the restore can come from the
    // snapshot alone.
    ASSERT_EQ(cartridge_attach_image(69, put("other.bin", std::string(0x20000, '\0')).c_str()), 0);
    ASSERT_EQ(okra_test::read_snapshot(path, sdbox_snapshot_read_module), 0);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x35);
    EXPECT_EQ(c64io_read(0xde03), 0x00) << "still locked";
    c64io_store(0xde00, 0x00);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x35);
    // Read onto the attached cartridge, the module leaves one entry and one
    // I/O source, and the detach takes both away.
    auto count = [] {
        // The walk starts at next, past the list head, and counts the sources on page $DE that
        // belong to id 69.
        size_t sources = 0, entries = 0;
        for (io_source_list_t *n = c64io_page_list(0xde)->next; n != nullptr; n = n->next) {
            sources += n->device->cart_id == 69;
        }
        for (export_list_t *e = export_query_list(nullptr); e != nullptr; e = export_query_list(e)) {
            entries += e->device->cart_id == 69;
        }
        return std::pair{sources, entries};
    };
    EXPECT_EQ(count(), std::pair(size_t{1}, size_t{1}));
    cartridge_detach_image(-1);
    EXPECT_EQ(count(), std::pair(size_t{0}, size_t{0}));
    // The body has its full length of 7 + 0x20000 bytes, so the refusal comes from the major
    // version, one below or one above the 1 used in the next case.
    for (uint8_t major : {0, 2}) {
        ASSERT_EQ(okra_test::write_snapshot(path, [major](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "CARTSDBOX", major, 0);
                      std::vector<uint8_t> body(7 + 0x20000, 0);
                      snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
                      return snapshot_module_close(m);
                  }),
                  0);
        EXPECT_EQ(okra_test::read_snapshot(path, sdbox_snapshot_read_module), -1) << int(major);
    }
    // Here the version fits and the body is one byte short, 0x20006 in place of 0x20007, so the
    // reader must fail on the missing data.
    ASSERT_EQ(okra_test::write_snapshot(path, [](snapshot_t *s) {
                  snapshot_module_t *m = snapshot_module_create(s, "CARTSDBOX", 1, 0);
                  std::vector<uint8_t> body(7 + 0x20000 - 1, 0);
                  snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
                  return snapshot_module_close(m);
              }),
              0);
    EXPECT_EQ(okra_test::read_snapshot(path, sdbox_snapshot_read_module), -1) << "truncated";
}

// Banks 8-15 are not on the board: after a restore they read as erased
// ROM, as after an attach, and not what another cartridge left there.
TEST_F(SdBox, RestoredBanksAboveTheImageReadErased)
{
    attach();
    std::string path = okra_test::make_temp_dir("sdboxsnap") + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, sdbox_snapshot_write_module), 0);
    cartridge_detach_image(-1);
    ASSERT_EQ(cartridge_attach_image(69, put("other.bin", std::string(0x20000, '\0')).c_str()), 0);
    // what a cartridge of more banks would have left in the buffers
    std::fill(cart_roml_banks + 0x10000, cart_roml_banks + 0x20000, 0x55);
    // Each buffer holds 8 KiB per bank, so bank 8 starts at 8 * 0x2000 = 0x10000 and bank 15 ends
    // at 0x20000.
    std::fill(cart_romh_banks + 0x10000, cart_romh_banks + 0x20000, 0x55);
    ASSERT_EQ(okra_test::read_snapshot(path, sdbox_snapshot_read_module), 0);
    for (uint8_t bank : {8, 15}) {
        c64io_store(0xde00, bank);
        EXPECT_EQ(cartridge_peek_mem(0x8000), 0xff) << int(bank);
        EXPECT_EQ(cartridge_peek_mem(0xbfff), 0xff) << int(bank);
    }
    // Bank 7, the last on the board, comes from the snapshot: the attached image holds zeros
    // there.
    c64io_store(0xde00, 0x07);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x37);
}

TEST(SdBoxRun, TestRomWalksItsTableOfRegisterWrites)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "sdbox"));
    ASSERT_LE(rom.size(), 0x4000u);
    std::string all = image();
    for (size_t b = 0; b < 8; b++) {
        // Marks each bank with its number at offset $10 of both halves, which appear at $8010 and
        // $A010.
        all[b * 0x4000 + 0x10] = all[b * 0x4000 + 0x2010] = (char)b;
    }
    all.replace(0, rom.size(), rom);
    // Copying the program over bank 0 has overwritten its marker at $10, so it is put back.
    all[0x10] = 0;
    crt_test::Crt c;
    c.type = 69;
    c.exrom = 0;
    c.game = 0;
    for (uint16_t b = 0; b < 8; b++) {
        c.chips.push_back({b, 0x8000, Bytes(all.begin() + b * 0x4000, all.begin() + (b + 1) * 0x4000)});
    }
    const std::pair<const char *, std::string> files[] = {
        {"-cartsdbox", put("sdbox.bin", all)},
        {"-cartcrt", put("sdbox.crt", crt_test::text(crt_test::build(c)))},
    };
    for (const auto &[option, file] : files) {
        auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"),
                                      "-warp", "-limitcycles", "20000000", "-debugcart", option, file});
        // Status 0 has to come from the test ROM; a run stopped by the cycle limit ends with
        // another status.
        EXPECT_EQ(r.status, 0) << option << "\n" << r.out << r.err;
    }
}

}  // namespace
