// The drive's NMOS 6502 on flat RAM: cycles of every opcode, the clock of
// each access, the arithmetic, interrupts, reset, JAM, idle trap, the V flag
// tied to byte ready, and the clock conversion.
#include <gtest/gtest.h>

#include <vector>

#include "drive/core/drivemem.h"
#include "drivecpu_rig.h"
#include "framework/core/interrupt.h"
#include "c64/cpu/maincpu.h"
#include "support/test_support.h"

using okra_test::DriveAccess;
using okra_test::DriveCpuRig;

namespace {

// Published NMOS 6502 cycles with no page crossed; branches as taken to the
// same page where the rig's flags (N, V, C, Z clear) take them. 0: JAM.
const uint8_t nmos_cycles[256] = {
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,
    3, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,
    3, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    3, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    3, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,
};

TEST(DriveCpu, EveryOpcodeTakesItsPublishedCycles)
{
    for (bool window : {true, false}) {
        for (unsigned int op = 0; op < 256; op++) {
            // JAM opcodes never finish, so they have no count to compare; JamStaysUntilReset
            // covers how they behave.
            if (nmos_cycles[op] == 0) {
                continue;
            }
            DriveCpuRig rig(0, window);
            // The bytes $10 $04 serve as zero page $10, as absolute $0410 and as a branch offset
            // that stays in the page, so no opcode crosses one.
            rig.load(0x0300, {(uint8_t)op, 0x10, 0x04});
            EXPECT_EQ(rig.step(), nmos_cycles[op]) << std::hex << "opcode $" << op
                                                   << (window ? " (fetch window)" : " (handlers)");
        }
    }
}

TEST(DriveCpu, PageCrossingsAddACycleToReadsOnly)
{
    struct Case {
        std::vector<uint8_t> code;
        uint8_t x, y;
        uint64_t cycles;
    };
    // Indexing $12FF by 1 gives $1300. A read takes the extra cycle only when it crosses, while
    // stores and read-modify-write instructions have it built in and cost the same either way. The
    // undocumented NOP $1C counts as a read. BNE at $0300 with offset $FC lands on $02FE: 2
    // cycles, one for being taken and one for the other page.
    const Case cases[] = {
        {{0xbd, 0xff, 0x12}, 1, 0, 5},   // LDA abs,X across
        {{0xb9, 0xff, 0x12}, 0, 1, 5},   // LDA abs,Y across
        {{0x9d, 0xff, 0x12}, 1, 0, 5},   // STA abs,X: always 5
        {{0xfe, 0xff, 0x12}, 1, 0, 7},   // INC abs,X: always 7
        {{0x1c, 0xff, 0x12}, 1, 0, 5},   // NOP abs,X across
        {{0xb1, 0x40}, 0, 1, 6},         // LDA (zp),Y across ($40 points at $12FF)
        {{0x91, 0x40}, 0, 1, 6},         // STA (zp),Y: always 6
        {{0xd0, 0xfc}, 0, 0, 4},         // BNE taken to the page before
    };
    for (const Case &c : cases) {
        DriveCpuRig rig;
        // The pointer for the two (zp),Y cases; with Y=1 it also ends up on $1300.
        rig.load(0x0040, {0xff, 0x12});
        rig.load(0x0300, c.code);
        rig.regs().x = c.x;
        rig.regs().y = c.y;
        EXPECT_EQ(rig.step(), c.cycles) << std::hex << "opcode $" << (int)c.code[0];
    }
}

TEST(DriveCpu, AccessesHappenAtTheirCycles)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t x, y;
        // Capitals are the accesses that do the work. Small letters are the extra ones the NMOS
        // part makes on the bus: reads whose value is dropped, and the first write of a
        // read-modify-write instruction, which puts the old value back.
        std::vector<DriveAccess> expected;
    };
    // Indexing adds to the low byte first: $12FF,X reads $1200 before the carry arrives and then
    // $1300. JMP ($10FF) takes its high byte from $1000, giving $1234, and ($FF),Y wraps within
    // page zero to $00, giving $1C00. JSR pushes $0302 before it reads the high byte of its
    // target. BNE to $02FE first reads $03FE, the new low byte with the old page.
    const Case cases[] = {
        {"LDA $12FF,X X=1", {0xbd, 0xff, 0x12}, 1, 0, {{'r', 0x1200, 3, 0}, {'R', 0x1300, 4, 0}}},
        {"LDA $12FF,X X=0", {0xbd, 0xff, 0x12}, 0, 0, {{'R', 0x12ff, 3, 0}}},
        {"STA $1800", {0x8d, 0x00, 0x18}, 0, 0, {{'W', 0x1800, 4, 0x5a}}},
        {"LDA $1800", {0xad, 0x00, 0x18}, 0, 0, {{'R', 0x1800, 3, 0x00}}},
        {"INC $1C00", {0xee, 0x00, 0x1c}, 0, 0,
         {{'R', 0x1c00, 3, 0x41}, {'w', 0x1c00, 5, 0x41}, {'W', 0x1c00, 6, 0x42}}},
        {"JMP ($10FF)", {0x6c, 0xff, 0x10}, 0, 0, {{'R', 0x10ff, 3, 0x34}, {'R', 0x1000, 4, 0x12}}},
        {"LDA ($FF),Y", {0xb1, 0xff}, 0, 0, {{'R', 0x00ff, 4, 0x00}, {'R', 0x0000, 4, 0x1c}, {'R', 0x1c00, 4, 0x41}}},
        {"NOP $1800", {0x0c, 0x00, 0x18}, 0, 0, {{'R', 0x1800, 3, 0x00}}},
        {"NOP $10", {0x04, 0x10}, 0, 0, {}},
        {"STA $10,X", {0x95, 0x10}, 1, 0, {{'r', 0x0010, 4, 0x00}, {'W', 0x0011, 4, 0x5a}}},
        {"JSR", {0x20, 0x00, 0x05}, 0, 0,
         {{'r', 0x01ff, 2, 0}, {'W', 0x01ff, 5, 0x03}, {'W', 0x01fe, 5, 0x02}, {'R', 0x0302, 5, 0x05}}},
        {"PHA", {0x48}, 0, 0, {{'W', 0x01ff, 3, 0x5a}}},
        {"BNE taken", {0xd0, 0x10}, 0, 0, {{'r', 0x0302, 2, 0x00}}},
        {"BNE across", {0xd0, 0xfc}, 0, 0, {{'r', 0x0302, 2, 0x00}, {'r', 0x03fe, 3, 0x00}}},
    };
    for (const Case &c : cases) {
        DriveCpuRig rig;
        // $41 is read by INC $1C00 and through ($FF),Y, $34 and $12 are the halves of the wrapped
        // JMP pointer, and $1C at $0000 is the wrapped high byte of ($FF).
        rig.load(0x1c00, {0x41});
        rig.load(0x10ff, {0x34});
        rig.load(0x1000, {0x12});
        rig.load(0x0000, {0x1c});
        rig.load(0x0300, c.code);
        // The value the store and push cases must show on the bus.
        rig.regs().a = 0x5a;
        rig.regs().x = c.x;
        rig.regs().y = c.y;
        rig.step();
        EXPECT_EQ(rig.accesses(), c.expected) << c.name;
    }
}

