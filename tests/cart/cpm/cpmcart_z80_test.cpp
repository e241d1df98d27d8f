// The Z80 interpreter in-process: passes of its loop over a flat logged bus in
// place of the machine's, on a main clock of the test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "c64/cpu/maincpu.h"
#include "cart/cpm/cpmcart.h"
#include "cart/cpm/z80.h"
#include "framework/core/interrupt.h"
#include "support/bare_cpu.h"

namespace {

// Checks Z80 instructions for results, flags, T-states, bus order and interrupt entry by running
// single passes of the interpreter against a 64 KB array. The fixture installs flat_bus, whose two
// functions serve that array and log their accesses with the main clock. A test places code with
// put(), loads z80_regs, calls run() for the elapsed T-states, then looks at the registers, the
// array and the log. The Z80 registers, bus, active CPU and main clock are global, so SetUp() must
// come before a case, and clocks are compared as differences.
struct Access {
    uint64_t clock;
    uint16_t addr;  // machine address
    uint8_t value;
    bool write;
};

// Both are globals because the bus is a pair of plain functions with no object behind them.
// SetUp() empties them; run() empties only the log.
std::array<uint8_t, 0x10000> memory;  // machine addresses
std::vector<Access> accesses;

uint8_t flat_read(uint16_t addr)
{
    // The clock is logged as it stands at the moment of the call, which lets tests see when within
    // an instruction an access falls. Port accesses of IN and OUT arrive here and in flat_store()
    // too, as the port test relies on.
    accesses.push_back({maincpu_clock, addr, memory[addr], false});
    return memory[addr];
}

void flat_store(uint16_t addr, uint8_t value)
{
    // For a write the logged value is the new byte; the one it replaces is not kept.
    accesses.push_back({maincpu_clock, addr, value, true});
    memory[addr] = value;
}

const z80_bus_t flat_bus = {flat_read, flat_store};

// The bits of F, the low byte of AF, ready to be ORed into expected values: S | H | PV is $94. F5
// and F3 are the undocumented bits 5 and 3, which usually copy bits of a result or operand and so
// are compared as well.
constexpr uint8_t C = 0x01, N = 0x02, PV = 0x04, F3 = 0x08, H = 0x10, F5 = 0x20, Z = 0x40, S = 0x80;

// Besides gtest's own call, the table tests call SetUp() by hand for their rows, so it must
// rebuild the whole starting state rather than rely on a fresh object.
class Z80Pass : public ::testing::Test {
protected:
    void SetUp() override
    {
        z80_set_bus(&flat_bus);
        // Zero is the NOP opcode, so memory a test leaves alone runs as harmless 4 T-state
        // instructions. The interrupt tests depend on this at their entry points.
        memory.fill(0);
        accesses.clear();
        z80_regs = {};
        z80_regs.reg_sp = 0x8000;
        // An all-zero state means interrupts off, no HALT and no T-state left over, so the timing
        // of a first run starts on a whole cycle.
        state = {};
        z80_set_snapshot_state(&state);
        irq = interrupt_source_new(cpu.status, "test IRQ");
        nmi = interrupt_source_new(cpu.status, "test NMI");
        // Puts the Z80 on the bus; the trap test at the end shows the loop leaving once this goes
        // back to 0.
        cpmcart_set_active_cpu(1);
    }
    void TearDown() override
    {
        // Active CPU and bus outlive the fixture, so both are put back here; otherwise a later
        // test in the same program would still find the Z80 active on this flat bus.
        cpmcart_set_active_cpu(0);
        z80_set_bus(nullptr);
    }

    // Bytes at a Z80 address (machine address + $1000).
    static void put(uint16_t at, const std::vector<uint8_t> &bytes)
    {
        for (uint8_t b : bytes) {
            // The cast wraps the sum at 64 KB, as the Z80's view of the machine does: Z80 $0100
            // lands at machine $1100, Z80 $F001 at $0001.
            memory[(uint16_t)(at++ + Z80_ADDRESS_OFFSET)] = b;
        }
    }
    static uint8_t at(uint16_t z80_address) { return memory[(uint16_t)(z80_address + Z80_ADDRESS_OFFSET)]; }

    // The T-states of `passes` passes of the loop.
    int run(int passes = 1)
    {
        // One clock cycle is two T-states, and an odd one is carried in the remainder. From
        // remainder 0, a 7 T-state instruction moves the clock by 3 and leaves 1, giving 3 * 2 + 1
        // - 0 = 7. Subtracting the old remainder keeps the count right when a run starts on an odd
        // T-state.
        uint64_t clock = maincpu_clock;
        int remainder = z80_remainder();
        // Only the accesses of the latest run() stay in the log, so index 0 is the first opcode
        // fetch of that run.
        accesses.clear();
        z80_run_passes(cpu.status, cpu.alarms, passes);
        return (int)(maincpu_clock - clock) * 2 + z80_remainder() - remainder;
    }
    void interrupt_state(uint8_t iff, uint8_t im, uint8_t halt = 0)
    {
        // Reads the current state first so that the fields not set here, such as the remainder,
        // carry over.
        z80_get_snapshot_state(&state);
        state.iff1 = state.iff2 = iff;
        // Both pipeline stages get the same value as the flip-flops. With different values the
        // next pass would move a stage into IFF1 and undo the setting, as the RETN test shows.
        state.stage1[0] = state.stage1[1] = state.stage2[0] = state.stage2[1] = iff;
        state.im = im;
        state.halt = halt;
        z80_set_snapshot_state(&state);
    }
    z80_snapshot_state_t snapshot_state()
    {
        z80_snapshot_state_t s;
        z80_get_snapshot_state(&s);
        return s;
    }

