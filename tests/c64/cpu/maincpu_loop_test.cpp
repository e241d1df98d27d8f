// The main CPU loop: interrupt latency, the interrupt sequence, reset, JAM,
// KERNAL traps and the cycle limit.

#include <cstdlib>
#include <unistd.h>
#include <string>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "c64/memory/mem.h"
#include "cpu_harness.h"
#include "framework/core/alarm.h"
#include "framework/core/interrupt.h"
#include "framework/machine/machine.h"
#include "framework/settings/resources.h"
#include "framework/core/traps.h"
#include "framework/snapshot/snapshot.h"
#include "framework/log_capture.h"
#include "monitor/monitor.h"
#include "support/test_support.h"

using namespace cpu_test;

namespace {

const uint16_t irq_handler = 0x3000;
const uint16_t nmi_handler = 0x4000;

class Loop : public CpuTest {
protected:
    void SetUp() override
    {
        CpuTest::SetUp();
        source = interrupt_source_new(maincpu_int_status, "Test");
        for (unsigned a = 0x1000; a < 0x1100; a++) {
            mem[a] = 0xea;  // NOP
        }
        for (unsigned a = irq_handler; a < irq_handler + 0x10; a++) {
            mem[a] = 0xea;
        }
        for (unsigned a = nmi_handler; a < nmi_handler + 0x10; a++) {
            mem[a] = 0xea;
        }
        load(0xfffa, {nmi_handler & 0xff, nmi_handler >> 8, 0x00, 0x50,
                      irq_handler & 0xff, irq_handler >> 8});
    }

    // Runs until PC enters one of the handlers (at most 20 iterations) and
    // returns the return address the interrupt sequence pushed.
    uint16_t run_until_handler(uint16_t handler)
    {
        for (int i = 0; i < 20; i++) {
            run();
            if (maincpu_regs.pc >= handler && maincpu_regs.pc < handler + 0x10u) {
                uint8_t sp = (uint8_t)(maincpu_regs.sp + 2);
                return (uint16_t)(mem[0x100 + sp] | (mem[0x100 + (uint8_t)(sp + 1)] << 8));
            }
        }
        ADD_FAILURE() << "no interrupt taken";
        return 0;
    }

    int source = -1;
};

}  // namespace

// NMI raised at clock t is taken before the first instruction starting at
// t + 2 or later. The NOPs start at 1000, 1002, 1004, ...
TEST_F(Loop, NmiLatencyIsTwoCycles)
{
    struct Case { uint64_t edge; uint16_t ret; };
    const Case cases[] = {{1001, 0x1002}, {1002, 0x1002}, {1003, 0x1003}, {1000, 0x1001}};
    for (const auto &tc : cases) {
        SetUp();
        maincpu_opcode_info = 0xea;
        interrupt_set_nmi(maincpu_int_status, source, 1, tc.edge);
        EXPECT_EQ(run_until_handler(nmi_handler), tc.ret) << tc.edge;
        EXPECT_FALSE(maincpu_int_status->pending_flags & INTERRUPT_FLAG_NMI);
    }
}

// The interrupt sequence itself: 7 cycles, one access per cycle (two dummy
// reads of PC, PC high, PC low, status, vector low, vector high; a write
// lands at the clock after its cycle), return address and status with B
// clear pushed, I set, B cleared in P.
TEST_F(Loop, IrqSequence)
{
    interrupt_set_irq(maincpu_int_status, source, 1, 900);
    maincpu_regs.p = P_BREAK;
    maincpu_regs.z_byte = 1;
    EXPECT_EQ(run(), 9u);  // 7 for the sequence, 2 for the NOP at the handler
    EXPECT_EQ(maincpu_regs.pc, irq_handler + 1u);
    EXPECT_EQ(maincpu_regs.sp, 0xfc);
    EXPECT_EQ(mem[0x1ff], 0x10);
    EXPECT_EQ(mem[0x1fe], 0x00);
    EXPECT_EQ(mem[0x1fd], 0x20);  // B clear, bit 5 set
    EXPECT_EQ(maincpu_regs.p & (P_BREAK | P_INTERRUPT), P_INTERRUPT);
    auto acc = accesses();
    ASSERT_GE(acc.size(), 7u);
    EXPECT_EQ(to_string(std::vector<Access>(acc.begin(), acc.begin() + 7)),
              to_string({{Bus::DR, 0x1000, 0xea, 0}, {Bus::DR, 0x1000, 0xea, 1},
                         {Bus::W, 0x1ff, 0x10, 3}, {Bus::W, 0x1fe, 0x00, 4},
                         {Bus::W, 0x1fd, 0x20, 5}, {Bus::R, 0xfffe, 0x00, 5},
                         {Bus::R, 0xffff, 0x30, 6}}));
}

