// The drive's R65C02 on RAM pages: published cycles, the access order where
// it differs from the NMOS 6502, its added instructions and decimal mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drivecpu_rig.h"
#include "framework/core/interrupt.h"
#include "framework/snapshot/snapshot.h"
#include "support/test_support.h"

using okra_test::DriveAccess;
using okra_test::DriveCpuRig;

namespace {

// Rockwell R65C02 cycles with no page crossed, D clear; branches, BBR and
// BBS as the rig's flags and zero RAM decide (BPL, BVC, BCC, BNE, BRA and
// BBR taken to the same page).
const uint8_t r65c02_cycles[256] = {
    7, 6, 2, 1, 5, 3, 5, 5, 3, 2, 2, 1, 6, 4, 6, 6,
    3, 5, 5, 1, 5, 4, 6, 5, 2, 4, 2, 1, 6, 4, 6, 6,
    6, 6, 2, 1, 3, 3, 5, 5, 4, 2, 2, 1, 4, 4, 6, 6,
    2, 5, 5, 1, 4, 4, 6, 5, 2, 4, 2, 1, 4, 4, 6, 6,
    6, 6, 2, 1, 3, 3, 5, 5, 3, 2, 2, 1, 3, 4, 6, 6,
    3, 5, 5, 1, 4, 4, 6, 5, 2, 4, 3, 1, 8, 4, 6, 6,
    6, 6, 2, 1, 3, 3, 5, 5, 4, 2, 2, 1, 6, 4, 6, 6,
    2, 5, 5, 1, 4, 4, 6, 5, 2, 4, 4, 1, 6, 4, 6, 6,
    3, 6, 2, 1, 3, 3, 3, 5, 2, 2, 2, 1, 4, 4, 4, 5,
    3, 6, 5, 1, 4, 4, 4, 5, 2, 5, 2, 1, 4, 5, 5, 5,
    2, 6, 2, 1, 3, 3, 3, 5, 2, 2, 2, 1, 4, 4, 4, 5,
    2, 5, 5, 1, 4, 4, 4, 5, 2, 4, 2, 1, 4, 4, 4, 5,
    2, 6, 2, 1, 3, 3, 5, 5, 2, 2, 2, 1, 4, 4, 6, 5,
    3, 5, 5, 1, 4, 4, 6, 5, 2, 4, 3, 1, 4, 4, 7, 5,
    2, 6, 2, 1, 3, 3, 5, 5, 2, 2, 2, 1, 4, 4, 6, 5,
    2, 5, 5, 1, 4, 4, 6, 5, 2, 4, 4, 1, 4, 4, 7, 5,
};

// A fresh rig per opcode keeps flags, registers and RAM from carrying over into the next one. The
// operand bytes $10 $04 fit all instruction lengths: zero page $10, absolute $0410, or a branch
// from $0300 to $0312, which stays in its page.
TEST(DriveCpu65c02, EveryOpcodeTakesItsPublishedCycles)
{
    // Both ways of fetching code have to give the same counts, so the whole table runs once with
    // the fetch window and once through the handlers.
    for (bool window : {true, false}) {
        for (unsigned int op = 0; op < 256; op++) {
            DriveCpuRig rig(1, window);
            rig.load(0x0300, {(uint8_t)op, 0x10, 0x04});
            EXPECT_EQ(rig.step(), r65c02_cycles[op]) << std::hex << "opcode $" << op
                                                     << (window ? " (fetch window)" : " (handlers)");
        }
    }
}

TEST(DriveCpu65c02, PageCrossingsAndDecimalModeAddACycle)
{
    struct Case {
        std::vector<uint8_t> code;
        uint8_t x, status;
        uint64_t cycles;
    };
    // Indexing $12FF by X=1 lands on $1300 and costs LDA and ASL one cycle more, while INC takes 7
    // even inside the page. Status $28 is $20 with D set, which makes ADC and SBC one cycle longer
    // than in the table above: ADC # goes from 2 to 3. BRA at $0300 with offset $FC goes to $0302
    // - 4 = $02FE, so its 3 cycles become 4.
    const Case cases[] = {
        {{0xbd, 0xff, 0x12}, 1, 0x20, 5},   // LDA abs,X across
        {{0x1e, 0xff, 0x12}, 1, 0x20, 7},   // ASL abs,X across
        {{0x1e, 0x00, 0x12}, 1, 0x20, 6},   // ASL abs,X same page
        {{0xfe, 0x00, 0x12}, 1, 0x20, 7},   // INC abs,X always 7
        {{0x69, 0x01}, 0, 0x28, 3},         // ADC # decimal
        {{0xe5, 0x10}, 0, 0x28, 4},         // SBC zp decimal
        {{0x72, 0x10}, 0, 0x28, 6},         // ADC (zp) decimal
        {{0x80, 0xfc}, 0, 0x20, 4},         // BRA to the page before
    };
    for (const Case &c : cases) {
        DriveCpuRig rig(1);
        rig.load(0x0300, c.code);
        rig.regs().x = c.x;
        mos6510_regs_set_status(&rig.regs(), c.status);
        EXPECT_EQ(rig.step(), c.cycles) << std::hex << "opcode $" << (int)c.code[0];
    }
}

TEST(DriveCpu65c02, AccessesWhereItDiffersFromTheNmosPart)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        uint8_t x;
        // An access is its kind, address, clock and value. Opcode and operand fetches are not in
        // the lists unless the CPU reads such a byte again, as JMP ($10FF) does with $0302.
        std::vector<DriveAccess> expected;
    };
    // The JMP pointer's high byte comes from $1100, not from $1000 as on the NMOS part, so the
    // target is $5634. INC reads twice and writes once, where the NMOS part reads once and writes
    // twice. The indexed LDA spends its extra cycle on its own last operand byte at $0302 instead
    // of on an address in the wrong page. SMB3 sets bit 3: $01 becomes $09.
    const Case cases[] = {
        {"JMP ($10FF) takes $1100", {0x6c, 0xff, 0x10}, 0,
         {{'R', 0x10ff, 3, 0x34}, {'R', 0x0302, 4, 0x10}, {'R', 0x1100, 5, 0x56}}},
        {"INC $1C00 reads twice", {0xee, 0x00, 0x1c}, 0,
         {{'R', 0x1c00, 3, 0x41}, {'R', 0x1c00, 4, 0x41}, {'W', 0x1c00, 5, 0x42}}},
        {"LDA $12FF,X re-reads the last byte", {0xbd, 0xff, 0x12}, 1,
         {{'R', 0x0302, 3, 0x12}, {'R', 0x1300, 4, 0x00}}},
        {"STZ $1800", {0x9c, 0x00, 0x18}, 0, {{'W', 0x1800, 4, 0x00}}},
        {"SMB3 $10", {0xb7, 0x10}, 0,
         {{'R', 0x0301, 1, 0x10}, {'R', 0x0010, 2, 0x01}, {'R', 0x0010, 3, 0x01}, {'W', 0x0010, 4, 0x09}}},
        {"PHA through page one", {0x48}, 0, {}},
    };
    for (const Case &c : cases) {
        DriveCpuRig rig(1);
        // These bytes give the accesses recognisable values: $41 for INC to raise to $42, $34 and
        // $56 as the two halves of the JMP pointer, and $01 for SMB3 to change.
        rig.load(0x1c00, {0x41});
        rig.load(0x10ff, {0x34});
        rig.load(0x1100, {0x56});
        rig.load(0x0010, {0x01});
        rig.load(0x0300, c.code);
        rig.regs().x = c.x;
        // A nonzero A shows that STZ writes zero rather than the accumulator. It is also the value
        // PHA pushes, which must not appear in the access list.
        rig.regs().a = 0x5a;
        rig.step();
        EXPECT_EQ(rig.accesses(), c.expected) << c.name;
    }
}