TEST(DriveCpu, ArithmeticAndUndocumentedResults)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t a, x, y, status;
        uint8_t want_a, want_status;   // status as pushed, bit 5 and B set
    };
    // In decimal mode the NMOS flags do not follow the decimal result: $99 + 1 stores $00, yet Z
    // stays clear because the binary sum is $9A, and N comes from the half-corrected $A0, so the
    // status is $A9. $50 + $50 = $A0 sets N and V. With A zero, ANE and LXA show the $EF and $EE
    // that are ORed into it. SBX puts ($0F AND $03) - 1 in X, leaves A alone and sets C for no
    // borrow.
    const Case cases[] = {
        {"ADC #1 decimal $09", {0x69, 0x01}, 0x09, 0, 0, 0x28, 0x10, 0x28},
        {"ADC #1 decimal $99", {0x69, 0x01}, 0x99, 0, 0, 0x28, 0x00, 0xa9},
        {"SBC #1 decimal $00", {0xe9, 0x01}, 0x00, 0, 0, 0x29, 0x99, 0xa8},
        {"ADC #$50 overflow", {0x69, 0x50}, 0x50, 0, 0, 0x20, 0xa0, 0xe0},
        {"ANE #$FF", {0x8b, 0xff}, 0x00, 0xff, 0, 0x20, 0xef, 0xa0},
        {"LXA #$FF", {0xab, 0xff}, 0x00, 0, 0, 0x20, 0xee, 0xa0},
        {"ARR #$FF C=1", {0x6b, 0xff}, 0xff, 0, 0, 0x21, 0xff, 0xa1},
        {"SBX #$01", {0xcb, 0x01}, 0x0f, 0x03, 0, 0x20, 0x0f, 0x21},
        {"ALR #$03", {0x4b, 0x03}, 0x03, 0, 0, 0x20, 0x01, 0x21},
    };
    for (const Case &c : cases) {
        DriveCpuRig rig;
        rig.load(0x0300, c.code);
        rig.regs().a = c.a;
        rig.regs().x = c.x;
        rig.regs().y = c.y;
        mos6510_regs_set_status(&rig.regs(), c.status);
        rig.step();
        EXPECT_EQ(rig.regs().a, c.want_a) << c.name;
        // Bit 5 and B are set on both sides, so they cannot make a case fail.
        EXPECT_EQ(mos6510_regs_get_status(&rig.regs()) | 0x30, c.want_status | 0x30) << c.name;
    }
}