// A taken branch within its page delays the interrupt by one cycle.
TEST_F(Loop, TakenBranchInPageDelaysInterrupt)
{
    load(0x1000, {0xd0, 0x00});  // BNE to $1002 (3 cycles)
    maincpu_regs.z_byte = 1;
    maincpu_opcode_info = 0xea;
    interrupt_set_nmi(maincpu_int_status, source, 1, 1001);
    // After the branch the clock is 1003 = edge + 2, but the delay asks for + 3.
    EXPECT_EQ(run_until_handler(nmi_handler), 0x1003);

    // The same with a branch to the next page is not delayed.
    SetUp();
    maincpu_regs.pc = 0x10f0;
    load(0x10f0, {0xd0, 0x10});  // to $1102, 4 cycles
    for (unsigned a = 0x1100; a < 0x1110; a++) {
        mem[a] = 0xea;
    }
    maincpu_regs.z_byte = 1;
    maincpu_opcode_info = 0xea;
    interrupt_set_nmi(maincpu_int_status, source, 1, 1002);
    EXPECT_EQ(run_until_handler(nmi_handler), 0x1102);
}

// No NMI in the iteration right after BRK: one instruction of the BRK handler
// runs first.
TEST_F(Loop, NoNmiRightAfterBrk)
{
    load(0x1000, {0x00, 0x00});
    interrupt_set_nmi(maincpu_int_status, source, 1, 1005);  // due only after BRK chose $FFFE
    EXPECT_EQ(run_until_handler(nmi_handler), irq_handler + 1);
}

// An IRQ that becomes due while BRK pushes its bytes is absorbed by the BRK.
TEST_F(Loop, BrkAbsorbsADueIrq)
{
    load(0x1000, {0x00, 0x00});
    interrupt_set_irq(maincpu_int_status, source, 1, 999);  // due at 1001, BRK samples at 1005
    run();
    EXPECT_EQ(maincpu_regs.pc, irq_handler + 0u);
    EXPECT_TRUE(maincpu_int_status->pending_flags & INTERRUPT_FLAG_IRQ);
    EXPECT_FALSE(maincpu_int_status->pending_flags & INTERRUPT_FLAG_IRQ_PENDING);
    EXPECT_EQ(maincpu_int_status->irq_hold_clk, INTERRUPT_CLOCK_NONE);
    EXPECT_EQ(mem[0x1fd] & P_BREAK, P_BREAK);
}

// After CLI (or PLP clearing I) with an IRQ pending exactly one more
// instruction runs before the interrupt.
TEST_F(Loop, CliAndPlpLetOneInstructionThrough)
{
    load(0x1000, {0x58});  // CLI
    maincpu_regs.p = P_INTERRUPT;
    interrupt_set_irq(maincpu_int_status, source, 1, 900);
    EXPECT_EQ(run_until_handler(irq_handler), 0x1002);

    SetUp();
    load(0x1000, {0x28});  // PLP of $00
    maincpu_regs.sp = 0xfe;
    maincpu_regs.p = P_INTERRUPT;
    interrupt_set_irq(maincpu_int_status, source, 1, 900);
    EXPECT_EQ(run_until_handler(irq_handler), 0x1002);
}

// After SEI (or PLP setting I) a due IRQ is still taken before the next
// instruction.
TEST_F(Loop, SeiAndPlpStillTakeADueIrq)
{
    load(0x1000, {0x78});  // SEI
    interrupt_set_irq(maincpu_int_status, source, 1, 999);  // due at 1001
    EXPECT_EQ(run_until_handler(irq_handler), 0x1001);

    SetUp();
    load(0x1000, {0x28});  // PLP of $04
    mem[0x1ff] = 0x04;
    maincpu_regs.sp = 0xfe;
    interrupt_set_irq(maincpu_int_status, source, 1, 999);
    EXPECT_EQ(run_until_handler(irq_handler), 0x1001);

    // SEI with the IRQ not yet due keeps it out.
    SetUp();
    load(0x1000, {0x78});
    interrupt_set_irq(maincpu_int_status, source, 1, 1001);  // due at 1003
    run(4);
    EXPECT_EQ(maincpu_regs.pc, 0x1004u);
}

