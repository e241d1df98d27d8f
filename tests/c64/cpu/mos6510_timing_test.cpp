// 6510 instruction timing: cycle totals of all opcodes and the exact order,
// table and clock of every memory access per addressing mode.

#include <vector>

#include "c64/cpu/maincpu.h"
#include "cpu_harness.h"

using namespace cpu_test;

namespace {

// NMOS 6510 cycle counts without page crossing; 0 = JAM (and the trap opcode).
const uint8_t base_cycles[256] = {
    7, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0x
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 1x
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 2x
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 3x
    6, 6, 0, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 4x
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 5x
    6, 6, 0, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 6x
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 7x
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 8x
    2, 6, 0, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 9x
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // Ax
    2, 5, 0, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // Bx
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // Cx
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // Dx
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // Ex
    2, 5, 0, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // Fx
};

// Reading instructions with an indexed mode that costs one more cycle when
// the index crosses a page.
bool page_cross_penalty(unsigned op)
{
    unsigned lo = op & 0x0f, hi = op >> 4;
    if (op == 0xb3 || op == 0xbb || op == 0xbe || op == 0xbf || op == 0xbc) {
        return true;  // LAX (zp),Y, LAS, LDX abs,Y, LAX abs,Y, LDY abs,X
    }
    if (!(hi & 1) || hi == 0x9) {
        return false;
    }
    return lo == 0x1 || lo == 0x9 || lo == 0xd || (lo == 0xc && hi != 0xb);
}

class Timing : public CpuTest {};

}  // namespace

// Every opcode with its operands pointing at $20F0 (no page crossing with
// index 0), branches not taken.
TEST_F(Timing, AllOpcodesTakeTheirCycleCount)
{
    for (unsigned op = 0; op < 256; op++) {
        if (base_cycles[op] == 0) {
            continue;
        }
        SetUp();
        load(0x1000, {(uint8_t)op, 0x40, 0x20});
        mem[0x40] = 0xf0;
        mem[0x41] = 0x20;
        maincpu_regs.p = P_INTERRUPT;
        // Flags that keep every branch from being taken.
        bool branch = (op & 0x1f) == 0x10;
        if (branch) {
            unsigned cond = op >> 6, want = (op >> 5) & 1;
            // flag set when want == 0 so that the branch falls through
            maincpu_regs.n_byte = (cond == 0 && !want) ? 0x80 : 0;
            if (cond == 1 && !want) maincpu_regs.p |= P_OVERFLOW;
            if (cond == 2 && !want) maincpu_regs.p |= P_CARRY;
            maincpu_regs.z_byte = (cond == 3 && !want) ? 0 : 1;
        }
        EXPECT_EQ(run(), base_cycles[op]) << "opcode $" << std::hex << op;
    }
}

TEST_F(Timing, IndexedReadsCrossingAPageTakeOneMore)
{
    for (unsigned op = 0; op < 256; op++) {
        if (base_cycles[op] == 0) {
            continue;
        }
        unsigned lo = op & 0x0f;
        bool abs_x = (lo >= 0xc && (op >> 4) & 1) && op != 0x9e && op != 0x9f && op != 0xbe && op != 0xbf;
        bool abs_y = ((lo == 0x9 || lo == 0xb) && (op >> 4) & 1) || op == 0x9e || op == 0x9f
                     || op == 0xbe || op == 0xbf;
        bool izy = (lo == 0x1 || lo == 0x3) && ((op >> 4) & 1);
        if (!abs_x && !abs_y && !izy) {
            continue;
        }
        SetUp();
        load(0x1000, {(uint8_t)op, 0xf0, 0x20});  // abs: $20F0; (zp): $F0/$F1 -> $20F0
        mem[0xf0] = 0xf0;
        mem[0xf1] = 0x20;
        maincpu_regs.x = 0x20;
        maincpu_regs.y = 0x20;
        EXPECT_EQ(run(), base_cycles[op] + (page_cross_penalty(op) ? 1u : 0u))
            << "opcode $" << std::hex << op;
    }
}