TEST(DriveCpu, ShaStoresWithTheHighByteRule)
{
    struct Case {
        uint8_t a;
        uint16_t addr;
        uint8_t value;
    };
    // $12F0 + $20 crosses into page $13, and the stored value is A AND X AND $13. On a crossing
    // that value also becomes the high byte of the address: with A=$FF, $13 goes to $1310, while
    // with A=0 the value 0 goes to $0010.
    for (const Case &c : {Case{0xff, 0x1310, 0x13}, Case{0x00, 0x0010, 0x00}}) {
        DriveCpuRig rig;
        rig.load(0x0300, {0x9f, 0xf0, 0x12});   // SHA $12F0,Y
        rig.regs().a = c.a;
        rig.regs().x = 0xff;
        rig.regs().y = 0x20;
        // A nonzero byte beforehand, so that the stored 0 of the second case can be told from no
        // store at all.
        rig.unit->ram[c.addr] = 0x77;
        rig.step();
        EXPECT_EQ(rig.unit->ram[c.addr], c.value);
    }
}

// An IRQ line held from clock 0 by a source of the CPU's interrupt record.
int raise_irq(DriveCpuRig &rig, uint64_t clk)
{
    interrupt_status_t *ist = rig.cpu()->int_status;
    // The source number returned here is what identifies the line in interrupt_set_irq, so it has
    // to be obtained first.
    int src = interrupt_source_new(ist, "test");
    interrupt_set_irq(ist, src, 1, clk);
    return src;
}