namespace {
int nmi_source = -1;
void raise_nmi(uint64_t offset, void *data)
{
    alarm_unset(static_cast<alarm_t *>(data));
    interrupt_set_nmi(maincpu_int_status, nmi_source, 1, maincpu_clock - offset);
}
}  // namespace

// An NMI that becomes due while an IRQ sequence pushes its bytes takes the
// sequence over; the IRQ stays pending.
TEST_F(Loop, NmiTakesOverIrqSequence)
{
    static alarm_t *alarm = nullptr;
    if (alarm == nullptr) {
        alarm = alarm_new(maincpu_alarm_context, "TestNMI", raise_nmi, nullptr);
        alarm->data = alarm;
    }
    nmi_source = source;
    interrupt_set_irq(maincpu_int_status, source, 1, 900);
    alarm_set(alarm, 1003);
    run();
    EXPECT_EQ(maincpu_regs.pc, nmi_handler + 1u);
    EXPECT_FALSE(maincpu_int_status->pending_flags & INTERRUPT_FLAG_NMI);
    EXPECT_TRUE(maincpu_int_status->pending_flags & INTERRUPT_FLAG_IRQ);
    alarm_unset(alarm);
}

// A reset sets the clock to 6, keeps A, X, Y and SP, sets I and loads PC
// from $FFFC; a pending monitor request survives it.
TEST_F(Loop, ResetSequence)
{
    // The machine reset rebuilds the memory map: the vector comes from the
    // KERNAL image, the first instruction from its fetch copy.
    c64memrom_kernal64_rom[0x1ffc] = 0x00;
    c64memrom_kernal64_rom[0x1ffd] = 0xe0;
    c64memrom_kernal64_rom[0x0000] = 0xea;
    c64memrom_kernal64_trap_rom[0x0000] = 0xea;
    maincpu_regs.a = 0x11;
    maincpu_regs.x = 0x22;
    maincpu_regs.y = 0x33;
    maincpu_regs.sp = 0x44;
    maincpu_regs.p = 0;
    interrupt_monitor_trap_on(maincpu_int_status);
    interrupt_trigger_reset(maincpu_int_status, maincpu_clock);
    run();
    EXPECT_EQ(maincpu_clock, 8u);  // 6, then the NOP at $E000
    EXPECT_EQ(maincpu_regs.pc, 0xe001u);
    EXPECT_EQ(maincpu_regs.a, 0x11);
    EXPECT_EQ(maincpu_regs.x, 0x22);
    EXPECT_EQ(maincpu_regs.y, 0x33);
    EXPECT_EQ(maincpu_regs.sp, 0x44);
    EXPECT_TRUE(maincpu_regs.p & P_INTERRUPT);
    EXPECT_TRUE(maincpu_int_status->pending_flags & INTERRUPT_FLAG_MONITOR);
    EXPECT_FALSE(maincpu_int_status->pending_flags & INTERRUPT_FLAG_RESET);
    interrupt_monitor_trap_off(maincpu_int_status);
}

// A JAM answered with "continue" costs one cycle per iteration and ignores
// NMI and IRQ; the next reset ends it.
TEST_F(Loop, JamContinues)
{
    machine_reset_event(-1);  // clears a JAM left by an earlier test
    okra_test::LogCapture capture;
    if (!resources_exists("JAMAction")) {
        ASSERT_EQ(machine_common_resources_init(), 0);
    }
    ASSERT_EQ(resources_set_int("JAMAction", MACHINE_JAM_ACTION_CONTINUE), 0);
    load(0x1000, {0x12});
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(maincpu_jammed, 1);
    EXPECT_EQ(maincpu_regs.pc, 0x1000u);
    interrupt_set_nmi(maincpu_int_status, source, 1, 1000);
    interrupt_set_irq(maincpu_int_status, source, 1, 1000);
    EXPECT_EQ(run(5), 5u);
    EXPECT_EQ(maincpu_regs.pc, 0x1000u);
    EXPECT_FALSE(maincpu_int_status->pending_flags & (INTERRUPT_FLAG_NMI | INTERRUPT_FLAG_IRQ));

    // The jam opcode is executed even if the byte at PC changes.
    mem[0x1000] = 0xea;
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(maincpu_regs.pc, 0x1000u);
    EXPECT_NE(capture.text().find("*** " "   Main CPU: JAM at $1000   "), std::string::npos);
    machine_reset_event(-1);
}