    okra_test::BareMainCpu cpu;
    z80_snapshot_state_t state{};
    // Handles of two separate interrupt sources, so a test can hold the IRQ and the NMI lines
    // independently. SetUp() replaces them with new ones.
    int irq = 0, nmi = 0;
};

// ---------------------------------------------------------------- rule sweeps

uint8_t sz53p(uint8_t v)
{
    // Sign and bits 5 and 3 are copied from the value, and PV is set for an even number of one
    // bits. $03 has two ones and gives PV alone; 0 gives Z | PV, $44.
    return (uint8_t)((v & (S | F5 | F3)) | (v == 0 ? Z : 0) | ((__builtin_popcount(v) & 1) ? 0 : PV));
}

// F after ALU operation `op` (ADD ADC SUB SBC AND XOR OR CP) of A and b with
// carry c, and the new A.
std::pair<uint8_t, uint8_t> alu_model(int op, uint8_t a, uint8_t b, int c)
{
    // Only ADC and SBC take the incoming carry. The other operations must give the same answer for
    // c = 0 and c = 1, which the sweep checks by running both.
    int carry = (op == 1 || op == 3) ? c : 0;
    switch (op) {
    case 0:
    case 1: {
        int r = a + b + carry;
        uint8_t v = (uint8_t)r;
        // H is the carry out of bit 3, and PV is signed overflow: both operands have one sign and
        // the result the other. $7F + $01 gives $80 with S, H and PV set and no carry.
        uint8_t f = (uint8_t)((v & (S | F5 | F3)) | (v == 0 ? Z : 0) | (((a & 15) + (b & 15) + carry) > 15 ? H : 0)
                              | ((~(a ^ b) & (a ^ v) & 0x80) ? PV : 0) | (r > 255 ? C : 0));
        return {v, f};
    }
    case 2:
    case 3:
    case 7: {
        int r = a - b - carry;
        uint8_t v = (uint8_t)r;
        // CP is a subtraction that leaves A alone, and its bits 5 and 3 come from the operand
        // instead of the difference. Taking them from v would fail the sweep wherever B and the
        // difference disagree in those bits.
        uint8_t bits53 = op == 7 ? b : v;
        // The int difference goes negative on a borrow, which sets C; H does the same with the low
        // nibbles. $00 - $01 gives $FF with S, F5, H, F3, N and C. Overflow needs operands of
        // different sign and a result whose sign differs from A.
        uint8_t f = (uint8_t)((v & S) | (bits53 & (F5 | F3)) | (v == 0 ? Z : 0)
                              | (((a & 15) - (b & 15) - carry) < 0 ? H : 0) | (((a ^ b) & (a ^ v) & 0x80) ? PV : 0)
                              | N | (r < 0 ? C : 0));
        return {op == 7 ? a : v, f};
    }
    // AND sets H whatever the operands, while XOR and OR below leave it clear; none of the three
    // can set C or N.
    case 4: return {(uint8_t)(a & b), (uint8_t)(sz53p(a & b) | H)};
    case 5: return {(uint8_t)(a ^ b), sz53p(a ^ b)};
    default: return {(uint8_t)(a | b), sz53p(a | b)};
    }
}

TEST_F(Z80Pass, AluOfARegisterFollowsTheRules)
{
    // ADD A,B ... CP B over every A, B and carry
    int wrong = 0;
    for (int op = 0; op < 8 && wrong < 5; ++op) {
        // The operation number sits in bits 3 to 5 of the opcode and register B is code 0 in the
        // low bits, so op 0 is $80 (ADD A,B) and op 7 is $B8 (CP B).
        put(0, {(uint8_t)(0x80 | op << 3)});
        for (int a = 0; a < 256; ++a) {
            for (int b = 0; b < 256; ++b) {
                for (int c = 0; c < 2; ++c) {
                    // Only C is set in F beforehand, so a flag that wrongly survives from the old
                    // F would show up for C alone.
                    z80_regs.reg_af = (uint16_t)(a << 8 | c);
                    z80_regs.reg_bc = (uint16_t)(b << 8);
                    // The instruction moves PC on by one, so it has to be wound back for the next
                    // operands.
                    z80_regs.reg_pc = 0;
                    run();
                    auto [ra, rf] = alu_model(op, (uint8_t)a, (uint8_t)b, c);
                    // At most five mismatches are printed, yet the current operation is swept to
                    // its end; the outer loop stops before the next one. A single broken rule
                    // could otherwise print many thousands of lines.
                    if (z80_regs.reg_af != (ra << 8 | rf) && ++wrong <= 5) {
                        ADD_FAILURE() << "op " << op << " A " << a << " B " << b << " C " << c << ": AF "
                                      << std::hex << z80_regs.reg_af << ", model " << (ra << 8 | rf);
                    }
                }
            }
        }
    }
}

TEST_F(Z80Pass, DaaFollowsThePublishedRule)
{
    put(0, {0x27});
    // The index packs the input: bits 0 to 7 are A, bit 8 is C, bit 9 is H and bit 10 is N, so
    // 2048 values cover all combinations.
    for (int index = 0; index < 2048; ++index) {
        uint8_t a = (uint8_t)index;
        bool c = index & 0x100, h = index & 0x200, n = index & 0x400;
        z80_regs.reg_af = (uint16_t)(a << 8 | (c ? C : 0) | (h ? H : 0) | (n ? N : 0));
        z80_regs.reg_pc = 0;
        ASSERT_EQ(run(), 4);
        // Each decimal digit is corrected on its own. $9A with C, H and N clear has a low digit
        // above 9 and is above $99, so the correction is $66: A becomes $00 and F is Z | H | PV |
        // C, $55.
        uint8_t fix = (h || (a & 15) > 9) ? 0x06 : 0;
        bool new_c = c || a > 0x99;
        fix |= new_c ? 0x60 : 0;
        uint8_t v = n ? (uint8_t)(a - fix) : (uint8_t)(a + fix);
        // After an addition H is the carry the low digit's correction makes. After a subtraction
        // it stays set only if it was set and the low digit is below 6, so that taking off 6
        // borrows.
        bool new_h = n ? (h && (a & 15) < 6) : (a & 15) > 9;
        uint8_t f = (uint8_t)(sz53p(v) | (new_c ? C : 0) | (new_h ? H : 0) | (n ? N : 0));
        ASSERT_EQ(z80_regs.reg_af, v << 8 | f) << "A " << (int)a << " C " << c << " H " << h << " N " << n;
    }
}

// ---------------------------------------------------------------- one instruction

struct Regs {
    // Pairs hold the high register in the upper byte, so .af = 0x4200 is A = $42 with F clear. The
    // default SP matches SetUp(), so a row names only the registers it cares about. IY has no
    // field; the IY row uses the 0 from SetUp().
    uint16_t af = 0, bc = 0, de = 0, hl = 0, ix = 0, sp = 0x8000;
};

// One instruction with its state before and after. T-states, PC and the bytes in `expect` are
// compared for any row, registers only where `check` has their letter; a row with an empty `check`
// says nothing about registers. The letter a compares all of AF, f only the flags.
struct Row {
    const char *what;
    std::vector<uint8_t> code;                   // at Z80 $0100
    Regs in;
    std::vector<std::pair<uint16_t, uint8_t>> poke;  // Z80 memory before
    int t;                                       // T-states
    int pc;                                      // PC after
    Regs out;                                    // compared where `check` names it
    const char *check;                           // letters: a f b d h x s
    std::vector<std::pair<uint16_t, uint8_t>> expect;  // Z80 memory after
};

TEST_F(Z80Pass, InstructionsTakeTheirTimeAndLeaveTheirResults)
{
    // Expected flags are worked out by hand. In ADD HL,BC, $2FFF + 1 = $3000 carries out of bit
    // 11, which sets H, and the high byte $30 has bit 5 but not bit 3, so F is H | F5. Return
    // addresses follow from the code at $0100: a three-byte CALL pushes $0103, high byte at the
    // higher address.
    const Row rows[] = {
        // loads and the index forms
        {"LD B,n", {0x06, 0x5a}, {}, {}, 7, 0x102, {.bc = 0x5a00}, "b", {}},
        {"LD IX,nn", {0xdd, 0x21, 0x34, 0x12}, {}, {}, 14, 0x104, {.ix = 0x1234}, "x", {}},
        {"DD 66: the real H from (IX+5)", {0xdd, 0x66, 0x05}, {.hl = 0x0000, .ix = 0x2000}, {{0x2005, 0x77}},
         19, 0x103, {.hl = 0x7700, .ix = 0x2000}, "hx", {}},
        {"DD 26: LD IXh,n", {0xdd, 0x26, 0x05}, {.hl = 0x1111, .ix = 0x2000}, {}, 11, 0x103,
         {.hl = 0x1111, .ix = 0x0500}, "hx", {}},
        {"LD (IX-1),n", {0xdd, 0x36, 0xff, 0x99}, {.ix = 0x2000}, {}, 19, 0x104, {}, "", {{0x1fff, 0x99}}},
        {"INC (IX+1)", {0xdd, 0x34, 0x01}, {.ix = 0x2000}, {{0x2001, 0x7f}}, 23, 0x103,
         {.af = S | H | PV}, "f", {{0x2001, 0x80}}},
        {"LD HL,(nn)", {0x2a, 0x00, 0x30}, {}, {{0x3000, 0x34}, {0x3001, 0x12}}, 16, 0x103, {.hl = 0x1234}, "h",
         {}},
        {"LD (nn),A", {0x32, 0x00, 0x30}, {.af = 0x4200}, {}, 13, 0x103, {}, "", {{0x3000, 0x42}}},
        // stack and exchanges
        {"PUSH BC at SP $0001 wraps", {0xc5}, {.bc = 0xa55a, .sp = 0x0001}, {}, 11, 0x101, {.sp = 0xffff}, "s",
         {{0x0000, 0xa5}, {0xffff, 0x5a}}},
        {"POP DE", {0xd1}, {.sp = 0x3000}, {{0x3000, 0x34}, {0x3001, 0x12}}, 10, 0x101,
         {.de = 0x1234, .sp = 0x3002}, "ds", {}},
        {"EX (SP),HL", {0xe3}, {.hl = 0xbeef, .sp = 0x3000}, {{0x3000, 0x34}, {0x3001, 0x12}}, 19, 0x101,
         {.hl = 0x1234}, "h", {{0x3000, 0xef}, {0x3001, 0xbe}}},
        {"EX DE,HL under DD", {0xdd, 0xeb}, {.de = 0x1111, .hl = 0x2222, .ix = 0x3333}, {}, 8, 0x102,
         {.de = 0x2222, .hl = 0x1111, .ix = 0x3333}, "dhx", {}},
        // 16-bit arithmetic
        {"ADD HL,BC: H from bit 11, bits 5 and 3 from the high byte", {0x09}, {.bc = 0x0001, .hl = 0x2fff}, {},
         11, 0x101, {.af = H | F5, .hl = 0x3000}, "fh", {}},
        {"SBC HL,DE with carry", {0xed, 0x52}, {.af = C, .de = 0x0001, .hl = 0x1000}, {}, 15, 0x102,
         {.af = N | H | F3, .hl = 0x0ffe}, "fh", {}},
        {"NEG of $80", {0xed, 0x44}, {.af = 0x8000}, {}, 8, 0x102, {.af = 0x8000 | S | PV | N | C}, "af", {}},
        // CB, DDCB
        {"SLL B of $80", {0xcb, 0x30}, {.bc = 0x8000}, {}, 8, 0x102, {.af = C, .bc = 0x0100}, "fb", {}},
        {"RLC (HL)", {0xcb, 0x06}, {.hl = 0x3000}, {{0x3000, 0x81}}, 15, 0x102, {.af = C | PV}, "f", {{0x3000, 0x03}}},
        {"RLC (IX+5),B copies into B", {0xdd, 0xcb, 0x05, 0x00}, {.ix = 0x3000}, {{0x3005, 0x81}}, 23, 0x104,
         {.af = C | PV, .bc = 0x0300}, "fb", {{0x3005, 0x03}}},
        {"BIT 7,A of $80", {0xcb, 0x7f}, {.af = 0x8000}, {}, 8, 0x102, {.af = 0x8000 | S | H}, "af", {}},
        {"SET 3,(IY+0)", {0xfd, 0xcb, 0x00, 0xde}, {}, {}, 23, 0x104, {}, "", {{0x0000, 0x08}}},
        // blocks
        {"LDIR repeating", {0xed, 0xb0}, {.af = S, .bc = 2, .de = 0x3100, .hl = 0x3000}, {{0x3000, 0x3c}}, 21,
         0x100, {.af = S, .bc = 1, .de = 0x3101, .hl = 0x3001}, "fbdh", {{0x3100, 0x3c}}},
        {"LDIR with BC = 1 ends", {0xed, 0xb0}, {.bc = 1, .de = 0x3100, .hl = 0x3000}, {{0x3000, 0x3c}}, 16,
         0x102, {.af = F3, .bc = 0}, "fb", {{0x3100, 0x3c}}},
        {"INIR with B = 1", {0xed, 0xb2}, {.bc = 0x0110, .hl = 0x3000}, {}, 16, 0x102, {.af = Z | N, .bc = 0x0010},
         "fb", {}},
        {"CPI finds A", {0xed, 0xa1}, {.af = 0x4200, .bc = 5, .hl = 0x3000}, {{0x3000, 0x42}}, 16, 0x102,
         {.af = 0x4200 | Z | N | PV, .bc = 4, .hl = 0x3001}, "afbh", {}},
        // control flow
        {"JR $FE", {0x18, 0xfe}, {}, {}, 12, 0x100, {}, "", {}},
        {"DJNZ with B = 1 falls through", {0x10, 0xfe}, {.bc = 0x0100}, {}, 8, 0x102, {.bc = 0}, "b", {}},
        {"DJNZ taken", {0x10, 0xfe}, {.bc = 0x0200}, {}, 13, 0x100, {.bc = 0x0100}, "b", {}},
        {"CALL nn", {0xcd, 0x00, 0x40}, {.sp = 0x3000}, {}, 17, 0x4000, {.sp = 0x2ffe}, "s",
         {{0x2fff, 0x01}, {0x2ffe, 0x03}}},
        {"CALL NZ not taken", {0xc4, 0x00, 0x40}, {.af = Z}, {}, 10, 0x103, {}, "", {}},
        {"RET C taken", {0xd8}, {.af = C, .sp = 0x3000}, {{0x3000, 0x00}, {0x3001, 0x50}}, 11, 0x5000, {}, "", {}},
        {"RET C not taken", {0xd8}, {.sp = 0x3000}, {}, 5, 0x101, {}, "", {}},
        {"RST 28h", {0xef}, {.sp = 0x3000}, {}, 11, 0x0028, {}, "", {{0x2fff, 0x01}, {0x2ffe, 0x01}}},
        {"JP (IX)", {0xdd, 0xe9}, {.ix = 0x4321}, {}, 8, 0x4321, {}, "", {}},
        // prefixes
        {"DD FD: an instruction of its own", {0xdd, 0xfd, 0x21, 0x34, 0x12}, {}, {}, 8, 0x102, {}, "", {}},
        {"DD before NOP costs 4", {0xdd, 0x00}, {}, {}, 8, 0x102, {}, "", {}},
        {"ED 00 does nothing", {0xed, 0x00}, {.af = 0x1234}, {}, 8, 0x102, {.af = 0x1234}, "af", {}},
        // SCF takes bits 5 and 3 from F OR A
        {"SCF with F = $28", {0x37}, {.af = 0x0028}, {}, 4, 0x101, {.af = 0x0029}, "af", {}},
    };
    for (const Row &r : rows) {
        // Clears what the previous row left in memory, registers and the T-state remainder. A
        // leftover odd T-state or stray byte would make rows depend on their order.
        SetUp();
        z80_regs.reg_af = r.in.af;
        z80_regs.reg_bc = r.in.bc;
        z80_regs.reg_de = r.in.de;
        z80_regs.reg_hl = r.in.hl;
        z80_regs.reg_ix = r.in.ix;
        z80_regs.reg_sp = r.in.sp;
        z80_regs.reg_pc = 0x100;
        put(0x100, r.code);
        // Pokes come after the code, so a row whose poke overlaps $0100 would change its own
        // instruction.
        for (auto [a, v] : r.poke) {
            put(a, {v});
        }
        EXPECT_EQ(run(), r.t) << r.what;
        EXPECT_EQ(z80_regs.reg_pc, r.pc) << r.what;
        std::string check = r.check;
        auto want = [&](char c) { return check.find(c) != std::string::npos; };
        // Comparing the whole pair already covers F, so the f case is needed only when a is
        // absent.
        if (want('a')) {
            EXPECT_EQ(z80_regs.reg_af, r.out.af) << r.what;
        } else if (want('f')) {
            EXPECT_EQ(z80_regs.reg_af & 0xff, r.out.af & 0xff) << r.what;
        }
        if (want('b')) {
            EXPECT_EQ(z80_regs.reg_bc, r.out.bc) << r.what;
        }
        if (want('d')) {
            EXPECT_EQ(z80_regs.reg_de, r.out.de) << r.what;
        }
        if (want('h')) {
            EXPECT_EQ(z80_regs.reg_hl, r.out.hl) << r.what;
        }
        if (want('x')) {
            EXPECT_EQ(z80_regs.reg_ix, r.out.ix) << r.what;
        }
        if (want('s')) {
            EXPECT_EQ(z80_regs.reg_sp, r.out.sp) << r.what;
        }
        for (auto [a, v] : r.expect) {
            EXPECT_EQ(at(a), v) << r.what << " at " << a;
        }
    }
}

TEST_F(Z80Pass, FourBytesAreFetchedFirstAtMachineAddressPlus1000)
{
    // LD A,($3000): the fetch reads PC..PC+3 at one clock, the load 10 T later
    put(0x100, {0x3a, 0x00, 0x30, 0x00});
    z80_regs.reg_pc = 0x100;
    uint64_t start = maincpu_clock;
    EXPECT_EQ(run(), 13);
    // Four fetches and one load. The count is asserted because the lines below index the log
    // directly.
    ASSERT_EQ(accesses.size(), 5u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(accesses[i].addr, 0x1100 + i);
        EXPECT_EQ(accesses[i].clock, start);
        EXPECT_FALSE(accesses[i].write);
    }
    EXPECT_EQ(accesses[4].addr, 0x4000);
    // Ten T-states are five clock cycles, starting with no remainder.
    EXPECT_EQ(accesses[4].clock, start + 5);

    // PC $FFFF fetches machine $0FFF, then goes on at Z80 $0000
    memory[0x0fff] = 0x3c;  // INC A
    z80_regs.reg_pc = 0xffff;
    run();
    // $FFFF + $1000 wraps to $0FFF, and the second fetched byte is already Z80 $0000, machine
    // $1000. The fetch must therefore wrap the Z80 address for each byte.
    EXPECT_EQ(accesses[0].addr, 0x0fff);
    EXPECT_EQ(accesses[1].addr, 0x1000);
    EXPECT_EQ(z80_regs.reg_pc, 0x0000);
    // and a store to Z80 $F001 is machine $0001
    put(0, {0x32, 0x01, 0xf0});  // LD ($F001),A
    // Runs from Z80 $0000, where the INC A before it left PC; resetting PC is not needed.
    run();
    EXPECT_EQ(accesses.back().addr, 0x0001);
    EXPECT_TRUE(accesses.back().write);
}

TEST_F(Z80Pass, PortAccessesFallOnAWholeCycle)
{
    // OUT (C),A and IN B,(C) take 12 T-states whatever the remainder, the
    // access with no odd T-state pending; IN A,(n) reads port A * 256 + n
    for (int odd = 0; odd < 2; ++odd) {
        SetUp();
        // LD B,$CC (7 T-states leave one over) or two NOPs, then the ports
        put(0x100, odd ? std::vector<uint8_t>{0x06, 0xcc} : std::vector<uint8_t>{0x00, 0x00});
        // OUT (C),A, then IN B,(C), then IN A,(n), run one after another by the three passes
        // below.
        put(0x102, {0xed, 0x79, 0xed, 0x40, 0xdb, 0x0d});
        z80_regs.reg_af = 0xcc00;
        // Port $CC0D is machine $DC0D after the offset. B is already $CC here, so the LD B,$CC of
        // the odd case changes the remainder but not the port.
        z80_regs.reg_bc = 0xcc0d;
        z80_regs.reg_pc = 0x100;
        // One two-byte load or two one-byte NOPs: either way PC ends at $0102, with 7 or 8
        // T-states gone.
        run(odd ? 1 : 2);
        int before = z80_remainder();
        EXPECT_EQ(before, odd);
        uint64_t clock = maincpu_clock;
        EXPECT_EQ(run(), 12) << odd;
        EXPECT_EQ(accesses.back().addr, 0xdc0d) << odd;
        EXPECT_TRUE(accesses.back().write) << odd;
        // With nothing left over the store falls 5 cycles after the start of the pass; with one
        // T-state pending it falls 6 cycles after, the pending one having been rounded up to a
        // whole cycle. The total stays 12 and the remainder comes back as it was.
        EXPECT_EQ(accesses.back().clock, clock + 5 + before) << odd;
        EXPECT_EQ(z80_remainder(), before) << odd;
        // The OUT has just stored $CC here, the same value as B. A different byte proves that IN
        // really loads B.
        memory[0xdc0d] = 0x81;
        EXPECT_EQ(run(), 12) << odd;
        EXPECT_EQ(z80_regs.reg_bc >> 8, 0x81) << odd;
        EXPECT_EQ(run(), 11) << odd;
        EXPECT_EQ(accesses.back().addr, 0xdc0d) << odd;  // A = $CC, n = $0D
    }
}

// ---------------------------------------------------------------- interrupts

TEST_F(Z80Pass, AnIrqIsTakenInModeOneAndTwo)
{
    interrupt_set_irq(cpu.status, irq, 1, maincpu_clock);
    // IM 1: PC pushed, $0038 after 13 T-states
    interrupt_state(1, 1);
    z80_regs.reg_pc = 0x1234;
    z80_regs.reg_sp = 0x3000;
    put(0x38, {0x00});
    // Accepting the interrupt and running the first instruction of the handler happen in one pass:
    // 13 T-states for the entry and 4 for the NOP, which leaves PC at $0039.
    EXPECT_EQ(run(), 13 + 4);
    EXPECT_EQ(z80_regs.reg_pc, 0x0039);
    EXPECT_EQ(at(0x2fff), 0x12);
    EXPECT_EQ(at(0x2ffe), 0x34);
    EXPECT_EQ(snapshot_state().iff1, 0);

    // IM 2 with I = $C0: the big-endian word at $C000 (machine $D000)
    interrupt_state(1, 2);
    // The line is still held, but acceptance cleared IFF1, so interrupt_state() above had to
    // enable interrupts again for this second entry.
    z80_regs.reg_i = 0xc0;
    z80_regs.reg_pc = 0x0100;
    put(0xc000, {0x45, 0x67});
    put(0x4567, {0x00});
    EXPECT_EQ(run(), 19 + 4);
    EXPECT_EQ(z80_regs.reg_pc, 0x4568);

    // a HALT waits at 4 T-states a pass; the IRQ pushes the address after it
    interrupt_set_irq(cpu.status, irq, 0, maincpu_clock);
    interrupt_state(1, 1);
    z80_regs.reg_pc = 0x0200;
    z80_regs.reg_sp = 0x3000;
    put(0x200, {0x76});
    // The first pass executes the HALT and the other two wait, with PC already on the byte after
    // it. That is why $0201 is the address pushed when the IRQ ends the wait.
    EXPECT_EQ(run(3), 12);
    EXPECT_EQ(z80_regs.reg_pc, 0x0201);
    EXPECT_EQ(snapshot_state().halt, 1);
    interrupt_set_irq(cpu.status, irq, 1, maincpu_clock);
    run();
    EXPECT_EQ(snapshot_state().halt, 0);
    EXPECT_EQ(at(0x2ffe), 0x01);
    EXPECT_EQ(at(0x2fff), 0x02);
}

TEST_F(Z80Pass, EiLetsTwoInstructionsPassAndTheNmiStaysPending)
{
    // EI, NOP, NOP with the IRQ and an NMI pending all the time
    interrupt_set_irq(cpu.status, irq, 1, maincpu_clock);
    interrupt_set_nmi(cpu.status, nmi, 1, maincpu_clock);
    interrupt_state(0, 1);
    put(0x100, {0xfb, 0x00, 0x00, 0x00});
    z80_regs.reg_pc = 0x100;
    z80_regs.reg_sp = 0x3000;
    // Three passes with the line held show the delay: the enable has to travel through the
    // pipeline stages before IFF1 lets the IRQ in.
    run(3);
    EXPECT_EQ(z80_regs.reg_pc, 0x103);  // EI and both NOPs ran
    run();
    // The fourth pass enters at $0038 and runs the zero byte there as a NOP. The pushed $0103
    // tells that nothing after the second NOP ran first.
    EXPECT_EQ(z80_regs.reg_pc, 0x0039);  // accepted after the second NOP
    EXPECT_EQ(at(0x2ffe), 0x03);
    EXPECT_NE(cpu.status->pending_flags & INTERRUPT_FLAG_NMI, 0u);

    // DI takes effect at once: an IRQ right after it waits
    interrupt_set_irq(cpu.status, irq, 0, maincpu_clock);
    interrupt_state(1, 1);
    put(0x100, {0xf3, 0x00});
    z80_regs.reg_pc = 0x100;
    // The line is low during this pass, so DI itself is executed instead of an interrupt being
    // taken in front of it.
    run();
    interrupt_set_irq(cpu.status, irq, 1, maincpu_clock);
    run();
    // $0102 means the NOP after DI ran; an accepted interrupt would have left PC at $0039.
    EXPECT_EQ(z80_regs.reg_pc, 0x102);
    EXPECT_EQ(snapshot_state().iff1, 0);
}

TEST_F(Z80Pass, BitOfHlShowsMemptrFromTheLastLoad)
{
    // LD A,(BC) with BC = $27FF sets MEMPTR $2800; BIT 0,(HL) shows its bits
    // 5 and 3; LD A,(DE) leaves it alone
    put(0x100, {0x0a, 0x1a, 0xcb, 0x46});
    put(0x3000, {0x01});
    z80_regs.reg_bc = 0x27ff;
    z80_regs.reg_de = 0x0000;
    z80_regs.reg_hl = 0x3000;
    z80_regs.reg_pc = 0x100;
    EXPECT_EQ(run(2), 14);
    EXPECT_EQ(run(), 12);
    // MEMPTR's high byte $28 has both bits 5 and 3 set. Had LD A,(DE) with DE = 0 changed it, a
    // small address would have cleared them. The tested bit is 1, so Z stays clear.
    EXPECT_EQ(z80_regs.reg_af & 0xff, F5 | H | F3);
}

TEST_F(Z80Pass, StackAccessesComeInTheirOrder)
{
    // (Z80 address, write) after the four-byte fetch, for PUSH BC, CALL nn,
    // RET and EX (SP),HL with SP = $3000
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        std::vector<std::pair<uint16_t, bool>> order;
    };
    const Case cases[] = {
        {"PUSH BC", {0xc5}, {{0x2fff, true}, {0x2ffe, true}}},
        {"CALL nn", {0xcd, 0x00, 0x40}, {{0x2fff, true}, {0x2ffe, true}}},
        {"RET", {0xc9}, {{0x3000, false}, {0x3001, false}}},
        {"EX (SP),HL", {0xe3}, {{0x3001, false}, {0x3000, false}, {0x3001, true}, {0x3000, true}}},
    };
    for (const Case &c : cases) {
        SetUp();
        put(0x100, c.code);
        z80_regs.reg_pc = 0x100;
        z80_regs.reg_sp = 0x3000;
        run();
        // The first four entries are the fetch, so the instruction's own accesses start at index
        // 4. A wrong count stops the test before the loop reads past the log.
        ASSERT_EQ(accesses.size(), 4 + c.order.size()) << c.what;
        for (size_t i = 0; i < c.order.size(); ++i) {
            EXPECT_EQ(accesses[4 + i].addr, (uint16_t)(c.order[i].first + Z80_ADDRESS_OFFSET)) << c.what << i;
            EXPECT_EQ(accesses[4 + i].write, c.order[i].second) << c.what << i;
        }
    }
}