TEST(DriveCpu, InterruptDelaysOfCliSeiBranchesPlpAndRti)
{
    // CLI: the IRQ comes after the instruction behind it.
    {
        DriveCpuRig rig;
        rig.load(0xfffe, {0x00, 0x09});
        rig.load(0x0300, {0x58, 0xea, 0xea});
        rig.load(0x0900, {0xea});
        mos6510_regs_set_status(&rig.regs(), 0x24);
        raise_irq(rig, 0);
        rig.clock() = 10;
        rig.step();   // CLI
        rig.step();   // NOP
        // Two steps ran two instructions from $0300, so no entry happened between CLI and the NOP
        // behind it.
        EXPECT_EQ(rig.regs().pc, 0x0302u);
        rig.step();   // entry, then the handler's first instruction
        EXPECT_EQ(rig.regs().pc, 0x0901u);
        EXPECT_EQ(rig.unit->ram[0x01fe], 0x02);   // return address $0302
    }
    // SEI with an IRQ becoming due during it: taken right after SEI.
    {
        DriveCpuRig rig;
        rig.load(0xfffe, {0x00, 0x09});
        rig.load(0x0900, {0xea});
        rig.load(0x0300, {0x78, 0xea});
        mos6510_regs_set_status(&rig.regs(), 0x20);
        rig.clock() = 10;
        raise_irq(rig, 10);
        rig.step();   // SEI
        rig.step();   // entry and the handler's NOP
        EXPECT_EQ(rig.regs().pc, 0x0901u);
        EXPECT_EQ(rig.unit->ram[0x01fe], 0x01);   // return address $0301
    }
    // PLP clearing I defers by one instruction; RTI does not.
    for (bool rti : {false, true}) {
        DriveCpuRig rig;
        rig.load(0xfffe, {0x00, 0x09});
        // With SP at $FC the first pull reads $01FD. PLP takes just the $20, which clears I, and
        // goes on at $0301; RTI takes all three bytes and goes on at $0400.
        rig.load(0x01fd, {0x20, 0x00, 0x04});   // status $20, then PC $0400 for RTI
        rig.load(0x0300, {(uint8_t)(rti ? 0x40 : 0x28), 0xea});
        rig.load(0x0400, {0xea});
        rig.load(0x0900, {0xea});
        rig.regs().sp = 0xfc;
        mos6510_regs_set_status(&rig.regs(), 0x24);
        raise_irq(rig, 0);
        rig.clock() = 10;
        rig.step();   // PLP or RTI
        // After RTI this step is the IRQ entry together with the handler's NOP; after PLP it is
        // the NOP at $0301, and the entry follows one step later.
        rig.step();
        if (rti) {
            EXPECT_EQ(rig.regs().pc, 0x0901u) << "RTI lets the IRQ in at once";
        } else {
            EXPECT_EQ(rig.regs().pc, 0x0302u) << "PLP defers the IRQ";
            rig.step();
            EXPECT_EQ(rig.regs().pc, 0x0901u);
        }
    }
}

TEST(DriveCpu, TakenBranchInItsPageDelaysTheInterruptOneCycle)
{
    // The branch at $0300 goes to $0312 and takes 3 cycles. The one at $03F0 goes to $0402,
    // crosses a page and takes 4.
    for (uint16_t at : {0x0300, 0x03f0}) {
        DriveCpuRig rig;
        rig.load(0xfffe, {0x00, 0x09});
        // NOPs over both pages, so either landing place has an instruction to run.
        for (unsigned int a = 0x0300; a < 0x0500; a++) {
            rig.unit->ram[a] = 0xea;
        }
        rig.load(0x0900, {0xea});
        rig.load(at, {0xd0, 0x10});
        rig.regs().pc = at;
        mos6510_regs_set_status(&rig.regs(), 0x20);
        rig.clock() = 100;
        bool same_page = at == 0x0300;
        // Due 2 cycles before the branch ends: in time without the delay.
        raise_irq(rig, 100 + (same_page ? 3 : 4) - 2);
        rig.step();
        rig.step();
        // The branch at $0300 ends at clock 103 with the IRQ due at 101, the one at $03F0 ends at
        // 104 with it due at 102. Two cycles are normally enough, but the branch inside its page
        // looks one cycle earlier, so there the second step runs the NOP at $0312 instead of the
        // handler.
        EXPECT_EQ(rig.regs().pc == 0x0901u, !same_page) << std::hex << "branch at $" << at;
    }
}