TEST(DriveCpu65c02, AddedInstructionsAndDecimalFlags)
{
    struct Case {
        const char *name;
        std::vector<uint8_t> code;
        // The registers, status and the byte at $10 before the instruction; the want_ fields are
        // what they must be after it.
        uint8_t a, x, y, status, mem10;
        uint8_t want_a, want_status, want_mem10;
    };
    // After a decimal ADC the flags describe the decimal result: $99 + 1 gives $00 with Z and C
    // set, status $2B, where the NMOS part gives $A9. TSB and TRB take Z from A AND memory as it
    // was before the write: $0F and $F0 share no bit, so TSB sets Z although it stores $FF. BIT #
    // touches Z alone, so $E0 becomes $E2.
    const Case cases[] = {
        {"ADC #1 decimal $99", {0x69, 0x01}, 0x99, 0, 0, 0x28, 0, 0x00, 0x2b, 0},
        {"SBC #1 decimal $00", {0xe9, 0x01}, 0x00, 0, 0, 0x29, 0, 0x99, 0xa8, 0},
        {"TSB $10", {0x04, 0x10}, 0x0f, 0, 0, 0x20, 0xf0, 0x0f, 0x22, 0xff},
        {"TRB $10", {0x14, 0x10}, 0x0f, 0, 0, 0x20, 0xff, 0x0f, 0x20, 0xf0},
        {"STZ $10", {0x64, 0x10}, 0x0f, 0, 0, 0x20, 0xff, 0x0f, 0x20, 0x00},
        {"INC A", {0x1a}, 0xff, 0, 0, 0x20, 0, 0x00, 0x22, 0},
        {"BIT # keeps N and V", {0x89, 0xc0}, 0x00, 0, 0, 0xe0, 0, 0x00, 0xe2, 0},
        {"RMB7 $10", {0x77, 0x10}, 0, 0, 0, 0x20, 0xff, 0, 0x20, 0x7f},
        {"LDA ($10)", {0xb2, 0x10}, 0, 0, 0, 0x20, 0x10, 0x10, 0x20, 0x10},
        {"$12 is no JAM", {0x12, 0x10}, 0x01, 0, 0, 0x20, 0x10, 0x11, 0x20, 0x10},
    };
    for (const Case &c : cases) {
        DriveCpuRig rig(1);
        rig.load(0x0300, c.code);
        rig.unit->ram[0x10] = c.mem10;
        // With a zero high byte the pointer at $10 leads back into page zero. When mem10 is $10 it
        // points at itself, so LDA ($10) loads $10, and opcode $12, an ORA through the same
        // pointer, turns A from $01 into $11.
        rig.unit->ram[0x11] = 0x00;
        rig.unit->ram[0x0010] = c.mem10;
        rig.regs().a = c.a;
        rig.regs().x = c.x;
        rig.regs().y = c.y;
        mos6510_regs_set_status(&rig.regs(), c.status);
        rig.step();
        EXPECT_EQ(rig.regs().a, c.want_a) << c.name;
        // Bit 5 and B are forced on both sides, so the comparison covers N, V, D, I, Z and C.
        EXPECT_EQ(mos6510_regs_get_status(&rig.regs()) | 0x30, c.want_status | 0x30) << c.name;
        EXPECT_EQ(rig.unit->ram[0x10], c.want_mem10) << c.name;
    }
}

