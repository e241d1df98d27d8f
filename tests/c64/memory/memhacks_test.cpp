// The memory expansions in-process: the table take-over, the registers'
// edge cases, the selection's failure rules and the snapshot readers' checks.
#include <gtest/gtest.h>

#include "c64/bus/c64_iosources.h"
#include "c64/bus/c64io.h"
#include "c64/memory/c64memhacks.h"
#include "c64/memory/c64memhacks_internal.h"
#include "c64/memory/mem.h"
#include "framework/settings/resources.h"
#include "framework/snapshot/snapshot.h"
#include "mem_test_support.h"
#include "support/test_support.h"

namespace {

class MemHacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        mem_test::build_memory();
        if (!resources_exists("MemoryHack")) {
            ASSERT_EQ(memhacks_resources_init(), 0);
        }
        for (const char *name : {"C64_256Kfilename", "PLUS60Kfilename", "PLUS256Kfilename"}) {
            resources_set_string(name, "");
        }
        resources_set_int("PLUS60Kbase", 0xd100);
        vicii_sources_before = c64io_page_list(0xd0)->next != nullptr;
    }
    void TearDown() override
    {
        resources_set_int("MemoryHack", 0);
        // Switching +60K or +256K off gives the VIC-II its I/O sources back,
        // which this half-built machine never had.
        if (!vicii_sources_before) {
            c64_io_vicii_sources_unregister();
        }
        EXPECT_EQ(c64io_page_list(0xd0)->next != nullptr, vicii_sources_before);
        mem_initialize_memory();
    }
    bool vicii_sources_before = false;
    void select(int hack)
    {
        ASSERT_EQ(resources_set_int("MemoryHack", hack), 0);
        memhacks_reset();
        mem_initialize_memory();
        mem_test::select_config(7);
    }
    std::string dir = okra_test::make_temp_dir("memhacks");
};

TEST_F(MemHacks, C64_256kSegmentsFollowThePorts)
{
    select(1);
    mem_store(0x4000, 0x13);  // segment 13
    mem_store(0xc000, 0x15);  // segment 15
    EXPECT_EQ(mem_ram[0x4000], mem_test::RAM_BYTE);  // the 64's own RAM is left
    c64io_store(0xdf80, 0xd0);  // $4000 from segment 13 still, $0000 from 0
    EXPECT_EQ(mem_read(0x4000), 0x13);
    c64io_store(0xdf80, 0xfc);  // $4000 from segment 15
    EXPECT_NE(mem_read(0x4000), 0x13);
    c64io_store(0xdf82, 0xf3);  // $C000 from segment 15 still, $8000 from 3
    EXPECT_EQ(mem_read(0xc000), 0x15);
    EXPECT_EQ(mem_read(0x4000), 0x15);  // segment 15 seen twice
    // Control bit 2 clear: the port address is the direction register.
    c64io_store(0xdf83, 0x00);
    c64io_store(0xdf82, 0x42);
    EXPECT_EQ(c64io_read(0xdf82), 0x42);
    c64io_store(0xdf83, 0xff);
    EXPECT_EQ(c64io_read(0xdf83), 0x3f);  // six bits
    EXPECT_EQ(c64io_read(0xdf82), 0xf3);
    // Injected bytes go to the expansion.
    EXPECT_EQ(c64_memhack_store(0x0277, 0x41), 1);
    EXPECT_EQ(mem_read(0x0277), 0x41);
    EXPECT_NE(mem_ram[0x0277], 0x41);
}