// A snapshot read while the CPU is jammed brings back a running CPU: the
// restored program goes on at its own PC (a snapshot taken while jammed has
// its PC at the JAM and jams again).
TEST_F(Loop, SnapshotReadEndsAJam)
{
    machine_reset_event(-1);
    if (!resources_exists("LogLimit")) {
        resources_init("C64");
        log_resources_init();
    }
    if (!resources_exists("JAMAction")) {
        ASSERT_EQ(machine_common_resources_init(), 0);
    }
    if (!resources_exists("LogLevelANE")) {
        ASSERT_EQ(maincpu_resources_init(), 0);
    }
    ASSERT_EQ(resources_set_int("JAMAction", MACHINE_JAM_ACTION_CONTINUE), 0);
    std::string path = okra_test::make_temp_dir("jam") + "/cpu.osf";
    maincpu_regs.pc = 0x1000;  // NOPs
    snapshot_t *s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    uint64_t saved_clk = maincpu_clock;
    auto jam = [this] {
        okra_test::LogCapture capture;  // the JAM message
        run();
        EXPECT_EQ(maincpu_jammed, 1);
    };

    maincpu_regs.pc = 0x2000;
    load(0x2000, {0x12});
    jam();

    uint8_t major, minor;
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_read(s), 0);
    snapshot_close(s);
    EXPECT_EQ(maincpu_clock, saved_clk);
    EXPECT_EQ(maincpu_jammed, 0);
    EXPECT_EQ(run(), 2u);
    EXPECT_EQ(maincpu_regs.pc, 0x1001u) << "the NOP at the restored PC ran";

    // Taken while jammed: the PC is at the JAM, which jams again.
    maincpu_regs.pc = 0x2000;
    jam();
    s = snapshot_create(path.c_str(), 2, 0, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_write(s), 0);
    ASSERT_EQ(snapshot_close(s), 0);
    s = snapshot_open(path.c_str(), &major, &minor, "C64");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(maincpu_snapshot_read(s), 0);
    snapshot_close(s);
    EXPECT_EQ(maincpu_regs.pc, 0x2000u);
    jam();
    EXPECT_EQ(maincpu_regs.pc, 0x2000u);
    machine_reset_event(-1);
}

// A jammed CPU fetches its JAM again in every iteration, and the CPU
// history records each of those fetches (the JAM at the same address, its
// operand bytes 0), in the plain loop and in the one the memory map records
// with.
TEST_F(Loop, JammedFetchesGoIntoTheCpuHistory)
{
    {
        okra_test::LogCapture capture;  // sets the log up as the JAM needs it
        if (!resources_exists("JAMAction")) {
            machine_common_resources_init();
        }
    }
    ASSERT_EQ(resources_set_int("JAMAction", MACHINE_JAM_ACTION_CONTINUE), 0);
    const monitor_cpuhistory_ring_t saved_ring = monitor_cpuhistory_ring;
    for (int memmap : {0, 1}) {
        SCOPED_TRACE(memmap ? "memory map on" : "memory map off");
        SetUp();
        machine_reset_event(-1);
        monitor_cpuhistory_slot_t slots[16] = {};
        monitor_cpuhistory_ring = {slots, 15, 0};
        monitor_memmap_set_enabled(memmap);
        monitor_cpuhistory_set_enabled(1);
        load(0x1000, {0x52, 0xea, 0xea});
        maincpu_regs.a = 0x5a;
        {
            okra_test::LogCapture capture;  // the JAM's log line
            run(4);  // the JAM, then three iterations jammed
        }
        monitor_cpuhistory_set_enabled(0);
        monitor_memmap_set_enabled(0);
        EXPECT_EQ(maincpu_jammed, 1);
        unsigned int fetches = 0, jammed = 0;
        for (const monitor_cpuhistory_slot_t &e : slots) {
            if (e.clock == 0) {
                continue;  // never written
            }
            EXPECT_EQ(e.address, 0x1000u);
            EXPECT_EQ(e.code & 0xff, 0x52u);
            EXPECT_EQ(e.a, 0x5a);
            ++fetches;
            jammed += (e.code & 0xffff00) == 0 ? 1 : 0;
        }
        EXPECT_EQ(fetches, 4u);
        EXPECT_EQ(jammed, 3u) << "the fetches after the JAM, with operand bytes 0";
        machine_reset_event(-1);
    }
    monitor_cpuhistory_ring = saved_ring;
}