TEST(DriveCpu65c02, BrkClearsDecimalAndStacksInPageOne)
{
    DriveCpuRig rig(1);
    rig.load(0xfffe, {0x00, 0x09});
    rig.load(0x0300, {0x00, 0x00});
    mos6510_regs_set_status(&rig.regs(), 0x28);
    rig.step();
    EXPECT_EQ(rig.regs().pc, 0x0900u);
    EXPECT_FALSE(rig.regs().p & P_DECIMAL);
    EXPECT_TRUE(rig.regs().p & P_INTERRUPT);
    // BRK skips the byte behind its opcode: from $0300 it pushes $0302, high byte first, and then
    // the status at $01FD.
    EXPECT_EQ(rig.unit->ram[0x01ff], 0x03);
    EXPECT_EQ(rig.unit->ram[0x01fe], 0x02);
    EXPECT_EQ(rig.unit->ram[0x01fd] & P_BREAK, P_BREAK);
    // The pushes are visible in RAM but must not show up as logged accesses, because this CPU
    // reaches its stack without the handlers.
    for (const DriveAccess &a : rig.accesses()) {
        EXPECT_NE(a.addr & 0xff00, 0x0100) << "stack access through a handler";
    }
}

TEST(DriveCpu65c02, InterruptEntriesClearDecimal)
{
    // The two vectors lead to different pages, so the final PC tells which entry was taken.
    for (bool nmi : {false, true}) {
        DriveCpuRig rig(1);
        rig.load(0xfffa, {0x00, 0x0a});
        rig.load(0xfffe, {0x00, 0x09});
        rig.load(0x0300, {0xea, 0xea});
        rig.load(0x0900, {0xea});
        rig.load(0x0a00, {0xea});
        mos6510_regs_set_status(&rig.regs(), 0x28);   // D set, I clear
        // The line is raised at clock 50, well before the CPU's clock, so the interrupt is already
        // due at the first step.
        rig.clock() = 100;
        interrupt_status_t *ist = rig.cpu()->int_status;
        int src = interrupt_source_new(ist, "line");
        if (nmi) {
            interrupt_set_nmi(ist, src, 1, 50);
        } else {
            interrupt_set_irq(ist, src, 1, 50);
        }
        if (nmi) {
            rig.step();   // an NMI waits for an instruction other than BRK first
        }
        rig.step();   // entry and the handler's NOP
        EXPECT_EQ(rig.regs().pc, nmi ? 0x0a01u : 0x0901u);
        EXPECT_FALSE(rig.regs().p & P_DECIMAL);
        EXPECT_TRUE(rig.regs().p & P_INTERRUPT);
        // The status is pushed before D is cleared, so the stacked copy still has D for RTI to
        // restore. B is clear in it, unlike the copy that BRK pushes.
        EXPECT_EQ(rig.unit->ram[0x01fd] & (P_BREAK | P_DECIMAL), P_DECIMAL);
    }
}