TEST_F(Z80Pass, RetnCopiesIff2UntilTheNextPipelineStep)
{
    // ED 45 with IFF2 = 1 and IFF1 = 0 (an NMI-style state): IFF1 is 1 right
    // after it, and the next pass takes stage 1 (0) into IFF1 again
    z80_get_snapshot_state(&state);
    state.iff1 = 0;
    state.iff2 = 1;
    // Index 0 of a stage belongs to IFF1 and index 1 to IFF2. The stages agree with the
    // flip-flops, so the only change to IFF1 during the first pass comes from RETN.
    state.stage1[0] = state.stage2[0] = 0;
    state.stage1[1] = state.stage2[1] = 1;
    z80_set_snapshot_state(&state);
    put(0x100, {0xed, 0x45, 0x00});
    put(0x3000, {0x00, 0x01});
    z80_regs.reg_pc = 0x100;
    z80_regs.reg_sp = 0x3000;
    EXPECT_EQ(run(), 14);
    EXPECT_EQ(z80_regs.reg_pc, 0x100);
    EXPECT_EQ(snapshot_state().iff1, 1);
    // RETN popped $0100, its own address. PC is moved to the NOP so that the next pass advances
    // the pipeline without a second RETN copying IFF2 again.
    z80_regs.reg_pc = 0x102;
    run();
    EXPECT_EQ(snapshot_state().iff1, 0);
}