TEST(DriveCpu, BrkHandsOverToADueNmi)
{
    DriveCpuRig rig;
    rig.load(0xfffa, {0x00, 0x0a});
    rig.load(0xfffe, {0x00, 0x09});
    rig.load(0x0300, {0x00, 0x00});
    rig.clock() = 100;
    interrupt_status_t *ist = rig.cpu()->int_status;
    int src = interrupt_source_new(ist, "nmi");
    // BRK starts at clock 100, so the NMI arrives within its seven cycles, before the vector is
    // read.
    interrupt_set_nmi(ist, src, 1, 101);
    EXPECT_EQ(rig.step(), 7u);
    // The sequence that BRK began ends at the NMI vector. It still costs 7 cycles, not 14, and the
    // pushed status keeps B set. The NMI counts as served, so its pending flag must be gone or it
    // would be taken a second time.
    EXPECT_EQ(rig.regs().pc, 0x0a00u);
    EXPECT_EQ(ist->pending_flags & INTERRUPT_FLAG_NMI, 0u);
    EXPECT_EQ(rig.unit->ram[0x01fd] & P_BREAK, P_BREAK);
}

TEST(DriveCpu, NmiRightAfterBrkWaitsOneInstruction)
{
    DriveCpuRig rig;
    rig.load(0xfffa, {0x00, 0x0a});
    rig.load(0xfffe, {0x00, 0x09});
    rig.load(0x0300, {0x00, 0x00});
    rig.load(0x0900, {0xea, 0xea});
    rig.load(0x0a00, {0xea});
    rig.clock() = 100;
    rig.step();   // BRK to $0900
    interrupt_status_t *ist = rig.cpu()->int_status;
    int src = interrupt_source_new(ist, "nmi");
    // BRK has ended at clock 107, so an NMI from clock 100 is overdue; nothing but the rule about
    // BRK delays it.
    interrupt_set_nmi(ist, src, 1, 100);
    rig.step();   // no NMI before the handler's first instruction
    EXPECT_EQ(rig.regs().pc, 0x0901u);
    rig.step();
    EXPECT_EQ(rig.regs().pc, 0x0a01u);
}

TEST(DriveCpu, ResetReadsTheVectorSetsIAndStartsAtClockSix)
{
    DriveCpuRig rig(0, false);
    rig.load(0xfffc, {0x00, 0x05});
    rig.load(0x0500, {0xea});
    mos6510_regs_set_status(&rig.regs(), 0x20);
    drivecpu_reset(rig.unit);
    EXPECT_EQ(rig.clock(), 0u);
    // No main cycles are added below, since the target equals last_clk. A stop clock of 1 is what
    // gives the CPU something to run: the pending reset and the first instruction.
    rig.cpu()->stop_clk = 1;
    drivecpu_execute(rig.unit, rig.cpu()->last_clk);
    EXPECT_EQ(rig.regs().pc, 0x0501u);
    // The reset itself left the clock at 0. Its sequence takes effect when the CPU next executes,
    // and the NOP adds 2 cycles to the 6.
    EXPECT_EQ(rig.clock(), 8u);   // 6, then the NOP
    EXPECT_TRUE(rig.regs().p & P_INTERRUPT);
}

TEST(DriveCpu, JamStaysUntilReset)
{
    DriveCpuRig rig;
    rig.load(0xfffc, {0x00, 0x05});
    rig.load(0x0500, {0xea});
    rig.load(0x0300, {0x12});
    rig.clock() = 50;
    // A jammed CPU stays on the opcode but still uses up a cycle per step, so its clock can go on
    // reaching the stop clock.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(rig.step(), 1u);
        EXPECT_EQ(rig.regs().pc, 0x0300u);
        EXPECT_EQ(rig.cpu()->is_jammed, 1);
    }
    drivecpu_reset(rig.unit);
    rig.cpu()->stop_clk = 1;
    drivecpu_execute(rig.unit, rig.cpu()->last_clk);
    EXPECT_EQ(rig.cpu()->is_jammed, 0);
    // The reset vector was followed, which shows that the jam ended and code runs again; the page
    // is enough for that.
    EXPECT_EQ(rig.regs().pc & 0xff00, 0x0500u);
}

