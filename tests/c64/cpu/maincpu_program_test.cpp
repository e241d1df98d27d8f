// A 6502 program run by the CPU loop through the real memory map (RAM,
// direct-read window and page handlers), checked by the results it leaves.

#include <string>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "cpu_harness.h"
#include "mem_test_support.h"
#include "support/test_support.h"

using namespace cpu_test;

namespace {

class Program : public CpuTest {
protected:
    void SetUp() override
    {
        CpuTest::SetUp();
        mem_test::build_memory(0);  // configuration 7: RAM up to $9FFF
        maincpu_fetch_base = nullptr;
        maincpu_fetch_start = 0;
        maincpu_fetch_limit = 0;
    }

    void load_fixture(const char *name, uint16_t at)
    {
        std::string bin = okra_test::read_file(okra_test::fixture("c64", name));
        ASSERT_FALSE(bin.empty());
        for (size_t i = 0; i < bin.size(); i++) {
            mem_ram[(uint16_t)(at + i)] = (uint8_t)bin[i];
        }
    }
};

}  // namespace

TEST_F(Program, SelfTestLeavesItsResults)
{
    load_fixture("cpu_selftest", 0x1000);
    maincpu_regs.pc = 0x1000;
    maincpu_run_instructions(3000);
    uint32_t pc = maincpu_regs.pc;
    maincpu_run_instructions(1);
    ASSERT_EQ(maincpu_regs.pc, pc) << "did not reach its end loop";
    EXPECT_EQ(mem_ram[0x1000 + (pc - 0x1000)], 0x4c);

    EXPECT_EQ(mem_ram[0x0400], 0x99);
    EXPECT_EQ(mem_ram[0x0401], 0x00);
    EXPECT_EQ(mem_ram[0x0402], 0x01);
    EXPECT_EQ(mem_ram[0x0403], 8);
    EXPECT_EQ(mem_ram[0x0404], 0xff);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(mem_ram[0x0410 + i], i + 1) << i;
    }
    EXPECT_EQ(mem_ram[0x0420], 0x00);
    EXPECT_EQ(mem_ram[0x0421], 0x10);
    EXPECT_EQ(mem_ram[0x0422], 0x10);
    // The end loop runs from the direct-read window.
    EXPECT_GT(maincpu_fetch_limit, pc);
}

// The same program gives the same results and the same cycle count with
// every fetch going through the read table.
TEST_F(Program, SlowFetchMatchesFastFetch)
{
    load_fixture("cpu_selftest", 0x1000);
    maincpu_regs.pc = 0x1000;
    uint64_t c0 = maincpu_clock;
    maincpu_run_instructions(1000);
    uint64_t fast_cycles = maincpu_clock - c0;
    uint8_t fast[0x30];
    for (int i = 0; i < 0x30; i++) {
        fast[i] = mem_ram[0x400 + i];
    }

    SetUp();
    load_fixture("cpu_selftest", 0x1000);
    for (int i = 0; i < MEM_TAB_ENTRIES; i++) {
        mem_read_limit_tab_ptr[i] = 0;  // no window anywhere
    }
    maincpu_regs.pc = 0x1000;
    c0 = maincpu_clock;
    maincpu_run_instructions(1000);
    EXPECT_EQ(maincpu_fetch_limit, 0u);
    EXPECT_EQ(maincpu_clock - c0, fast_cycles);
    for (int i = 0; i < 0x30; i++) {
        EXPECT_EQ(mem_ram[0x400 + i], fast[i]) << i;
    }
    mem_initialize_memory();
}