TEST_F(Loop, JamAnsweredWithResetResets)
{
    machine_reset_event(-1);
    okra_test::LogCapture capture;
    if (!resources_exists("JAMAction")) {
        ASSERT_EQ(machine_common_resources_init(), 0);
    }
    ASSERT_EQ(resources_set_int("JAMAction", MACHINE_JAM_ACTION_RESET), 0);
    c64memrom_kernal64_rom[0x1ffc] = 0x00;
    c64memrom_kernal64_rom[0x1ffd] = 0xe0;
    c64memrom_kernal64_trap_rom[0x0000] = 0xea;
    load(0x1000, {0x02});  // $02 outside the KERNAL is a JAM
    run();
    EXPECT_EQ(maincpu_jammed, 0);
    EXPECT_EQ(maincpu_regs.pc, 0xe000u);
    EXPECT_EQ(maincpu_clock, 6u);
    resources_set_int("JAMAction", MACHINE_JAM_ACTION_CONTINUE);
}

// A JAM answered with "monitor" opens the monitor and leaves the CPU
// jammed; "power cycle" powers the machine up and resets it.
TEST_F(Loop, JamAnsweredWithMonitorOrPowerCycle)
{
    okra_test::LogCapture capture;
    if (!resources_exists("JAMAction")) {
        ASSERT_EQ(machine_common_resources_init(), 0);
    }
    machine_reset_event(-1);
    ASSERT_EQ(resources_set_int("JAMAction", MACHINE_JAM_ACTION_MONITOR), 0);
    load(0x1000, {0x72});
    EXPECT_EQ(run(), 0u);  // the fetch is taken back, nothing added
    EXPECT_EQ(maincpu_jammed, 1);
    EXPECT_EQ(maincpu_regs.pc, 0x1000u);
    EXPECT_EQ(run(), 1u);  // already jammed: continues
    EXPECT_EQ(maincpu_jammed, 1);

    SetUp();
    machine_reset_event(-1);
    ASSERT_EQ(resources_set_int("JAMAction", MACHINE_JAM_ACTION_HARD_RESET), 0);
    c64memrom_kernal64_rom[0x1ffc] = 0x00;
    c64memrom_kernal64_rom[0x1ffd] = 0xe0;
    c64memrom_kernal64_trap_rom[0x0000] = 0xea;
    load(0x1000, {0xf2});
    run();
    EXPECT_EQ(maincpu_jammed, 0);
    EXPECT_EQ(maincpu_regs.pc, 0xe000u);
    EXPECT_EQ(maincpu_clock, 6u);
    resources_set_int("JAMAction", MACHINE_JAM_ACTION_CONTINUE);
}

namespace {
int trap_calls = 0;
int trap_result = 0;
int test_trap_fn(void)
{
    trap_calls++;
    return trap_result;
}
const trap_t test_trap = {"CpuTestTrap", 0xe100, 0xe200, {0xa9, 0x42, 0xea}, test_trap_fn, nullptr, nullptr};
}  // namespace

// The trap opcode in visible KERNAL ROM runs the trap; a handler that
// declines makes the CPU execute the replaced bytes without fetch cycles.
TEST_F(Loop, KernalTrap)
{
    int saved_config = mem_config;
    mem_config = 7;
    traps_add(&test_trap);
    maincpu_regs.pc = 0xe100;
    load(0xe100, {0x02, 0x00, 0x00});
    load(0xe200, {0xea});

    trap_calls = 0;
    trap_result = 1;
    EXPECT_EQ(run(), 2u);
    EXPECT_EQ(trap_calls, 1);
    EXPECT_EQ(maincpu_regs.pc, 0xe200u);

    maincpu_regs.pc = 0xe100;
    trap_result = 0;
    // LDA #$42 in place of the trap: the trap's fetch is taken back and the
    // replaced instruction's own fetch is not counted, so nothing is left.
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(maincpu_regs.a, 0x42);
    EXPECT_EQ(maincpu_regs.pc, 0xe102u);
    EXPECT_EQ(maincpu_opcode_info & 0xff, 0xa9u);

    traps_remove(&test_trap);
    mem_config = saved_config;
}

// "-limitcycles": the loop ends the program with status 1 after the first
// instruction that leaves the clock above the limit.
TEST_F(Loop, CycleLimitEndsTheProgram)
{
    // The exit runs the process's exit handlers: let the child be a fresh
    // process of its own, with the log on standard output sent to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    { okra_test::LogCapture capture; }  // log settings: standard output on
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            maincpu_cycle_limit = 1005;
            run(3);  // 1002, 1004: below; 1006: above
            std::_Exit(2);
        },
        ::testing::ExitedWithCode(1), "cycle limit reached\\.");
    GTEST_FLAG_SET(death_test_style, "fast");

    maincpu_cycle_limit = 1006;
    EXPECT_EQ(run(3), 6u);  // leaving the clock at the limit is fine
    maincpu_cycle_limit = 0;
}