// Every reading instruction whose index crosses a page makes exactly one
// dummy read, at the unfixed address, in the cycle before the real read.
TEST_F(Timing, CrossingReadsMakeTheDummyReadOneCycleBeforeTheRealRead)
{
    for (unsigned op = 0; op < 256; op++) {
        if (base_cycles[op] == 0 || !page_cross_penalty(op)) {
            continue;
        }
        SetUp();
        load(0x1000, {(uint8_t)op, 0xf0, 0x20});  // abs: $20F0; (zp): $F0/$F1 -> $20F0
        mem[0xf0] = 0xf0;
        mem[0xf1] = 0x20;
        maincpu_regs.x = 0x20;
        maincpu_regs.y = 0x20;
        maincpu_regs.sp = 0xff;
        run();
        std::vector<Access> far;  // the accesses outside zero page
        for (const auto &a : accesses()) {
            if (a.addr >= 0x100) {
                far.push_back(a);
            }
        }
        ASSERT_EQ(far.size(), 2u) << "opcode $" << std::hex << op << ": " << to_string(far);
        EXPECT_EQ(far[0].bus, Bus::DR) << "opcode $" << std::hex << op;
        EXPECT_EQ(far[0].addr, 0x2010) << "opcode $" << std::hex << op;
        bool noop = (op & 0x0f) == 0x0c && op != 0xbc;  // NOOP abs,X: both dummy reads
        EXPECT_EQ(far[1].bus, noop ? Bus::DR : Bus::R) << "opcode $" << std::hex << op;
        EXPECT_EQ(far[1].addr, 0x2110) << "opcode $" << std::hex << op;
        EXPECT_EQ(far[0].clk + 1, far[1].clk) << "opcode $" << std::hex << op;
    }
}

TEST_F(Timing, BranchCycles)
{
    struct Case { uint16_t at; uint8_t disp; uint64_t cycles; uint16_t target; bool delay; };
    const Case cases[] = {
        {0x1000, 0x10, 3, 0x1012, true},   // same page
        {0x10f0, 0x20, 4, 0x1112, false},  // next page
        {0x1000, 0xf0, 4, 0x0ff2, false},  // backwards into the previous page
        {0x10fe, 0x00, 3, 0x1100, true},   // next instruction is already in $11xx
        {0xfffe, 0x02, 3, 0x0002, true},   // wraps with the PC
    };
    for (const auto &tc : cases) {
        SetUp();
        load(tc.at, {0xd0, tc.disp});  // BNE, Z clear
        maincpu_regs.pc = tc.at;
        maincpu_regs.z_byte = 1;
        if (tc.at == 0xfffe) {
            use_slow_fetch();
        }
        EXPECT_EQ(run(), tc.cycles) << std::hex << tc.at;
        EXPECT_EQ(maincpu_regs.pc, tc.target);
        EXPECT_EQ((maincpu_opcode_info & OPCODE_INFO_DELAY) != 0, tc.delay) << std::hex << tc.at;
    }
}

// ---------------------------------------------------------------------------
// Access sequences, one case per row of the addressing-mode table.

