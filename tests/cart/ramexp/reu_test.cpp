// The RAM Expansion Unit in-process: transfers over the machine's RAM, the
// registers after them, the sizes' address rules, interrupts, the $FF00
// trigger, image files and the snapshot module.
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

#include "c64/bus/c64io.h"
#include "c64/cpu/maincpu.h"
#include "c64/memory/mem.h"
#include "cart/core/cart_internal.h"
#include "cart/core/cartridge.h"
#include "cart/ramexp/reu.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "support/bare_cpu.h"
#include "support/test_support.h"
#include "video/vicii/vicii.h"

namespace {

enum { C64_TO_REU = 0, REU_TO_C64 = 1, SWAP = 2, VERIFY = 3 };

class Reu : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!resources_exists("REU")) {
            if (!resources_exists("LogLimit") && !resources_exists("MachineVideoStandard")) {
                resources_init("C64");
            }
            ASSERT_EQ(reu_resources_init(), 0);
        }
        reu_init();
        mem_set_vbank(0);
        mem_initialize_memory();
        memset(mem_ram, 0, 0x10000);
        // All RAM but I/O; the registers are reached through the I/O dispatch.
        saved_port = pport;
        mem_store(0x0000, 0x2f);
        mem_store(0x0001, 0x35);
        resources_set_string("REUfilename", "");
        resources_set_int("REUImageWrite", 0);
        on(512);
    }
    void TearDown() override
    {
        resources_set_int("REU", 0);
        resources_set_int("REUsize", 512);
        resources_set_string("REUfilename", "");
        // The CPU port as it was: a port driving LORAM low maps cartridge
        // ROM out for the tests that come after.
        mem_store(0x0000, saved_port.direction);
        mem_store(0x0001, saved_port.data);
        pport = saved_port;
    }
    cpu_port_t saved_port{};
    void on(int kib)
    {
        resources_set_int("REU", 0);
        ASSERT_EQ(resources_set_int("REUsize", kib), 0);
        ASSERT_EQ(resources_set_int("REU", 1), 0);
        reu_reset();
    }
    static void reg(unsigned int i, uint8_t v)
    {
        c64io_store((uint16_t)(0xdf00 + i), v);
    }
    static uint8_t rd(unsigned int i)
    {
        return c64io_read((uint16_t)(0xdf00 + i));
    }
    static uint16_t word(unsigned int i)
    {
        return (uint16_t)(reu_io2_peek((uint16_t)i) | reu_io2_peek((uint16_t)(i + 1)) << 8);
    }
    // Programs a transfer and runs it at once; returns the cycles it took.
    static uint64_t transfer(int type, uint16_t c64, uint32_t reu, uint16_t length,
                             uint8_t control = 0x3f)
    {
        reg(2, (uint8_t)c64);
        reg(3, (uint8_t)(c64 >> 8));
        reg(4, (uint8_t)reu);
        reg(5, (uint8_t)(reu >> 8));
        reg(6, (uint8_t)(reu >> 16));
        reg(7, (uint8_t)length);
        reg(8, (uint8_t)(length >> 8));
        reg(10, control);
        uint64_t before = maincpu_clock;
        reg(1, (uint8_t)(0x90 | type));
        return maincpu_clock - before;
    }
    okra_test::BareMainCpu cpu;
};

TEST_F(Reu, TheFourTransferTypes)
{
    for (int i = 0; i < 0x100; i++) {
        mem_ram[0x1000 + i] = (uint8_t)i;
        mem_ram[0x3000 + i] = (uint8_t)(0xff - i);
    }
    EXPECT_EQ(transfer(C64_TO_REU, 0x1000, 0x012345, 0x100), 0x100u);
    EXPECT_EQ(rd(0) & 0x60, 0x40);  // end of block
    EXPECT_EQ(word(2), 0x1100);
    EXPECT_EQ(word(4), 0x2445);
    EXPECT_EQ(reu_io2_peek(6) & 7, 1);
    EXPECT_EQ(word(7), 1);
    EXPECT_EQ(reu_io2_peek(1), 0x10);  // execute cleared, $FF00 trigger off

    EXPECT_EQ(transfer(REU_TO_C64, 0x2000, 0x012345, 0x100), 0x100u);
    EXPECT_EQ(memcmp(mem_ram + 0x2000, mem_ram + 0x1000, 0x100), 0);

    EXPECT_EQ(transfer(SWAP, 0x3000, 0x012345, 0x100), 0x200u);
    EXPECT_EQ(mem_ram[0x3000], 0x00);
    EXPECT_EQ(mem_ram[0x30ff], 0xff);
    EXPECT_EQ(transfer(REU_TO_C64, 0x4000, 0x012345, 0x100), 0x100u);
    EXPECT_EQ(mem_ram[0x4000], 0xff);  // the old $3000 went to the REU

    EXPECT_EQ(transfer(VERIFY, 0x4000, 0x012345, 0x100), 0x100u);
    EXPECT_EQ(rd(0) & 0x60, 0x40);
}