TEST_F(Z80Pass, MemptrIsSetWhereTheTableSays)
{
    // LD A,(BC) with BC = $FFFF (MEMPTR 0), each instruction, then
    // BIT 0,(HL): bits 5 and 3 of F are those of MEMPTR's high byte
    struct Case {
        const char *what;
        std::vector<uint8_t> code;
        Regs in;
        std::vector<std::pair<uint16_t, uint8_t>> poke;
        uint8_t high;  // MEMPTR's high byte after
    };
    // Only bits 5 and 3 of `high` count, so $29 and $28 look alike and $27 is seen as bit 5 alone.
    // Low bytes such as $FF are chosen so that the + 1 carries into the high byte: $27FF + 1 =
    // $2800 sets both bits, while a missing increment would show only bit 5.
    const Case cases[] = {
        {"LD (BC),A: A and low byte + 1", {0x02}, {.af = 0x2800, .bc = 0x3000}, {}, 0x28},
        {"LD A,(BC): BC + 1", {0x0a}, {.bc = 0x27ff}, {}, 0x28},
        {"LD A,(DE): unchanged", {0x1a}, {.de = 0x27ff}, {}, 0x00},
        {"LD (nn),A", {0x32, 0x00, 0x30}, {.af = 0x2000}, {}, 0x20},
        {"LD A,(nn): nn + 1", {0x3a, 0xff, 0x07}, {}, {}, 0x08},
        {"LD (nn),HL", {0x22, 0xff, 0x27}, {.hl = 0x3000}, {}, 0x28},
        {"LD HL,(nn)", {0x2a, 0xff, 0x27}, {}, {}, 0x28},
        {"ADD HL,BC: old HL + 1", {0x09}, {.bc = 0x0800, .hl = 0x27ff}, {}, 0x28},
        {"IN A,(n): A * 256 + n + 1", {0xdb, 0xff}, {.af = 0x2800}, {}, 0x29},
        {"OUT (n),A: unchanged", {0xd3, 0xff}, {.af = 0x2800}, {}, 0x00},
        {"EX (SP),HL: the new HL", {0xe3}, {.sp = 0x3000}, {{0x3000, 0x00}, {0x3001, 0x28}}, 0x28},
        {"LD A,(IX+d)", {0xdd, 0x7e, 0x7f}, {.ix = 0x2700}, {}, 0x27},
        {"JP nn: unchanged", {0xc3, 0x03, 0x01}, {}, {}, 0x00},
        {"LD BC,(nn)", {0xed, 0x4b, 0xff, 0x27}, {}, {}, 0x28},
        {"SBC HL,BC: old HL + 1", {0xed, 0x42}, {.hl = 0x27ff}, {}, 0x28},
        {"ADC HL,BC: unchanged", {0xed, 0x4a}, {.hl = 0x27ff}, {}, 0x00},
        {"ADC HL,SP: old HL + 1", {0xed, 0x7a}, {.hl = 0x27ff, .sp = 0}, {}, 0x28},
        {"IN B,(C): from the byte read", {0xed, 0x40}, {.bc = 0x27ff}, {{0x27ff, 0x07}}, 0x08},
        {"RLD: HL + 1", {0xed, 0x6f}, {.hl = 0x27ff}, {}, 0x28},
        {"CPI: + 1", {0xed, 0xa1}, {.bc = 1, .hl = 0x27ff}, {}, 0x00},
    };
    for (const Case &c : cases) {
        SetUp();
        // Gives each case a known MEMPTR of $0000, since $FFFF + 1 wraps. An instruction that
        // leaves MEMPTR alone then shows both bits clear.
        put(0x0f0, {0x0a});
        z80_regs.reg_bc = 0xffff;
        z80_regs.reg_pc = 0x0f0;
        run();
        // The case's registers go in only now because the preparing load needs its own BC and
        // overwrites A.
        z80_regs.reg_af = c.in.af;
        z80_regs.reg_bc = c.in.bc;
        z80_regs.reg_de = c.in.de;
        z80_regs.reg_hl = c.in.hl;
        z80_regs.reg_ix = c.in.ix;
        z80_regs.reg_sp = c.in.sp;
        z80_regs.reg_pc = 0x100;
        put(0x100, c.code);
        for (auto [a, v] : c.poke) {
            put(a, {v});
        }
        run();
        // The probe is placed where the instruction left PC, which suits any instruction length
        // and the jump as well. It must be written after the run, when that address is known.
        put(z80_regs.reg_pc, {0xcb, 0x46});
        run();
        EXPECT_EQ(z80_regs.reg_af & (F5 | F3), c.high & (F5 | F3)) << c.what;
    }
}

void hand_back(uint16_t, void *)
{
    // Runs as a trap from inside the Z80's loop, so the active CPU changes while the loop is under
    // way.
    cpmcart_set_active_cpu(0);
}

TEST_F(Z80Pass, ATrapThatGivesTheBusBackEndsTheLoopBeforeAnInstruction)
{
    // as a snapshot read with the 6510 active does from a trap
    put(0x100, {0x00});
    z80_regs.reg_pc = 0x100;
    interrupt_maincpu_trigger_trap(hand_back, nullptr);
    uint64_t clock = maincpu_clock;
    // Calls the full loop instead of a fixed number of passes, so returning at all depends on the
    // loop noticing the change of CPU.
    z80_mainloop(cpu.status, cpu.alarms);
    EXPECT_EQ(cpmcart_active_cpu, 0);
    // PC still at the NOP and an unchanged clock show that the loop checks the active CPU after
    // the trap and before it starts another instruction.
    EXPECT_EQ(z80_regs.reg_pc, 0x100);
    EXPECT_EQ(maincpu_clock, clock);
}

}  // namespace