TEST(DriveCpu65c02, ResetAndSnapshotRoundTrip)
{
    std::string path = okra_test::make_temp_dir("c02") + "/s.vsf";
    {
        DriveCpuRig rig(1, false);
        rig.unit->type = 4844;
        rig.load(0xfffc, {0x00, 0x05});
        // BRA at $0501 with offset $FD goes to $0503 - 3 = $0500, so X counts up once every five
        // cycles.
        rig.load(0x0500, {0xe8, 0x80, 0xfd});   // INX; BRA back
        // A marker far above the 2 KiB of a 1541 shows that the module carries this drive type's
        // larger RAM. The reading rig is given the same type before it reads.
        rig.unit->ram[0xc000] = 0x77;
        drivecpu65c02_reset(rig.unit);
        // The run target is an absolute main clock, so last_clk is put to 0 to make the 500 below
        // a run of 500 main cycles.
        rig.cpu()->last_clk = 0;
        drivecpu65c02_execute(rig.unit, 500);
        EXPECT_EQ(rig.regs().pc & 0xff00, 0x0500u);
        EXPECT_NE(rig.regs().x, 0);
        ASSERT_EQ(okra_test::write_snapshot(path, [&](snapshot_t *s) {
                      return drivecpu65c02_snapshot_write_module(rig.unit, s);
                  }),
                  0);
    }
    DriveCpuRig fresh(1, false);
    fresh.unit->type = 4844;
    ASSERT_EQ(okra_test::read_snapshot(path, [&](snapshot_t *s) {
                  return drivecpu65c02_snapshot_read_module(fresh.unit, s);
              }),
              0);
    EXPECT_EQ(fresh.unit->ram[0xc000], 0x77);
    EXPECT_EQ(fresh.regs().pc & 0xff00, 0x0500u);
    uint8_t x = fresh.regs().x;
    // Running on must move X. At one drive cycle per main cycle, 50 cycles are ten turns of the
    // loop, far from the 256 that would bring X back to the same value.
    drivecpu65c02_execute(fresh.unit, fresh.cpu()->last_clk + 50);
    EXPECT_NE(fresh.regs().x, x);
}

// A program assembled with acme for the R65C02, checked by itself.
TEST(DriveCpu65c02, AssembledSelfTestPasses)
{
    std::string bin = okra_test::read_file(okra_test::fixture("drive", "r65c02_selftest"));
    ASSERT_FALSE(bin.empty());
    DriveCpuRig rig(1, false);
    rig.load(0x0300, std::vector<uint8_t>(bin.begin(), bin.end()));
    // The program reports its end by reaching $0480; the second argument bounds the run, so a
    // program stuck in a loop fails here instead of hanging the test.
    ASSERT_TRUE(rig.run_to(0x0480, 200000));
    EXPECT_EQ(rig.unit->ram[0x0080], 0x00) << "first failing check " << (int)rig.unit->ram[0x0081];
    // Zero at $80 is also what untouched RAM holds, so this second mark is needed to show that the
    // program really ran.
    EXPECT_EQ(rig.unit->ram[0x0082], 0xa5);
}

}  // namespace