namespace {

struct SeqCase {
    const char *name;
    std::vector<uint8_t> code;   // at $1000
    uint8_t x, y;
    uint64_t cycles;
    std::vector<Access> expect;  // value field is checked too
};

// Memory: zp $40/$41 -> $20F0 (pointer), $50/$51 -> $2080, $2100 = $55, $20F5 = $AA...
void seed_memory()
{
    mem[0x40] = 0xf0; mem[0x41] = 0x20;
    mem[0x45] = 0x34; mem[0x46] = 0x12;
    mem[0x44] = 0x77;
    mem[0x50] = 0x80; mem[0x51] = 0x20;
    mem[0x1234] = 0x81;
    mem[0x20f0] = 0x11;
    mem[0x20f5] = 0x22;
    mem[0x2110] = 0x33;
    mem[0x2085] = 0x44;
    mem[0x2090] = 0x66;
    mem[0x2190] = 0x99;
}

const Bus R = Bus::R, DR = Bus::DR, W = Bus::W, DW = Bus::DW;

const SeqCase seq_cases[] = {
    {"LDA #", {0xa9, 0x12}, 0, 0, 2, {}},
    {"LDA zp", {0xa5, 0x44}, 0, 0, 3, {{R, 0x44, 0x77, 2}}},
    {"NOOP zp", {0x04, 0x44}, 0, 0, 3, {}},
    {"STA zp", {0x85, 0x44}, 0, 0, 3, {{W, 0x44, 0x00, 3}}},
    {"INC zp", {0xe6, 0x44}, 0, 0, 5, {{R, 0x44, 0x77, 2}, {DW, 0x44, 0x77, 4}, {W, 0x44, 0x78, 5}}},
    {"LDA zp,X", {0xb5, 0x40}, 4, 0, 4, {{DR, 0x40, 0xf0, 2}, {R, 0x44, 0x77, 2}}},
    {"LDX zp,Y wraps", {0xb6, 0xf0}, 0, 0x54, 4, {{DR, 0xf0, 0x00, 2}, {R, 0x44, 0x77, 2}}},
    {"NOOP zp,X", {0x14, 0x40}, 4, 0, 4, {{DR, 0x40, 0xf0, 2}, {DR, 0x44, 0x77, 2}}},
    {"STA zp,X", {0x95, 0x40}, 4, 0, 4, {{DR, 0x40, 0xf0, 4}, {W, 0x44, 0x00, 4}}},
    {"STX zp,Y", {0x96, 0x40}, 0, 4, 4, {{DR, 0x40, 0xf0, 4}, {W, 0x44, 0x00, 4}}},
    {"SAX zp,Y", {0x97, 0x40}, 0, 4, 4, {{DR, 0x40, 0xf0, 2}, {W, 0x44, 0x00, 4}}},
    {"ASL zp,X", {0x16, 0x40}, 4, 0, 6,
     {{DR, 0x40, 0xf0, 2}, {R, 0x44, 0x77, 3}, {DW, 0x44, 0x77, 5}, {W, 0x44, 0xee, 6}}},
    {"LDA abs", {0xad, 0x34, 0x12}, 0, 0, 4, {{R, 0x1234, 0x81, 3}}},
    {"NOOP abs", {0x0c, 0x34, 0x12}, 0, 0, 4, {{R, 0x1234, 0x81, 3}}},
    {"STA abs", {0x8d, 0x34, 0x12}, 0, 0, 4, {{W, 0x1234, 0x00, 4}}},
    {"DEC abs", {0xce, 0x34, 0x12}, 0, 0, 6,
     {{R, 0x1234, 0x81, 3}, {DW, 0x1234, 0x81, 5}, {W, 0x1234, 0x80, 6}}},
    {"JMP abs", {0x4c, 0x34, 0x12}, 0, 0, 3, {}},
    {"LDA abs,X same page", {0xbd, 0xf0, 0x20}, 5, 0, 4, {{R, 0x20f5, 0x22, 3}}},
    {"LDA abs,Y crossed", {0xb9, 0xf0, 0x20}, 0, 0x20, 5, {{DR, 0x2010, 0x00, 3}, {R, 0x2110, 0x33, 4}}},
    {"NOOP abs,X same page", {0x1c, 0xf0, 0x20}, 5, 0, 4, {{DR, 0x20f5, 0x22, 3}}},
    {"NOOP abs,X crossed", {0x1c, 0xf0, 0x20}, 0x20, 0, 5, {{DR, 0x2010, 0x00, 3}, {DR, 0x2110, 0x33, 4}}},
    {"STA abs,X same page", {0x9d, 0xf0, 0x20}, 5, 0, 5, {{DR, 0x20f5, 0x22, 3}, {W, 0x20f5, 0x00, 5}}},
    {"STA abs,Y crossed", {0x99, 0xf0, 0x20}, 0, 0x20, 5, {{DR, 0x2010, 0x00, 3}, {W, 0x2110, 0x00, 5}}},
    {"ROL abs,X", {0x3e, 0xf0, 0x20}, 0x20, 0, 7,
     {{DR, 0x2010, 0x00, 3}, {R, 0x2110, 0x33, 4}, {DW, 0x2110, 0x33, 6}, {W, 0x2110, 0x66, 7}}},
    {"LDA (zp,X)", {0xa1, 0x40}, 5, 0, 6,
     {{DR, 0x40, 0xf0, 5}, {R, 0x45, 0x34, 5}, {R, 0x46, 0x12, 5}, {R, 0x1234, 0x81, 5}}},
    {"STA (zp,X)", {0x81, 0x40}, 5, 0, 6,
     {{DR, 0x40, 0xf0, 5}, {R, 0x45, 0x34, 5}, {R, 0x46, 0x12, 5}, {W, 0x1234, 0x00, 6}}},
    {"SLO (zp,X)", {0x03, 0x40}, 5, 0, 8,
     {{DR, 0x40, 0xf0, 2}, {R, 0x45, 0x34, 3}, {R, 0x46, 0x12, 3}, {R, 0x1234, 0x81, 5},
      {DW, 0x1234, 0x81, 7}, {W, 0x1234, 0x02, 8}}},
    {"LDA (zp),Y same page", {0xb1, 0x50}, 0, 5, 5, {{R, 0x50, 0x80, 4}, {R, 0x51, 0x20, 4}, {R, 0x2085, 0x44, 4}}},
    {"LDA (zp),Y crossed", {0xb1, 0x40}, 0, 0x20, 6,
     {{R, 0x40, 0xf0, 4}, {R, 0x41, 0x20, 4}, {DR, 0x2010, 0x00, 4}, {R, 0x2110, 0x33, 5}}},
    {"STA (zp),Y", {0x91, 0x50}, 0, 0x10, 6,
     {{R, 0x50, 0x80, 2}, {R, 0x51, 0x20, 2}, {DR, 0x2090, 0x66, 4}, {W, 0x2090, 0x00, 6}}},
    {"SHA (zp),Y reads through the read table", {0x93, 0x50}, 0, 0x10, 6,
     {{R, 0x50, 0x80, 2}, {R, 0x51, 0x20, 2}, {R, 0x2090, 0x66, 4}, {W, 0x2090, 0x00, 6}}},
    {"DCP (zp),Y", {0xd3, 0x50}, 0, 0x10, 8,
     {{R, 0x50, 0x80, 2}, {R, 0x51, 0x20, 2}, {DR, 0x2090, 0x66, 4}, {R, 0x2090, 0x66, 5},
      {DW, 0x2090, 0x66, 7}, {W, 0x2090, 0x65, 8}}},
    {"JMP (abs)", {0x6c, 0x40, 0x00}, 0, 0, 5, {{R, 0x40, 0xf0, 3}, {R, 0x41, 0x20, 4}}},
    {"PHA", {0x48}, 0, 0, 3, {{W, 0x1ff, 0x00, 3}}},
    {"PLA", {0x68}, 0, 0, 4, {{DR, 0x1ff, 0x00, 4}, {R, 0x100, 0x00, 4}}},
    {"PLP", {0x28}, 0, 0, 4, {{DR, 0x1ff, 0x00, 2}, {R, 0x100, 0x00, 2}}},
};

class Sequences : public CpuTest, public ::testing::WithParamInterface<SeqCase> {
protected:
    void SetUp() override { CpuTest::SetUp(); }
    void TearDown() override { CpuTest::TearDown(); }
};

}  // namespace

