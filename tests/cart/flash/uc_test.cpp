// Universal Cartridges 1.5 and 2 in-process: the control and bank registers,
// RAM mapped and written in every mode with the CPU in Ultimax, the I/O lock,
// the monitor's view of the two flavours, the images they take and the
// snapshot module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/bus/c64io.h"
#include "c64/memory/mem.h"
#include "cart/core/c64carthooks_table.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/flash/uc.h"
#include "crt_builder.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

namespace {

using crt_test::Bytes;

// The mode on the export lines, which is what the CPU gets. With RAM writes on it is Ultimax
// although the board is set to 16K, so cartridge_peek_mem() checks the monitor's view separately.
int cpu_mode(void)
{
    return (export_lines.exrom ? 0 : 2) | (export_lines.game ? 1 : 0);
}

// banks of 16 KiB: every ROML byte of bank n is $40 + n, every ROMH byte $80 + n.
std::string image(size_t banks)
{
    std::string r(banks * 0x4000, '\0');
    for (size_t i = 0; i < r.size(); i++) {
        // Bit 13 of the offset tells the halves apart: 0x16000 lies in bank 5 with that bit set
        // and becomes 0x85. With 32 banks the values end at 0x5f and 0x9f, so the ranges never
        // meet.
        r[i] = (char)(((i & 0x2000) ? 0x80 : 0x40) + i / 0x4000);
    }
    return r;
}

std::string put(const std::string &name, const std::string &contents)
{
    std::string path = okra_test::make_temp_dir("uc") + "/" + name;
    okra_test::write_file(path, contents);
    return path;
}

class Uc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(cart_banks_alloc(), 0);
        mem_set_vbank(0);
        mem_initialize_memory();
        cartridge_detach_image(-1);
    }
    void TearDown() override { cartridge_detach_image(-1); }
    void attach(int id, size_t banks = 32)
    {
        ASSERT_EQ(cartridge_attach_image(id, put("uc.bin", image(banks)).c_str()), 0);
        cartridge_init_config();
    }
};

TEST_F(Uc, ControlWritesGiveModesBanksAndRam)
{
    attach(82);
    EXPECT_EQ(cpu_mode(), CMODE_16KGAME);
    c64io_store(0xde02, 0x05);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x45);
    EXPECT_EQ(cartridge_peek_mem(0xa000), 0x85);
    struct Case {
        uint8_t control;
        int cpu;           // the mode the CPU sees
        int at8000, ata000;  // monitor view, -1: left to the machine
    };
    // The top two bits choose the mode: $00 is 16K, $40 is 8K, $80 is Ultimax and $c0 is off. In
    // $f0 the RAM and write bits $20 and $10 are set too, but off wins and the CPU does not get
    // Ultimax.
    const Case cases[] = {
        {0x40, CMODE_8KGAME, 0x45, -1},
        {0x80, CMODE_ULTIMAX, 0x45, -1},
        {0xc0, CMODE_RAM, -1, -1},
        {0xf0, CMODE_RAM, -1, -1},  // off: RAM writes stay off
        {0x00, CMODE_16KGAME, 0x45, 0x85},
    };
    for (const Case &c : cases) {
        c64io_store(0xde03, c.control);
        EXPECT_EQ(cpu_mode(), c.cpu) << std::hex << int(c.control);
        if (c.at8000 >= 0) {
            EXPECT_EQ(cartridge_peek_mem(0x8000), c.at8000) << std::hex << int(c.control);
        }
        if (c.ata000 >= 0) {
            EXPECT_EQ(cartridge_peek_mem(0xa000), c.ata000) << std::hex << int(c.control);
        }
    }
    // $30: RAM in 16K mode with writes; the CPU sees Ultimax.
    c64io_store(0xde03, 0x30);
    EXPECT_EQ(cpu_mode(), CMODE_ULTIMAX);
    mem_ram[0x1234] = 0x12;
    EXPECT_EQ(cart_ultimax_1000_7fff_read(0x1234), 0x12) << "normal memory below";
    // With writes on, a store goes to the computer's memory and to the selected RAM bank at the
    // low 14 bits of the address. $4000 gives offset 0, seen at $8000; $6001 gives 0x2001, in the
    // upper half and seen at $A001.
    cart_ultimax_1000_7fff_store(0x4000, 0x5a);
    EXPECT_EQ(mem_ram[0x4000], 0x5a);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x5a) << "and RAM bank 5 at offset 0";
    cart_ultimax_1000_7fff_store(0x6001, 0xa5);
    EXPECT_EQ(cart_ultimax_a000_bfff_read(0xa001), 0xa5) << "the upper half at $A000";
    cart_ultimax_roml_store(0x8002, 0x77);
    cart_ultimax_a000_bfff_store(0xa003, 0x88);
    EXPECT_EQ(cartridge_peek_mem(0x8002), 0x77);
    EXPECT_EQ(cartridge_peek_mem(0xa003), 0x88);
    // The stores above went to RAM bank 5, a separate memory from ROM bank 5, so switching bit 5
    // off and on shows 0x45 and then 0x77 again.
    c64io_store(0xde03, 0x00);
    EXPECT_EQ(cartridge_peek_mem(0x8002), 0x45) << "ROM again";
    c64io_store(0xde03, 0x20);
    EXPECT_EQ(cartridge_peek_mem(0x8002), 0x77) << "RAM kept";
    EXPECT_EQ(cpu_mode(), CMODE_16KGAME) << "RAM without writes";
}