TEST_F(Reu, VerifyStopsAtTheFirstDifference)
{
    struct Case {
        int differ_at;     // first differing byte of 16
        bool next_equal;   // whether the pair after it is equal
        uint64_t cycles;
        uint8_t status;
        uint16_t length;
    };
    const Case cases[] = {
        {15, true, 16, 0x60, 1},   // the last byte: end and fault
        {14, true, 16, 0x60, 1},   // one left, equal
        {14, false, 16, 0x20, 1},  // one left, different
        {4, true, 6, 0x20, 11},    // eleven not compared
    };
    for (const Case &c : cases) {
        memset(mem_ram + 0x1000, 0x11, 16);
        transfer(C64_TO_REU, 0x1000, 0, 16);
        rd(0);
        mem_ram[0x1000 + c.differ_at] = 0x22;
        if (!c.next_equal) {
            mem_ram[0x1000 + c.differ_at + 1] = 0x33;
        }
        EXPECT_EQ(transfer(VERIFY, 0x1000, 0, 16), c.cycles) << c.differ_at;
        EXPECT_EQ(rd(0) & 0x60, c.status) << c.differ_at;
        EXPECT_EQ(word(7), c.length) << c.differ_at;
    }
}

TEST_F(Reu, ItsOwnRegistersAreUnansweredDuringATransfer)
{
    reg(9, 0x5f);  // a register value the transfer could see
    transfer(C64_TO_REU, 0xdf00, 0x100, 16);
    transfer(REU_TO_C64, 0x2000, 0x100, 16);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(mem_ram[0x2000 + i], vicii_read_phi1()) << i;  // the open bus
    }
}

TEST_F(Reu, LengthZeroAndFixedAddresses)
{
    mem_store(0x0001, 0x34);  // all RAM: no chip registers in the way
    EXPECT_EQ(transfer(C64_TO_REU, 0x0000, 0, 0), 0x10000u);
    mem_store(0x0001, 0x35);
    EXPECT_EQ(word(2), 0x0000);  // wrapped round the 64 KiB
    EXPECT_EQ(word(4), 0x0000);
    EXPECT_EQ(reu_io2_peek(6) & 7, 1);

    mem_ram[0x5000] = 0x77;
    // Both fixed: the same byte N times into one place, registers unchanged.
    EXPECT_EQ(transfer(C64_TO_REU, 0x5000, 0x20000, 8, 0xff), 8u);
    EXPECT_EQ(word(2), 0x5000);
    EXPECT_EQ(word(4), 0x0000);
    EXPECT_EQ(reu_io2_peek(6) & 7, 2);
    transfer(REU_TO_C64, 0x6000, 0x20000, 2);
    EXPECT_EQ(mem_ram[0x6000], 0x77);
    EXPECT_NE(mem_ram[0x6001], 0x77);
}