// The zero page is banked like the rest of its quarter (C64 256K) or of
// $0000-$0FFF (+256K), for the CPU, the other bus masters and injected bytes;
// the port stays at $00/$01.
TEST_F(MemHacks, ZeroPageFollowsTheExpansionBank)
{
    struct Case {
        const char *what;
        int hack;
        uint16_t bank_reg;
        uint8_t other, back;  // register values: another segment/bank, the first
    };
    const Case cases[] = {
        {"C64 256K", 1, 0xdf80, 0xd0, 0xdc},  // segment 0, back to 12
        {"+256K", 3, 0xd100, 0x01, 0x00},     // low bank 1, back to 0
    };
    for (const Case &c : cases) {
        select(c.hack);
        mem_store(0x0002, 0xaa);
        mem_dma_store(0x0003, 0xab);
        EXPECT_EQ(c64_memhack_store(0x00c6, 0xac), 1) << c.what;
        EXPECT_EQ(mem_ram[0x02], mem_test::RAM_BYTE) << c.what;
        EXPECT_EQ(mem_ram[0x03], mem_test::RAM_BYTE) << c.what;
        EXPECT_EQ(mem_ram[0xc6], mem_test::RAM_BYTE) << c.what;
        EXPECT_EQ(mem_read(0x0003), 0xab) << c.what;
        EXPECT_EQ(mem_dma_read(0x00c6), 0xac) << c.what;
        // The KERNAL's and BASIC's pointers as other modules read and set them.
        mem_set_basic_text(0x0801, 0x0923);
        uint16_t start = 0, end = 0;
        mem_get_basic_text(&start, &end);
        EXPECT_EQ(start, 0x0801) << c.what;
        EXPECT_EQ(end, 0x0923) << c.what;
        EXPECT_EQ(mem_read(0x002d), 0x23) << c.what;
        EXPECT_EQ(mem_ram[0x2d], mem_test::RAM_BYTE) << c.what;
        mem_store(0x0000, 0x2f);  // the port is no RAM
        EXPECT_EQ(mem_read(0x0000), 0x2f) << c.what;
        c64io_store(c.bank_reg, c.other);
        EXPECT_EQ(mem_read(0x0002), 0x00) << c.what;  // a fresh, zeroed bank
        EXPECT_EQ(mem_dma_read(0x0003), 0x00) << c.what;
        EXPECT_EQ(mem_read(0x0000), 0x2f) << c.what;
        mem_store(0x0002, 0x11);
        c64io_store(c.bank_reg, c.back);
        EXPECT_EQ(mem_read(0x0002), 0xaa) << c.what;
        EXPECT_EQ(mem_read(0x00c6), 0xac) << c.what;
        c64io_store(c.bank_reg, c.other);
        EXPECT_EQ(mem_read(0x0002), 0x11) << c.what;
        resources_set_int("MemoryHack", 0);
        mem_initialize_memory();
        mem_test::select_config(7);
        mem_store(0x0002, 0x12);  // the plain machine: the 64's RAM again
        EXPECT_EQ(mem_ram[0x02], 0x12) << c.what;
        EXPECT_EQ(mem_dma_read(0x0002), 0x12) << c.what;
        EXPECT_EQ(c64_memhack_store(0x0002, 1), 0) << c.what;
        mem_ram[0x02] = mem_test::RAM_BYTE;
    }
}

// The monitor sees and stores what the CPU sees: its cpu bank (peek, write,
// poke) and its ram bank reach the expansion's bank where one replaces the
// 64's RAM, in every configuration with RAM there; the 64's own RAM below
// stays as it was.
TEST_F(MemHacks, TheMonitorSeesTheExpansionsRam)
{
    struct Case {
        const char *what;
        int hack;
        uint16_t bank_reg;  // a register value moving the CPU to another bank
        uint8_t other;
    };
    const Case cases[] = {
        {"C64 256K", 1, 0xdf80, 0xd0},  // $0000-$3FFF from segment 0
        {"+60K", 2, 0xd100, 0x80},      // $1000-$FFFF from the expansion
        {"+256K", 3, 0xd100, 0x03},     // $0000-$0FFF from bank 3
    };
    enum { CPU = 0, RAM = 1, ROM = 2 };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        select(c.hack);
        c64io_store(c.bank_reg, c.other);
        for (uint16_t addr : {0x0400, 0x0c00, 0x2000}) {
            for (int bank : {CPU, RAM, ROM}) {
                const uint8_t value = (uint8_t)(0x40 + bank);
                if (bank == CPU) {
                    mem_bank_poke(bank, addr, value, nullptr);
                } else {
                    mem_bank_write(bank, addr, value, nullptr);
                }
                EXPECT_EQ(mem_read(addr), value) << std::hex << addr << " bank " << bank;
                EXPECT_EQ(mem_bank_peek(CPU, addr, nullptr), value) << std::hex << addr;
                EXPECT_EQ(mem_bank_read(RAM, addr, nullptr), value) << std::hex << addr;
                EXPECT_EQ(mem_bank_peek(ROM, addr, nullptr), value) << std::hex << addr;
            }
            for (int config : {0, 4, 5, 31}) {
                EXPECT_EQ(mem_peek_with_config(config, addr, nullptr), mem_read(addr))
                    << std::hex << addr << " config " << config;
            }
            const bool expansion = c.hack != 2 || addr >= 0x1000;
            if (expansion) {
                EXPECT_EQ(mem_ram[addr], mem_test::RAM_BYTE) << std::hex << addr;
            }
        }
        resources_set_int("MemoryHack", 0);
        mem_initialize_memory();
        mem_test::select_config(7);
        for (uint16_t addr : {0x0400, 0x0c00, 0x2000}) {
            mem_ram[addr] = mem_test::RAM_BYTE;
        }
    }
}