TEST_P(Sequences, AccessOrderAndClocks)
{
    const SeqCase &tc = GetParam();
    seed_memory();
    uint16_t a = 0x1000;
    for (uint8_t b : tc.code) {
        mem[a++] = b;
    }
    maincpu_regs.x = tc.x;
    maincpu_regs.y = tc.y;
    EXPECT_EQ(run(), tc.cycles);
    EXPECT_EQ(to_string(accesses()), to_string(tc.expect));
}

INSTANTIATE_TEST_SUITE_P(Modes, Sequences, ::testing::ValuesIn(seq_cases),
                         [](const auto &info) {
                             std::string n;
                             for (const char *p = info.param.name; *p; p++) {
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             }
                             return n;
                         });

TEST_F(Timing, JsrRtsRtiBrkSequences)
{
    // JSR $2345 at $1000, SP $FF.
    load(0x1000, {0x20, 0x45, 0x23});
    EXPECT_EQ(run(), 6u);
    EXPECT_EQ(to_string(accesses()), to_string({{Bus::DR, 0x1ff, 0x00, 2},
                                                {Bus::W, 0x1ff, 0x10, 5},
                                                {Bus::W, 0x1fe, 0x02, 5},
                                                {Bus::R, 0x1002, 0x23, 5}}));
    EXPECT_EQ(maincpu_regs.pc, 0x2345u);
    EXPECT_EQ(maincpu_regs.sp, 0xfd);

    // RTS back: reads the pulled address ($1002) through the read table.
    load(0x2345, {0x60});
    EXPECT_EQ(run(), 6u);
    EXPECT_EQ(to_string(accesses()), to_string({{Bus::DR, 0x1fd, 0x00, 5},
                                                {Bus::R, 0x1fe, 0x02, 5},
                                                {Bus::R, 0x1ff, 0x10, 5},
                                                {Bus::R, 0x1002, 0x23, 5}}));
    EXPECT_EQ(maincpu_regs.pc, 0x1003u);
    EXPECT_EQ(maincpu_regs.sp, 0xff);

    // RTI from a frame at $01FD-$01FF.
    SetUp();
    maincpu_regs.sp = 0xfc;
    load(0x1fd, {0xc3, 0x00, 0x30});
    load(0x1000, {0x40});
    EXPECT_EQ(run(), 6u);
    EXPECT_EQ(to_string(accesses()), to_string({{Bus::DR, 0x1fc, 0x00, 6},
                                                {Bus::R, 0x1fd, 0xc3, 6},
                                                {Bus::R, 0x1fe, 0x00, 6},
                                                {Bus::R, 0x1ff, 0x30, 6}}));
    EXPECT_EQ(maincpu_regs.pc, 0x3000u);
    EXPECT_EQ(status_of_regs(), 0xe3);

    // BRK at $1000 pushes $1002 and the status with B set.
    SetUp();
    load(0xfffe, {0x00, 0x40});
    load(0x1000, {0x00, 0xff});
    // One access per cycle: opcode and padding byte (the fetch), PC high,
    // PC low and status (each write at the clock after its cycle), then the
    // vector's low and high byte.
    use_slow_fetch();
    EXPECT_EQ(run(), 7u);
    EXPECT_EQ(to_string(accesses()), to_string({{Bus::R, 0x1000, 0x00, 0},
                                                {Bus::R, 0x1001, 0xff, 1},
                                                {Bus::W, 0x1ff, 0x10, 3},
                                                {Bus::W, 0x1fe, 0x02, 4},
                                                {Bus::W, 0x1fd, 0x32, 5},
                                                {Bus::R, 0xfffe, 0x00, 5},
                                                {Bus::R, 0xffff, 0x40, 6}}));
    EXPECT_EQ(maincpu_regs.pc, 0x4000u);
    EXPECT_EQ(maincpu_regs.sp, 0xfc);
    EXPECT_EQ(maincpu_regs.p & (P_BREAK | P_INTERRUPT), P_BREAK | P_INTERRUPT);
}