TEST_F(Reu, SizesDecideWrapAndUnconnectedBanks)
{
    // 128 KiB: the counter wraps from $1FFFF to 0.
    on(128);
    EXPECT_EQ(rd(0) & 0x10, 0);
    mem_ram[0x1000] = 0xa1;
    mem_ram[0x1001] = 0xa2;
    transfer(C64_TO_REU, 0x1000, 0x1ffff, 2);
    EXPECT_EQ(word(4), 0x0001);
    transfer(REU_TO_C64, 0x2000, 0x00000, 1);
    EXPECT_EQ(mem_ram[0x2000], 0xa2);

    // 1 MiB: a transfer across 512 KiB stays in its block.
    on(1024);
    EXPECT_EQ(rd(0) & 0x10, 0x10);
    transfer(C64_TO_REU, 0x1000, 0x0fffff, 2);
    EXPECT_EQ(reu_io2_peek(6), 0x08);
    EXPECT_EQ(word(4), 0x0001);
    transfer(REU_TO_C64, 0x2000, 0x080000, 1);
    EXPECT_EQ(mem_ram[0x2000], 0xa2);

    // 256 KiB: banks 4-7 are not connected and read the last bus value.
    on(256);
    mem_ram[0x1000] = 0x5e;
    transfer(C64_TO_REU, 0x1000, 0x040000, 1);  // dropped; $5E is on the bus
    transfer(REU_TO_C64, 0x3000, 0x040000, 4);
    EXPECT_EQ(mem_ram[0x3000], 0x5e);
    EXPECT_EQ(mem_ram[0x3003], 0x5e);

    // 16 MiB: register 6 reads bits 3-7 set, the monitor sees the bank.
    on(16384);
    reg(6, 0x9a);
    EXPECT_EQ(rd(6), 0xfa);
    EXPECT_EQ(reu_io2_peek(6), 0x9a);
}

TEST_F(Reu, InterruptsAndTheFF00Trigger)
{
    reg(9, 0xc0);  // interrupt on end of block
    transfer(C64_TO_REU, 0x1000, 0, 1);
    EXPECT_EQ(reu_io2_peek(0) & 0xc0, 0xc0);
    EXPECT_NE(cpu.status->pending_flags & INTERRUPT_FLAG_IRQ, 0u);
    EXPECT_EQ(rd(0) & 0xe0, 0xc0);
    EXPECT_EQ(rd(0) & 0xe0, 0x00);  // the read cleared bits 5-7
    EXPECT_EQ(cpu.status->pending_flags & INTERRUPT_FLAG_IRQ, 0u);

    transfer(C64_TO_REU, 0x1000, 0, 1);
    reg(9, 0x00);
    EXPECT_EQ(reu_io2_peek(0) & 0x80, 0x80);  // set before the mask changed
    rd(0);
    transfer(C64_TO_REU, 0x1000, 0, 1);
    EXPECT_EQ(reu_io2_peek(0) & 0x80, 0);
    reg(9, 0xc0);  // writing the mask with end of block pending raises it
    EXPECT_EQ(reu_io2_peek(0) & 0x80, 0x80);
    rd(0);
    reg(9, 0x00);

    // Execute without bit 4: nothing until a store to $FF00.
    mem_ram[0x1234] = 0x42;
    reg(2, 0x34);
    reg(3, 0x12);
    reg(7, 1);
    reg(8, 0);
    uint64_t before = maincpu_clock;
    reg(1, 0x80 | REU_TO_C64);
    EXPECT_EQ(maincpu_clock, before);
    EXPECT_EQ(reu_io2_peek(1) & 0x80, 0x80);
    mem_store(0xff00, 0);
    EXPECT_EQ(maincpu_clock, before + 1);
    EXPECT_EQ(reu_io2_peek(1), 0x10 | REU_TO_C64);
    EXPECT_EQ(reu_dma(-1), 0);  // nothing armed any more
}

// Only the start of a transfer disarms it: an armed transfer waits through
// switching the REU off and on and through a size or file name change (while
// the REU is off, $FF00 starts nothing).
TEST_F(Reu, AnArmedTransferWaitsThroughSwitchingAndSettings)
{
    std::string image = okra_test::make_temp_dir("reuarm") + "/r.reu";
    struct Case {
        const char *what;
        void (*change)(const std::string &image);
    };
    const Case cases[] = {
        {"off and on",
         [](const std::string &) {
             resources_set_int("REU", 0);
             EXPECT_EQ(reu_dma(-1), 0);
             resources_set_int("REU", 1);
         }},
        {"size", [](const std::string &) { ASSERT_EQ(resources_set_int("REUsize", 128), 0); }},
        {"file name",
         [](const std::string &name) {
             ASSERT_EQ(resources_set_string("REUfilename", name.c_str()), 0);
         }},
    };
    for (const Case &c : cases) {
        on(512);
        reg(1, 0x80 | C64_TO_REU);
        c.change(image);
        // The registers start over with the new unit: one byte from $1000.
        reg(2, 0x00);
        reg(3, 0x10);
        reg(7, 1);
        reg(8, 0);
        uint64_t before = maincpu_clock;
        EXPECT_EQ(reu_dma(-1), 1) << c.what;
        EXPECT_EQ(maincpu_clock, before + 1) << c.what;
        EXPECT_EQ(reu_dma(-1), 0) << c.what;
    }
}

