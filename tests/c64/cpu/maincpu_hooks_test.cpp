// The per-instruction hooks of the CPU loop run outside its common path, only
// while their flags are set (profiler, cycle limit, monitor recorders,
// autostart, CP/M cartridge). With the profiler on and a cycle limit far
// away, both hook paths run for every instruction, and the program must still
// run exactly as without them.

#include <string>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "cpu_harness.h"
#include "mem_test_support.h"
#include "support/test_support.h"

extern int profiler_enabled;

using namespace cpu_test;

namespace {

struct Result {
    uint64_t cycles;
    uint32_t pc;
    uint8_t a, x, y, sp, status;
    std::string results;  // $0400-$042F
};

class Hooks : public CpuTest {
protected:
    void TearDown() override
    {
        set_all(0);
        CpuTest::TearDown();
        mem_initialize_memory();
    }

    static void set_all(int on)
    {
        profiler_enabled = on;
        maincpu_cycle_limit = on ? ~(uint64_t)0 >> 1 : 0;
    }

    // Runs the self-test program through the real memory map, with the
    // window (fast) or with every fetch through the read table.
    Result run_selftest(bool fast)
    {
        CpuTest::SetUp();
        mem_test::build_memory(0);
        if (!fast) {
            for (int i = 0; i < MEM_TAB_ENTRIES; i++) {
                mem_read_limit_tab_ptr[i] = 0;
            }
        }
        maincpu_fetch_base = nullptr;
        maincpu_fetch_start = 0;
        maincpu_fetch_limit = 0;
        std::string bin = okra_test::read_file(okra_test::fixture("c64", "cpu_selftest"));
        EXPECT_FALSE(bin.empty());
        for (size_t i = 0; i < bin.size(); i++) {
            mem_ram[(uint16_t)(0x1000 + i)] = (uint8_t)bin[i];
        }
        maincpu_regs.pc = 0x1000;
        uint64_t c0 = maincpu_clock;
        maincpu_run_instructions(1500);
        Result r{maincpu_clock - c0, maincpu_regs.pc, maincpu_regs.a, maincpu_regs.x,
                 maincpu_regs.y, maincpu_regs.sp, status_of_regs(),
                 std::string((const char *)mem_ram + 0x400, 0x30)};
        return r;
    }
};

}  // namespace

TEST_F(Hooks, ProgramRunsTheSameWithTheHooksOn)
{
    for (bool fast : {true, false}) {
        set_all(0);
        Result plain = run_selftest(fast);
        set_all(1);
        Result hooked = run_selftest(fast);
        set_all(0);
        EXPECT_EQ(hooked.cycles, plain.cycles) << fast;
        EXPECT_EQ(hooked.pc, plain.pc) << fast;
        EXPECT_EQ(hooked.a, plain.a) << fast;
        EXPECT_EQ(hooked.x, plain.x) << fast;
        EXPECT_EQ(hooked.y, plain.y) << fast;
        EXPECT_EQ(hooked.sp, plain.sp) << fast;
        EXPECT_EQ(hooked.status, plain.status) << fast;
        EXPECT_EQ(hooked.results, plain.results) << fast;
        EXPECT_EQ((uint8_t)plain.results[0], 0x99) << fast;  // the program did run
    }
}