TEST(DriveCpu, IdleTrapJumpsToStopClockWithTrapIdle)
{
    // Method 2 stops the clock exactly on the stop clock. Method 0 runs the loop at $0310, and its
    // three-cycle JMP may end a little past 5000, hence the looser check further down.
    for (unsigned int method : {0u, 2u}) {
        DriveCpuRig rig;
        rig.unit->idle_trap_address = 0x0300;
        rig.unit->idle_trap_target = 0x0310;
        rig.unit->idle_method = method;
        // $02 is a JAM opcode elsewhere. At the trap address it has to send the CPU to the trap
        // target instead, which is why is_jammed must stay 0.
        rig.load(0x0300, {0x02});
        rig.load(0x0310, {0x4c, 0x10, 0x03});
        rig.clock() = 10;
        rig.cpu()->stop_clk = 5000;
        drivecpu_execute(rig.unit, rig.cpu()->last_clk);
        EXPECT_EQ(rig.cpu()->is_jammed, 0);
        if (method == 2) {
            EXPECT_EQ(rig.clock(), 5000u);
        }
        EXPECT_GE(rig.clock(), 5000u);
        EXPECT_EQ(rig.regs().pc, 0x0310u);
    }
}

TEST(DriveCpu, OverflowFollowsByteReady)
{
    // BVC right after a byte became ready: not taken, the edge is taken.
    {
        DriveCpuRig rig;
        // BVC to itself, the usual wait for a byte. The pending edge counts as V set, so the
        // branch falls through to $0302, and reading V uses the edge up.
        rig.load(0x0300, {0x50, 0xfe});
        rig.mech[0].byte_ready_edge = 1;
        rig.step();
        EXPECT_EQ(rig.regs().pc, 0x0302u);
        EXPECT_EQ(rig.mech[0].byte_ready_edge, 0u);
    }
    // CLV drops a pending byte, so BVC * loops until the next one.
    {
        DriveCpuRig rig;
        rig.load(0x0300, {0xb8, 0x50, 0xfe});
        rig.mech[0].byte_ready_edge = 1;
        rig.step();
        EXPECT_EQ(rig.mech[0].byte_ready_edge, 0u);
        rig.step();
        rig.step();
        // CLV took the edge with it, so the two steps of BVC both branch back to $0301 until a new
        // edge is set.
        EXPECT_EQ(rig.regs().pc, 0x0301u);
        rig.mech[0].byte_ready_edge = 1;
        rig.step();
        EXPECT_EQ(rig.regs().pc, 0x0303u);
    }
    DriveCpuRig rig;
    drivecpu_set_overflow(rig.unit);
    EXPECT_TRUE(rig.regs().p & P_OVERFLOW);
}

TEST(DriveCpu, ExecutionRunsOnFromFfffToZero)
{
    // Code lies across $FFFF for both CPU kinds, with the fetch window and through the handlers,
    // because each way of fetching has to wrap the address to 16 bits itself.
    for (int kind : {0, 1}) {
        for (bool window : {true, false}) {
            DriveCpuRig rig(kind, window);
            rig.load(0xfffe, {0xa9, 0x42});   // LDA #$42 across the top
            rig.load(0x0000, {0xea});
            rig.regs().pc = 0xfffe;
            rig.step();
            EXPECT_EQ(rig.regs().a, 0x42);
            rig.step();
            EXPECT_EQ(rig.regs().pc, 0x0001u) << "kind " << kind;
        }
    }
}