TEST_F(Timing, TakenBranchDummyReads)
{
    load(0x10f0, {0xd0, 0x20});  // BNE to $1112, from the page of $10F2
    maincpu_regs.pc = 0x10f0;
    maincpu_regs.z_byte = 1;
    mem[0x10f2] = 0x5a;
    mem[0x1012] = 0xa5;
    EXPECT_EQ(run(), 4u);
    EXPECT_EQ(to_string(accesses()),
              to_string({{Bus::DR, 0x10f2, 0x5a, 2}, {Bus::DR, 0x1012, 0xa5, 3}}));
}

// The slow fetch reads the opcode and the operand bytes through the read
// table; the result equals the fast path.
TEST_F(Timing, SlowFetchReadsOperandsThroughTheReadTable)
{
    use_slow_fetch();
    load(0x1000, {0xad, 0x34, 0x12});
    mem[0x1234] = 0x99;
    EXPECT_EQ(run(), 4u);
    EXPECT_EQ(to_string(accesses()), to_string({{Bus::R, 0x1000, 0xad, 0},
                                                {Bus::R, 0x1001, 0x34, 1},
                                                {Bus::R, 0x1002, 0x12, 2},
                                                {Bus::R, 0x1234, 0x99, 3}}));
    EXPECT_EQ(maincpu_regs.a, 0x99);

    SetUp();
    use_slow_fetch();
    load(0x1000, {0xea});
    EXPECT_EQ(run(), 2u);
    EXPECT_EQ(to_string(accesses()),
              to_string({{Bus::R, 0x1000, 0xea, 0}, {Bus::R, 0x1001, 0x00, 1}}));
}

// A one-byte instruction at $FFFF continues at $0000; operand bytes past
// $FFFF come from page 0.
TEST_F(Timing, ExecutionWrapsPastFFFF)
{
    use_slow_fetch();
    maincpu_regs.pc = 0xffff;
    mem[0xffff] = 0xe8;  // INX
    mem[0x0000] = 0xe8;
    EXPECT_EQ(run(), 2u);
    EXPECT_EQ(maincpu_regs.pc, 0x0000u);
    EXPECT_EQ(to_string(accesses()),
              to_string({{Bus::R, 0xffff, 0xe8, 0}, {Bus::R, 0x0000, 0xe8, 1}}));

    SetUp();
    use_slow_fetch();
    maincpu_regs.pc = 0xfffe;
    load(0xfffe, {0xad, 0x10});  // LDA $xx10 with the high byte from $0000
    mem[0x0000] = 0x20;
    mem[0x2010] = 0x42;
    run();
    EXPECT_EQ(maincpu_regs.a, 0x42);
    EXPECT_EQ(maincpu_regs.pc, 0x0001u);
}