TEST_F(Reu, ImageFilesAreCreatedLoadedAndWrittenBack)
{
    std::string dir = okra_test::make_temp_dir("reuimg");
    std::string missing = dir + "/new.reu";
    resources_set_int("REU", 0);
    resources_set_int("REUsize", 128);
    ASSERT_EQ(resources_set_string("REUfilename", missing.c_str()), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    // Created with the power-on pattern and the REU's stripes.
    std::string created = okra_test::read_file(missing);
    ASSERT_EQ(created.size(), 0x20000u);
    EXPECT_EQ((uint8_t)created[0], 0xff);
    EXPECT_EQ((uint8_t)created[1], 0x00);
    EXPECT_EQ((uint8_t)created[0x2a00], (uint8_t)~created[0x2a00 - 0x100 * 2]);
    EXPECT_EQ((uint8_t)created[0x8000], 0x00);  // stripe at $8000 inverted

    // Write-back only with "REUImageWrite".
    mem_ram[0x1000] = 0x99;
    transfer(C64_TO_REU, 0x1000, 0, 1);
    resources_set_int("REU", 0);
    EXPECT_EQ(okra_test::read_file(missing), created);
    resources_set_int("REU", 1);
    transfer(C64_TO_REU, 0x1000, 0, 1);
    resources_set_int("REUImageWrite", 1);
    resources_set_int("REU", 0);
    std::string written = okra_test::read_file(missing);
    EXPECT_EQ((uint8_t)written[0], 0x99);
    EXPECT_FALSE(okra_test::file_exists(missing + ".tmp" + std::to_string(getpid())));

    // A file of another length stays as it is, even with write-back on.
    std::string odd = dir + "/odd.reu";
    okra_test::write_file(odd, "short");
    ASSERT_EQ(resources_set_string("REUfilename", odd.c_str()), 0);
    ASSERT_EQ(resources_set_int("REU", 1), 0);
    transfer(C64_TO_REU, 0x1000, 0, 1);
    resources_set_int("REU", 0);
    EXPECT_EQ(okra_test::read_file(odd), "short");

    // A raw attach takes size and name from the file.
    okra_test::write_file(odd, std::string(0x40000, '\x3c'));
    ASSERT_EQ(cartridge_attach_image(-105, odd.c_str()), 0);
    int size = 0;
    resources_get_int("REUsize", &size);
    EXPECT_EQ(size, 256);
    EXPECT_TRUE(cartridge_type_enabled(-105));
    transfer(REU_TO_C64, 0x2000, 0x3ffff, 1);
    EXPECT_EQ(mem_ram[0x2000], 0x3c);
    EXPECT_EQ(cartridge_flush_image(-105), 0);
    resources_set_int("REUImageWrite", 0);
    cartridge_detach_image(-105);
    EXPECT_FALSE(cartridge_type_enabled(-105));
}

TEST_F(Reu, SnapshotCarriesRegistersAndRam)
{
    on(1024);
    mem_ram[0x1000] = 0xab;
    transfer(C64_TO_REU, 0x1000, 0x0c1234, 1);
    reg(9, 0xe0);
    std::string path = okra_test::make_temp_dir("reusnap") + "/s.vsf";
    snapshot_t *s = snapshot_create(path.c_str(), 1, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(reu_snapshot_write_module(s), 0);
    snapshot_close(s);
    uint8_t regs[11];
    for (unsigned int i = 0; i < 11; i++) {
        regs[i] = reu_io2_peek((uint16_t)i);
    }
    on(128);

    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(reu_snapshot_read_module(s), 0);
    snapshot_close(s);
    int size = 0;
    resources_get_int("REUsize", &size);
    EXPECT_EQ(size, 1024);
    for (unsigned int i = 0; i < 11; i++) {
        EXPECT_EQ(reu_io2_peek((uint16_t)i), regs[i]) << i;
    }
    transfer(REU_TO_C64, 0x2000, 0x0c1234, 1);
    EXPECT_EQ(mem_ram[0x2000], 0xab);
}

}  // namespace