TEST_F(MemHacks, Plus256kLockHoldsUntilReset)
{
    select(3);
    mem_store(0x0800, 0x21);
    mem_store(0x2000, 0x22);
    c64io_store(0xd1ff, 0x53);  // high bank 1, low bank 3, locked
    EXPECT_EQ(c64io_peek(0xd100), 0x53);
    EXPECT_EQ(c64io_read(0xd100), 0xff);
    EXPECT_NE(mem_read(0x0800), 0x21);
    EXPECT_NE(mem_read(0x2000), 0x22);
    c64io_store(0xd100, 0x00);  // ignored
    EXPECT_EQ(c64io_peek(0xd100), 0x53);
    memhacks_reset();
    EXPECT_EQ(c64io_peek(0xd100), 0x00);
    EXPECT_EQ(mem_read(0x0800), 0x21);
    EXPECT_EQ(mem_read(0x2000), 0x22);
    c64io_store(0xd100, 0x40);
    EXPECT_NE(mem_read(0x2000), 0x22);
}

TEST_F(MemHacks, Plus60kBaseLeavesTheVicIIItsFirstRegisters)
{
    ASSERT_EQ(resources_set_int("PLUS60Kbase", 0xd040), 0);
    select(2);
    for (uint16_t a : {0xd040, 0xd07f, 0xd0ff}) {
        EXPECT_EQ(c64io_read(a), 0xff) << a;
    }
    c64io_store(0xd0c0, 0x80);
    EXPECT_EQ(c64io_peek(0xd040), 0x80);
    mem_store(0x0fff, 0x31);  // below $1000 always the 64's RAM
    mem_store(0x1000, 0x32);
    EXPECT_EQ(mem_ram[0x0fff], 0x31);
    EXPECT_NE(mem_ram[0x1000], 0x32);
    c64io_store(0xd040, 0x00);
    EXPECT_EQ(c64io_peek(0xd0ff), 0x00);
    EXPECT_NE(mem_read(0x1000), 0x32);
    EXPECT_EQ(resources_set_int("PLUS60Kbase", 0xd080), -1);
    EXPECT_EQ(resources_set_int("C64_256Kbase", 0xde40), -1);
}

TEST_F(MemHacks, FailedSwitchLeavesNoExpansion)
{
    std::string bad = dir + "/short.img";
    okra_test::write_file(bad, std::string(10, '\x44'));
    ASSERT_EQ(resources_set_string("PLUS256Kfilename", bad.c_str()), 0);
    select(1);
    EXPECT_EQ(resources_set_int("MemoryHack", 3), -1);
    int hack = -1;
    resources_get_int("MemoryHack", &hack);
    EXPECT_EQ(hack, 0);
    EXPECT_EQ(c64_memhack_store(0x2000, 1), 0);
    EXPECT_EQ(okra_test::read_file(bad), std::string(10, '\x44'));
    EXPECT_EQ(resources_set_int("MemoryHack", 4), -1);
}