TEST_F(Uc, LockHoldsUntilResetAndMonitorViewByFlavour)
{
    // Id 82 shows its registers to the monitor and id 81 shows 0xff; the lock and the reset work
    // the same for both.
    for (int id : {82, 81}) {
        attach(id);
        c64io_store(0xde02, 0x03);
        c64io_store(0xde03, 0x00);
        EXPECT_EQ(c64io_peek(0xde02), id == 82 ? 0x03 : 0xff) << id;
        EXPECT_EQ(c64io_peek(0xde03), id == 82 ? 0x00 : 0xff) << id;
        EXPECT_EQ(c64io_read(0xde02), c64io_read(0xdf7f)) << "CPU reads are open bus";
        // Bit 3 sets the lock. The bank write after it is dropped and bank 3 stays; without the
        // reset below the next one would be dropped too.
        c64io_store(0xde03, 0x08);
        c64io_store(0xde02, 0x07);
        EXPECT_EQ(cartridge_peek_mem(0x8000), 0x43) << id << ": the bank write was ignored";
        uc2_extra_hooks.reset();
        c64io_store(0xde02, 0x07);
        EXPECT_EQ(cartridge_peek_mem(0x8000), 0x47) << id << ": a reset unlocks";
        cartridge_detach_image(-1);
    }
}

TEST_F(Uc, ImagesBySizeAndPacket)
{
    // A smaller image leaves the banks above it erased.
    attach(82, 8);
    c64io_store(0xde02, 0x07);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x47);
    c64io_store(0xde02, 0x08);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0xff);
    cartridge_detach_image(-1);
    EXPECT_NE(cartridge_attach_image(82, put("bad.bin", image(3)).c_str()), 0);
    struct Case {
        const char *what;
        std::vector<crt_test::Chip> chips;
        bool ok;
    };
    // A bank may come as one 16 KiB packet at $8000 or as two of 8 KiB, and the upper half may sit
    // at $A000 or $E000. Bank 32 is one past the last.
    const Case cases[] = {
        {"16K and 8K halves",
         {{0, 0x8000, Bytes(0x4000, 0x11)}, {1, 0x8000, Bytes(0x2000, 0x21)}, {1, 0xa000, Bytes(0x2000, 0x22)}},
         true},
        {"8K at $E000", {{2, 0xe000, Bytes(0x2000, 0x32)}}, true},
        {"bank 32", {{32, 0x8000, Bytes(0x4000, 1)}}, false},
        {"4K", {{0, 0x8000, Bytes(0x1000, 1)}}, false},
        {"16K at $A000", {{0, 0xa000, Bytes(0x4000, 1)}}, false},
    };
    for (const Case &c : cases) {
        crt_test::Crt crt;
        crt.type = 82;
        crt.chips = c.chips;
        std::string file = put("uc.crt", crt_test::text(crt_test::build(crt)));
        EXPECT_EQ(cartridge_attach_image(CARTRIDGE_CRT, file.c_str()) == 0, c.ok) << c.what;
        if (c.ok) {
            cartridge_init_config();
            // Indexed by bank and half. In the $E000 case bank 2 has no lower half, so that reads
            // erased, 0xff, while the upper half shows 0x32 at $A000.
            const uint8_t want[3][2] = {{0x11, 0x11}, {0x21, 0x22}, {0xff, 0x32}};
            for (int b = 0; b < 3; b++) {
                c64io_store(0xde02, uint8_t(b));
                // The packet count tells the accepted cases apart: three packets fill banks 0 and
                // 1, a single one fills bank 2.
                if ((c.chips.size() == 3 && b < 2) || (c.chips.size() == 1 && b == 2)) {
                    EXPECT_EQ(cartridge_peek_mem(0x8000), want[b][0]) << c.what << " " << b;
                    EXPECT_EQ(cartridge_peek_mem(0xa000), want[b][1]) << c.what << " " << b;
                }
            }
        }
        cartridge_detach_image(-1);
    }
}