TEST(DriveCpu, MainCyclesConvertThroughTheSyncFactor)
{
    struct Case {
        int32_t factor;
        uint64_t accum;
        std::vector<uint64_t> runs;       // main cycles per call
        std::vector<uint64_t> stop_after;  // stop_clk after each call
        uint64_t accum_after;
    };
    // The factor is 16.16 fixed point: main cycles times factor plus the carried fraction gives
    // whole drive cycles for stop_clk, and the low 16 bits are kept in cycle_accum. With $18000,
    // 1.5 cycles per main cycle, the first call gives 1 and keeps $8000; the second gives 1.5 +
    // 0.5 = 2, so stop_clk is 3 and nothing is left over. Losing the fraction would make the drive
    // drift.
    const Case cases[] = {
        {0x20000, 0, {10000}, {20000}, 0},
        {0x10000, 0x8000, {1}, {1}, 0x8000},
        {0x18000, 0, {1, 1}, {1, 3}, 0},
        {0x10000, 0, {25000}, {25000}, 0},
    };
    for (const Case &c : cases) {
        DriveCpuRig rig;
        // A jump to itself lets the CPU use up any number of cycles without leaving known code.
        rig.load(0x0300, {0x4c, 0x00, 0x03});   // JMP *
        rig.unit->cpu_memory->sync_factor = c.factor;
        drivecpu_context_t *cpu = rig.cpu();
        cpu->cycle_accum = c.accum;
        cpu->last_clk = 0;
        cpu->stop_clk = 0;
        uint64_t main = 0;
        for (size_t i = 0; i < c.runs.size(); i++) {
            // drivecpu_execute takes an absolute main clock, not a count, so the runs are summed
            // up.
            main += c.runs[i];
            drivecpu_execute(rig.unit, main);
            EXPECT_EQ(cpu->stop_clk, c.stop_after[i]);
            EXPECT_EQ(cpu->last_clk, main);
        }
        EXPECT_EQ(cpu->cycle_accum, c.accum_after);
        // A clock at or below last_clk runs nothing and is stored.
        uint64_t before = rig.clock();
        drivecpu_execute(rig.unit, main - 1);
        EXPECT_EQ(cpu->last_clk, main - 1);
        EXPECT_EQ(rig.clock(), before);
    }
}

TEST(DriveCpu, WakeUpSkipsALongGapOnlyAfterTheFirstSecond)
{
    // The drive's own clock decides: at 934640 cycles the gap is skipped, one cycle earlier it is
    // not. The main clock is the same $1000000 cycles ahead in both cases.
    for (uint64_t unit_clock : {934640u, 934639u}) {
        DriveCpuRig rig;
        rig.clock() = unit_clock;
        rig.cpu()->last_clk = 1000;
        maincpu_clock = 1000 + 0x1000000;
        drive_cpu_wake_up(rig.unit);
        // Skipping shows as last_clk moved up to the main clock, so the missed cycles are not
        // converted and run later.
        bool skipped = rig.cpu()->last_clk == 1000 + 0x1000000;
        EXPECT_EQ(skipped, unit_clock == 934640u);
        // maincpu_clock is a global shared with the other tests in this program, so it is put back
        // to 0.
        maincpu_clock = 0;
    }
}

// A drive program assembled with acme: decimal arithmetic, subroutines,
// (zp),Y across a page and undocumented read-modify-write opcodes, checked
// by the program itself.
TEST(DriveCpu, AssembledSelfTestPasses)
{
    std::string bin = okra_test::read_file(okra_test::fixture("drive", "drivecpu_selftest"));
    ASSERT_FALSE(bin.empty());
    DriveCpuRig rig(0, false);
    rig.load(0x0300, std::vector<uint8_t>(bin.begin(), bin.end()));
    // Reaching $0480 is how the program says it has finished; the limit makes a program that never
    // gets there fail instead of running on forever.
    ASSERT_TRUE(rig.run_to(0x0480, 200000));
    EXPECT_EQ(rig.unit->ram[0x0080], 0x00) << "first failing check " << (int)rig.unit->ram[0x0081];
    // Checked besides $80 because unused RAM is zero too: this byte must have been stored by the
    // program.
    EXPECT_EQ(rig.unit->ram[0x0082], 0xa5);
}

}  // namespace