TEST_F(MemHacks, SnapshotReadersCheckTheirModules)
{
    struct Case {
        const char *what;
        uint8_t hack;
        const char *name;
        uint8_t minor;
        std::vector<uint8_t> body;
        int result;
    };
    auto body_256k = [](uint8_t seg, uint16_t base) {
        std::vector<uint8_t> b = {(uint8_t)base, (uint8_t)(base >> 8), 0, 0xdc, 4, 0, 0xfe, 4, 0,
                                  12, 13, 14, seg};
        b.resize(b.size() + 0x40000, 0x5a);
        return b;
    };
    auto body_plus256k = [](uint8_t low) {
        std::vector<uint8_t> b = {0, 0, low, 0, 0};
        b.resize(b.size() + 0x40000, 0x5a);
        return b;
    };
    auto body_plus60k = [](uint16_t base, size_t ram) {
        std::vector<uint8_t> b = {(uint8_t)base, (uint8_t)(base >> 8), 1};
        b.resize(b.size() + ram, 0x5a);
        return b;
    };
    const Case cases[] = {
        {"256K", 1, "C64_256K", 0, body_256k(15, 0xdf80), 0},
        {"256K segment 16", 1, "C64_256K", 0, body_256k(16, 0xdf80), -1},
        {"256K base $DE40", 1, "C64_256K", 0, body_256k(15, 0xde40), -1},
        {"256K 0.1", 1, "C64_256K", 1, body_256k(15, 0xdf80), -1},
        {"+256K", 3, "PLUS256K", 1, body_plus256k(3), 0},
        {"+256K bank 4", 3, "PLUS256K", 1, body_plus256k(4), -1},
        {"+60K", 2, "PLUS60K", 1, body_plus60k(0xd100, 0xf000), 0},
        {"+60K short RAM", 2, "PLUS60K", 1, body_plus60k(0xd100, 0x100), -1},
        {"+60K base $D080", 2, "PLUS60K", 1, body_plus60k(0xd080, 0xf000), -1},
        {"+60K 0.2", 2, "PLUS60K", 2, body_plus60k(0xd100, 0xf000), -1},
    };
    std::string path = dir + "/s.vsf";
    for (const Case &c : cases) {
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                      snapshot_module_t *m = snapshot_module_create(s, "C64MEMHACKS", 0, 0);
                      snapshot_module_write_byte(m, c.hack);
                      snapshot_module_close(m);
                      m = snapshot_module_create(s, c.name, 0, c.minor);
                      snapshot_module_write_byte_array(m, c.body.data(),
                                                       (unsigned int)c.body.size());
                      return snapshot_module_close(m);
                  }),
                  0);
        snapshot_set_error(SNAPSHOT_NO_ERROR);
        EXPECT_EQ(okra_test::read_snapshot(path, memhack_snapshot_read_module), c.result) << c.what;
        int hack = -1;
        resources_get_int("MemoryHack", &hack);
        EXPECT_EQ(hack, c.result == 0 ? c.hack : 0) << c.what;
        if (c.minor > (c.hack == 1 ? 0 : 1)) {
            EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION) << c.what;
        }
        if (c.result == 0) {
            mem_test::select_config(7);
            EXPECT_EQ(mem_read(0x2000), 0x5a) << c.what;
        }
        resources_set_int("MemoryHack", 0);
    }
    // A newer selection module is refused with the snapshot error.
    ASSERT_EQ(okra_test::write_snapshot(path, [](snapshot_t *s) {
                  snapshot_module_t *m = snapshot_module_create(s, "C64MEMHACKS", 0, 1);
                  snapshot_module_write_byte(m, 0);
                  return snapshot_module_close(m);
              }),
              0);
    snapshot_set_error(SNAPSHOT_NO_ERROR);
    EXPECT_EQ(okra_test::read_snapshot(path, memhack_snapshot_read_module), -1);
    EXPECT_EQ(snapshot_get_error(), SNAPSHOT_MODULE_HIGHER_VERSION);
}

}  // namespace