TEST_F(Uc, SnapshotKeepsRamAndRegistersTheRestoredFlavour)
{
    attach(82);
    c64io_store(0xde02, 0x04);
    c64io_store(0xde03, 0x30);
    cart_ultimax_roml_store(0x8010, 0x99);
    std::string path = okra_test::make_temp_dir("ucsnap") + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, uc2_snapshot_write_module), 0);
    cartridge_detach_image(-1);
    attach(82, 8);  // the machine's module names the id; the module brings the rest
    // The module was written by the UC2 writer and is read by the UC1.5 reader: both share the
    // format, and the reader called decides which flavour gets registered.
    ASSERT_EQ(okra_test::read_snapshot(path, uc15_snapshot_read_module), 0);
    EXPECT_EQ(c64io_peek(0xde02), 0xff) << "registered as UC1.5";
    EXPECT_EQ(cartridge_peek_mem(0x8010), 0x99);
    EXPECT_EQ(cpu_mode(), CMODE_ULTIMAX);
    cartridge_detach_image(-1);
    for (uint8_t minor : {1, 3}) {
        ASSERT_EQ(okra_test::write_snapshot(path, [minor](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "CARTUC2", 0, minor);
                      std::vector<uint8_t> body(3 + 0x100000, 0);
                      body[2] = 31;
                      snapshot_module_write_byte_array(m, body.data(), (unsigned int)body.size());
                      return snapshot_module_close(m);
                  }),
                  0);
        EXPECT_EQ(okra_test::read_snapshot(path, uc2_snapshot_read_module), -1) << int(minor);
    }
}

}  // namespace

namespace {

TEST_F(Uc, Uc1BankFromTheRegisterAndTwoRamBanksKeptAfterDetach)
{
    attach(80, 2);  // 32 KiB: size mask 1
    struct Case {
        uint16_t addr;
        uint8_t value;
        int at8000, ata000;
    };
    // One register holds everything here: the bank in the low three bits, the lock in bit 3, RAM
    // writes in bit 4, RAM in bit 5 and the mode above. The bank is cut to the image's size, so
    // with two banks 6 AND 1 gives 0.
    const Case cases[] = {
        {0xde00, 0x05, 0x41, 0x81},  // bank 5 AND 1
        {0xde7f, 0x06, 0x40, 0x80},  // any address of the page
        {0xde00, 0x40, 0x40, -1},    // 8K
    };
    for (const Case &c : cases) {
        c64io_store(c.addr, c.value);
        EXPECT_EQ(c64io_peek(0xde00), c.value);
        EXPECT_EQ(cartridge_peek_mem(0x8000), c.at8000) << std::hex << int(c.value);
        if (c.ata000 >= 0) {
            EXPECT_EQ(cartridge_peek_mem(0xa000), c.ata000) << std::hex << int(c.value);
        }
    }
    c64io_store(0xde00, 0x35);  // RAM bank 1 with writes, 16K
    EXPECT_EQ(cpu_mode(), CMODE_ULTIMAX);
    // Different bytes go to the same offset of the two RAM banks, so a mix-up of the banks would
    // show as 0x60 in place of 0x61 below.
    cart_ultimax_roml_store(0x8000, 0x61);
    c64io_store(0xde00, 0x34);  // RAM bank 0
    cart_ultimax_roml_store(0x8000, 0x60);
    c64io_store(0xde00, 0x23);  // RAM bank 1 read-only
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x61);
    std::string path = okra_test::make_temp_dir("uc1snap") + "/s.vsf";
    ASSERT_EQ(okra_test::write_snapshot(path, uc1_snapshot_write_module), 0);
    cartridge_detach_image(-1);
    attach(80, 8);
    c64io_store(0xde00, 0x20);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x60) << "the RAM outlived the detach";
    ASSERT_EQ(okra_test::read_snapshot(path, uc1_snapshot_read_module), 0);
    EXPECT_EQ(c64io_peek(0xde00), 0x23);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x61);
    // The attached image has eight banks, which would give 0x43 for bank 3. Seeing 0x41 shows that
    // the restore brought back the two-bank size mask; the $00 written next is ignored because of
    // the lock bit.
    c64io_store(0xde00, 0x0b);  // bank 3 AND 1, locked
    c64io_store(0xde00, 0x00);
    EXPECT_EQ(cartridge_peek_mem(0x8000), 0x41);
}

}  // namespace

namespace {

TEST(UcRun, TestRomWritesRamThroughUltimaxAndLocks)
{
    std::string rom = okra_test::read_file(okra_test::fixture("cart", "uc2"));
    std::string all = image(8);
    // The program has to stay in the lower half of bank 0; replace() swaps equal lengths, so the
    // image keeps its 0x20000 bytes.
    ASSERT_LE(rom.size(), 0x2000u);
    all.replace(0, rom.size(), rom);
    auto r = okra_test::run_okra({"-console", "-default", "-directory", okra_test::testdata("roms"), "-warp",
                                  "-limitcycles", "20000000", "-debugcart", "-cartuc2", put("uc2.bin", all)});
    // The test ROM reports through the debug cartridge; if it hangs, the cycle limit ends the run
    // with a status other than 0.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace
