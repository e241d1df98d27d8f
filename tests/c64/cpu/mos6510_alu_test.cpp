// 6510 results and flags: decimal mode against decimal arithmetic, the
// undocumented opcodes, and flag handling of pulls and pushes.

#include <vector>

#include "c64/cpu/maincpu.h"
#include "c64/cpu/maincpu_internal.h"
#include "cpu_harness.h"

using namespace cpu_test;

namespace {

// Runs single instructions and compares registers, flags and memory with values worked out
// separately. The Alu tests loop over operands or short tables and take their expected results
// from decimal arithmetic, from the step-by-step nmos_adc and nmos_sbc models, or from constants.
// The undocumented opcodes are driven by a table instead, with one Undocumented test for each row.
// N and Z are kept in n_byte and z_byte rather than in p, so the tests read flags through small
// helpers or through the assembled status byte.
class Alu : public CpuTest {
protected:
    // Runs one immediate instruction at $1000 with A, P (C and D) given.
    void imm(uint8_t op, uint8_t a, uint8_t m, uint8_t p)
    {
        // Sets everything the instruction needs on each call, since the loops run many
        // instructions without a fresh SetUp. For zero-page opcodes the second byte m is the
        // address, not the operand.
        maincpu_regs.pc = 0x1000;
        mem[0x1000] = op;
        mem[0x1001] = m;
        maincpu_regs.a = a;
        maincpu_regs.p = p;
        maincpu_run_instructions(1);
    }
    // N is bit 7 of the last result byte and Z means that z_byte is zero; C and V are ordinary
    // bits of p.
    bool flag_n() const { return (maincpu_regs.n_byte & 0x80) != 0; }
    bool flag_z() const { return maincpu_regs.z_byte == 0; }
    bool flag_c() const { return (maincpu_regs.p & P_CARRY) != 0; }
    bool flag_v() const { return (maincpu_regs.p & P_OVERFLOW) != 0; }
};

}  // namespace

// Valid for 0 to 99, for example 47 gives $47; callers reduce sums and differences modulo 100
// first.
static int to_bcd(int v) { return ((v / 10) << 4) | (v % 10); }

// ADC in decimal mode over all valid BCD operands: the result and carry are
// decimal arithmetic; Z comes from the binary sum, N and V from the sum after
// the low-digit adjustment only.
TEST_F(Alu, DecimalAdcMatchesDecimalArithmetic)
{
    for (int a = 0; a < 100; a++) {
        for (int m = 0; m < 100; m++) {
            for (int c = 0; c < 2; c++) {
                int ab = to_bcd(a), mb = to_bcd(m);
                // Carry is bit 0 of P, so c can be merged in directly.
                imm(0x69, (uint8_t)ab, (uint8_t)mb, (uint8_t)(P_DECIMAL | c));
                int sum = a + m + c;
                ASSERT_EQ(maincpu_regs.a, to_bcd(sum % 100)) << a << "+" << m << "+" << c;
                ASSERT_EQ(flag_c(), sum >= 100);
                // The binary sum decides Z: 50 + 50 leaves A = $00, but $50 + $50 = $A0, so Z
                // stays clear.
                ASSERT_EQ(flag_z(), ((ab + mb + c) & 0xff) == 0);
                // the high digits added with the carry out of the (adjusted) low digit
                int lo = (ab & 15) + (mb & 15) + c;
                int hi_sum = (ab >> 4) + (mb >> 4) + (lo > 9 ? 1 : 0);
                // For 79 + 1 the low digits make 10, which becomes 0 with a carry, and the high
                // digits make 8. The intermediate $80 sets N, and V too, because both operands had
                // bit 7 clear.
                int intermediate = ((hi_sum << 4) + (lo > 9 ? (lo + 6) & 15 : lo)) & 0xff;
                ASSERT_EQ(flag_n(), (intermediate & 0x80) != 0) << a << "+" << m << "+" << c;
                bool v = !((ab ^ mb) & 0x80) && ((ab ^ intermediate) & 0x80);
                ASSERT_EQ(flag_v(), v) << a << "+" << m << "+" << c;
            }
        }
    }
}

// SBC in decimal mode: decimal result; every flag from the binary difference.
TEST_F(Alu, DecimalSbcMatchesDecimalArithmetic)
{
    for (int a = 0; a < 100; a++) {
        for (int m = 0; m < 100; m++) {
            for (int c = 0; c < 2; c++) {
                int ab = to_bcd(a), mb = to_bcd(m);
                imm(0xe9, (uint8_t)ab, (uint8_t)mb, (uint8_t)(P_DECIMAL | c));
                // A clear carry takes away one more, so the difference runs from -100 to 99;
                // adding 100 before the modulo keeps it from going negative.
                int diff = a - m - (1 - c);
                ASSERT_EQ(maincpu_regs.a, to_bcd((diff + 100) % 100)) << a << "-" << m << "-" << (1 - c);
                // Subtracts the BCD bytes as plain binary. The sign agrees with the decimal
                // difference because BCD bytes sort in the same order as the numbers they encode.
                int bin = ab - mb - (1 - c);
                ASSERT_EQ(flag_c(), bin >= 0);
                ASSERT_EQ(flag_z(), (bin & 0xff) == 0);
                ASSERT_EQ(flag_n(), (bin & 0x80) != 0);
                // Overflow needs operands of different sign and a result whose sign differs from
                // that of A.
                ASSERT_EQ(flag_v(), (((ab ^ bin) & (ab ^ mb)) & 0x80) != 0);
            }
        }
    }
}

TEST_F(Alu, DecimalEdgeCases)
{
    imm(0x69, 0x99, 0x01, P_DECIMAL);  // ADC: $99 + $01
    EXPECT_EQ(maincpu_regs.a, 0x00);
    EXPECT_TRUE(flag_c());
    EXPECT_TRUE(flag_n());   // from $A0
    EXPECT_FALSE(flag_z());  // binary sum $9A

    // The binary difference is $FF, which gives N set and C clear, while the decimal result wraps
    // to $99.
    imm(0xe9, 0x00, 0x01, P_DECIMAL | P_CARRY);  // SBC: $00 - $01
    EXPECT_EQ(maincpu_regs.a, 0x99);
    EXPECT_FALSE(flag_c());
    EXPECT_TRUE(flag_n());

    // Invalid BCD digits follow the adjustment rules: $0F + $01 -> $16 (low
    // digit 16 > 9 gets +6), $FA - $0B with carry -> $E9 (borrow, -6, -$60 rule).
    imm(0x69, 0x0f, 0x01, P_DECIMAL);
    EXPECT_EQ(maincpu_regs.a, 0x16);
    // The low digit $A - $B borrows and becomes 9 with $10 taken off, a net -7. $F0 - 7 = $E9 is
    // not negative, so the high digit gets no correction.
    imm(0xe9, 0xfa, 0x0b, P_DECIMAL | P_CARRY);
    EXPECT_EQ(maincpu_regs.a, 0xe9);
}

namespace {

// The NMOS 6502 decimal mode as its documented sequences give it, written
// step by step with signed intermediates: A, N, V, Z, C.
struct Nmos {
    int a;
    bool n, v, z, c;
};

Nmos nmos_adc(int a, int m, int c)
{
    int al = (a & 0x0f) + (m & 0x0f) + c;
    // The low digit passes on at most one carry, however large it was: $F + $F = $1E becomes $14,
    // not $24.
    if (al >= 0x0a) {
        al = ((al + 0x06) & 0x0f) + 0x10;
    }
    int sum = (a & 0xf0) + (m & 0xf0) + al;                      // unsigned
    // The high digits are read as signed here so that V can be judged by range. $7A + $06 gives
    // $70 + $16 = 134, which is above 127 and sets V.
    int signed_sum = (int8_t)(a & 0xf0) + (int8_t)(m & 0xf0) + al;  // two's complement
    Nmos r{};
    r.n = (signed_sum & 0x80) != 0;
    r.v = signed_sum < -128 || signed_sum > 127;
    r.z = ((a + m + c) & 0xff) == 0;
    // Must come after N and V are taken, as they use the value before this correction. $99 + $01
    // reaches $A0, sets N, and only then becomes $100: A = $00 with carry.
    if (sum >= 0xa0) {
        sum += 0x60;
    }
    r.a = sum & 0xff;
    r.c = sum >= 0x100;
    return r;
}

Nmos nmos_sbc(int a, int m, int c)
{
    int al = (a & 0x0f) - (m & 0x0f) + c - 1;
    // A negative low digit is corrected by 6 and keeps a borrow of $10. For $00 - $01 with carry
    // set, -1 becomes 9 - 16 = -7; the high digit step then gives -103, which is $99 in eight
    // bits.
    if (al < 0) {
        al = ((al - 0x06) & 0x0f) - 0x10;
    }
    int d = (a & 0xf0) - (m & 0xf0) + al;
    if (d < 0) {
        d -= 0x60;
    }
    // Every flag as in binary mode.
    int bin = a - m + c - 1;
    // The same difference with signed operands; leaving the range -128 to 127 is the overflow.
    int sbin = (int8_t)a - (int8_t)m + c - 1;
    return Nmos{d & 0xff, (bin & 0x80) != 0, sbin < -128 || sbin > 127, (bin & 0xff) == 0,
                bin >= 0};
}

}  // namespace

// Decimal ADC and SBC over every A, M and carry, valid digits or not, against
// the NMOS sequences; RRA and ISB reach the same arithmetic after their
// rotate and increment.
TEST_F(Alu, DecimalModeOverAllInputsMatchesTheNmosSequences)
{
    // Prints the full state on a mismatch and returns false, so that the ASSERT_TRUE around it
    // ends the test at the first bad case. For RRA and ISB the M printed is the byte before the
    // rotate or increment.
    auto check = [&](const char *what, int a, int m, int c, const Nmos &want) {
        bool same = maincpu_regs.a == want.a && flag_n() == want.n && flag_v() == want.v
                    && flag_z() == want.z && flag_c() == want.c;
        if (!same) {
            ADD_FAILURE() << what << " A=$" << std::hex << a << " M=$" << m << " C=" << c
                          << ": got A=$" << (int)maincpu_regs.a << " N" << flag_n() << " V"
                          << flag_v() << " Z" << flag_z() << " C" << flag_c() << ", want A=$"
                          << want.a << " N" << want.n << " V" << want.v << " Z" << want.z
                          << " C" << want.c;
        }
        return same;
    };
    // 65,536 operand pairs with both carries, each run through four opcodes, make 524,288
    // instructions.
    for (int a = 0; a < 256; a++) {
        for (int m = 0; m < 256; m++) {
            for (int c = 0; c < 2; c++) {
                uint8_t p = (uint8_t)(P_DECIMAL | c);
                imm(0x69, (uint8_t)a, (uint8_t)m, p);
                ASSERT_TRUE(check("ADC", a, m, c, nmos_adc(a, m, c)));
                imm(0xe9, (uint8_t)a, (uint8_t)m, p);
                ASSERT_TRUE(check("SBC", a, m, c, nmos_sbc(a, m, c)));

                // Written anew before each opcode because RRA and ISB change the byte in place.
                mem[0x40] = (uint8_t)m;  // RRA $40: ROR, then ADC with the bit shifted out
                imm(0x67, (uint8_t)a, 0x40, p);
                // The old carry enters at bit 7, and bit 0 of m becomes the carry for the
                // addition. With m = 3 and c = 0, ADC sees 1 with carry set.
                int rotated = (m >> 1) | (c << 7);
                ASSERT_EQ(mem[0x40], rotated);
                ASSERT_TRUE(check("RRA", a, m, c, nmos_adc(a, rotated, m & 1)));
                mem[0x40] = (uint8_t)m;  // ISB $40: INC, then SBC
                imm(0xe7, (uint8_t)a, 0x40, p);
                // The increment wraps $FF to $00 and leaves the carry alone, so SBC still gets c.
                ASSERT_TRUE(check("ISB", a, m, c, nmos_sbc(a, (m + 1) & 0xff, c)));
            }
        }
    }
}

// Digits above 9: the low digit's adjust carries one into the high digit.
TEST_F(Alu, DecimalAdcWithInvalidDigits)
{
    struct Case { uint8_t a, m, c, ra; bool n, v, z, cout; };
    // In the first row $F + $A + 1 = $1A is adjusted to digit 0 plus one carry, giving $10. In the
    // third, $F0 + $F0 + $14 = $1F4 sets N from $F4, and adding $60 then gives $254, so A = $54
    // with carry.
    const Case cases[] = {
        {0x0f, 0x0a, 1, 0x10, false, false, false, false},
        {0x0f, 0x0f, 0, 0x14, false, false, false, false},
        {0xff, 0xff, 0, 0x54, true, false, false, true},
        {0x99, 0x01, 0, 0x00, true, false, false, true},
        {0x1a, 0x00, 0, 0x20, false, false, false, false},
        {0x7a, 0x06, 0, 0x86, true, true, false, false},
    };
    for (const auto &tc : cases) {
        imm(0x69, tc.a, tc.m, (uint8_t)(P_DECIMAL | tc.c));
        EXPECT_EQ(maincpu_regs.a, tc.ra) << std::hex << (int)tc.a << "+" << (int)tc.m;
        EXPECT_EQ(flag_n(), tc.n);
        EXPECT_EQ(flag_v(), tc.v);
        EXPECT_EQ(flag_z(), tc.z);
        EXPECT_EQ(flag_c(), tc.cout);
    }
}

TEST_F(Alu, BinaryAdcSbcOverflow)
{
    struct Case { uint8_t op, a, m, p; uint8_t ra; bool c, v, n, z; };
    // $50 + $50 overflows without a carry, while $80 + $80 + 1 does both. For subtraction a set
    // carry means no borrow, so $00 - $00 with carry clear gives $FF.
    const Case cases[] = {
        {0x69, 0x50, 0x50, 0, 0xa0, false, true, true, false},
        {0x69, 0xff, 0x01, 0, 0x00, true, false, false, true},
        {0x69, 0x80, 0x80, P_CARRY, 0x01, true, true, false, false},
        {0xe9, 0x50, 0xb0, P_CARRY, 0xa0, false, true, true, false},
        {0xe9, 0x00, 0x00, 0, 0xff, false, false, true, false},
        {0xeb, 0x10, 0x10, P_CARRY, 0x00, true, false, false, true},  // USBC
    };
    for (const auto &tc : cases) {
        imm(tc.op, tc.a, tc.m, tc.p);
        EXPECT_EQ(maincpu_regs.a, tc.ra) << std::hex << (int)tc.a << " " << (int)tc.m;
        EXPECT_EQ(flag_c(), tc.c);
        EXPECT_EQ(flag_v(), tc.v);
        EXPECT_EQ(flag_n(), tc.n);
        EXPECT_EQ(flag_z(), tc.z);
    }
}

// ---------------------------------------------------------------------------

namespace {

struct Poke { uint16_t addr; uint8_t value; };

// Y is an input only: there is no expected value for it, unlike A, X and SP.
struct UndocCase {
    const char *name;
    std::vector<uint8_t> code;  // at $1000
    uint8_t a, x, y, sp, p;
    std::vector<Poke> setup;
    uint8_t ra, rx, rsp;
    uint8_t status;              // expected status byte (with bit 5)
    std::vector<Poke> expect;    // memory afterwards
};

// The store rows combine registers with the base address's high byte plus one. SHA at $12F0 + $20
// stores $FF & $03 & $13 = $03, and since the index crosses a page, that value also replaces the
// high byte of the address: $0310 instead of $1310. Without a crossing the address stays as
// computed. SHS first sets SP to A & X = $30, then stores $30 & $13 = $10. SBX subtracts from A &
// X and ignores both D and the incoming carry: $30 - $40 = $F0.
const UndocCase undoc_cases[] = {
    {"ANE", {0x8b, 0xff}, 0x00, 0xff, 0, 0xff, 0, {}, 0xef, 0xff, 0xff, 0xa0, {}},
    {"LXA", {0xab, 0xff}, 0x00, 0x12, 0, 0xff, 0, {}, 0xee, 0xee, 0xff, 0xa0, {}},
    {"SHA abs,Y crossing", {0x9f, 0xf0, 0x12}, 0xff, 0x03, 0x20, 0xff, 0, {}, 0xff, 0x03, 0xff, 0x20,
     {{0x0310, 0x03}}},
    {"SHA abs,Y same page", {0x9f, 0x00, 0x12}, 0xff, 0xff, 0x20, 0xff, 0, {}, 0xff, 0xff, 0xff, 0x20,
     {{0x1220, 0x13}}},
    {"SHY abs,X", {0x9c, 0x80, 0xff}, 0, 0x90, 0x5a, 0xff, 0, {{0x0010, 0xee}}, 0, 0x90, 0xff, 0x20,
     {{0x0010, 0x00}}},
    {"SHX abs,Y", {0x9e, 0xf0, 0x12}, 0, 0xff, 0x20, 0xff, 0, {}, 0, 0xff, 0xff, 0x20, {{0x1310, 0x13}}},
    {"SHS abs,Y", {0x9b, 0x00, 0x12}, 0xf0, 0x3c, 0x05, 0xff, 0, {}, 0xf0, 0x3c, 0x30, 0x20,
     {{0x1205, 0x10}}},
    {"SHA (zp),Y", {0x93, 0x40}, 0xff, 0xff, 0x20, 0xff, 0, {{0x40, 0xf0}, {0x41, 0x20}}, 0xff, 0xff, 0xff,
     0x20, {{0x2110, 0x21}}},
    {"LAS", {0xbb, 0x00, 0x20}, 0, 0, 0, 0x5f, 0, {{0x2000, 0xf3}}, 0x53, 0x53, 0x53, 0x20, {}},
    {"SBX no borrow", {0xcb, 0x10}, 0xf0, 0x3c, 0, 0xff, 0, {}, 0xf0, 0x20, 0xff, 0x21, {}},
    {"SBX borrow ignores D", {0xcb, 0x40}, 0xf0, 0x3c, 0, 0xff, P_DECIMAL, {}, 0xf0, 0xf0, 0xff, 0xa8, {}},
    {"ARR binary", {0x6b, 0xff}, 0x40, 0, 0, 0xff, 0, {}, 0x20, 0, 0xff, 0x60, {}},
    {"ARR binary carry in", {0x6b, 0xff}, 0xff, 0, 0, 0xff, P_CARRY, {}, 0xff, 0, 0xff, 0xa1, {}},
    {"ARR decimal", {0x6b, 0xff}, 0xff, 0, 0, 0xff, P_DECIMAL, {}, 0xd5, 0, 0xff, 0x29, {}},
    {"ANC", {0x0b, 0xff}, 0x80, 0, 0, 0xff, 0, {}, 0x80, 0, 0xff, 0xa1, {}},
    {"ANC $2B", {0x2b, 0x7f}, 0x80, 0, 0, 0xff, P_CARRY, {}, 0x00, 0, 0xff, 0x22, {}},
    {"ASR", {0x4b, 0xff}, 0x03, 0, 0, 0xff, 0, {}, 0x01, 0, 0xff, 0x21, {}},
    {"SLO", {0x07, 0x40}, 0x01, 0, 0, 0xff, 0, {{0x40, 0x81}}, 0x03, 0, 0xff, 0x21, {{0x40, 0x02}}},
    {"RLA", {0x27, 0x40}, 0xff, 0, 0, 0xff, P_CARRY, {{0x40, 0x81}}, 0x03, 0, 0xff, 0x21, {{0x40, 0x03}}},
    {"SRE", {0x47, 0x40}, 0xff, 0, 0, 0xff, 0, {{0x40, 0x03}}, 0xfe, 0, 0xff, 0xa1, {{0x40, 0x01}}},
    {"RRA", {0x67, 0x40}, 0x10, 0, 0, 0xff, P_CARRY, {{0x40, 0x02}}, 0x91, 0, 0xff, 0xa0, {{0x40, 0x81}}},
    {"RRA decimal", {0x67, 0x40}, 0x19, 0, 0, 0xff, P_DECIMAL, {{0x40, 0x03}}, 0x21, 0, 0xff, 0x28,
     {{0x40, 0x01}}},
    {"DCP", {0xc7, 0x40}, 0x0f, 0, 0, 0xff, 0, {{0x40, 0x10}}, 0x0f, 0, 0xff, 0x23, {{0x40, 0x0f}}},
    {"ISB", {0xe7, 0x40}, 0x05, 0, 0, 0xff, P_CARRY, {{0x40, 0xff}}, 0x05, 0, 0xff, 0x21, {{0x40, 0x00}}},
    {"ISB decimal", {0xe7, 0x40}, 0x10, 0, 0, 0xff, P_DECIMAL | P_CARRY, {{0x40, 0x00}}, 0x09, 0, 0xff,
     0x29, {{0x40, 0x01}}},
    {"LAX", {0xa7, 0x40}, 0, 0, 0, 0xff, 0, {{0x40, 0x80}}, 0x80, 0x80, 0xff, 0xa0, {}},
    {"SAX", {0x87, 0x40}, 0xf0, 0x3c, 0, 0xff, 0, {}, 0xf0, 0x3c, 0xff, 0x20, {{0x40, 0x30}}},
    {"NOOP #", {0x80, 0x12}, 0x01, 0, 0, 0xff, 0, {}, 0x01, 0, 0xff, 0x20, {}},
};

// Joins the CPU harness with a table row as parameter, so every row runs on a freshly set up CPU.
class Undocumented : public CpuTest, public ::testing::WithParamInterface<UndocCase> {
protected:
    void SetUp() override { CpuTest::SetUp(); }
    void TearDown() override { CpuTest::TearDown(); }
};

}  // namespace

TEST_P(Undocumented, ResultAndFlags)
{
    const UndocCase &tc = GetParam();
    // The code goes to $1000 without setting the PC here, so the test relies on the harness
    // starting there.
    uint16_t at = 0x1000;
    for (uint8_t b : tc.code) {
        mem[at++] = b;
    }
    for (const auto &p : tc.setup) {
        mem[p.addr] = p.value;
    }
    maincpu_regs.a = tc.a;
    maincpu_regs.x = tc.x;
    maincpu_regs.y = tc.y;
    maincpu_regs.sp = tc.sp;
    maincpu_regs.p = tc.p;
    // A nonzero z_byte means Z clear. Opcodes that leave the flags alone, such as SAX, must then
    // end with exactly $20, which is bit 5 alone.
    maincpu_regs.z_byte = 1;
    run();
    EXPECT_EQ(maincpu_regs.a, tc.ra);
    EXPECT_EQ(maincpu_regs.x, tc.rx);
    EXPECT_EQ(maincpu_regs.sp, tc.rsp);
    // Compares the whole byte, so flags that must not change are checked as well, such as D after
    // the decimal rows.
    EXPECT_EQ(status_of_regs(), tc.status) << std::hex << (int)status_of_regs();
    for (const auto &p : tc.expect) {
        EXPECT_EQ(mem[p.addr], p.value) << std::hex << p.addr;
    }
}

INSTANTIATE_TEST_SUITE_P(Opcodes, Undocumented, ::testing::ValuesIn(undoc_cases),
                         [](const auto &info) {
                             std::string n;
                             for (const char *p = info.param.name; *p; p++) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // "SHA abs,Y crossing" becomes SHA_abs_Y_crossing. Row names must
                                 // stay distinct after this replacement. The cast keeps isalnum
                                 // away from negative char values.
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             }
                             return n;
                         });

// ---------------------------------------------------------------------------

TEST_F(Alu, PullAndPushKeepBreakAndBit5)
{
    // PLP of $FF: P keeps B and bit 5, N and Z set.
    mem[0x1000] = 0x28;
    // SP starts at $FF, and a pull increments it first, so it wraps to $00 and reads $0100 inside
    // the stack page.
    mem[0x0100] = 0xff;
    run();
    // $FF without the N and Z bits ($82) leaves $7D.
    EXPECT_EQ(maincpu_regs.p, 0x7d);
    EXPECT_EQ(maincpu_regs.n_byte, 0xff);
    EXPECT_EQ(maincpu_regs.z_byte, 0);

    // PHP pushes B set whatever P holds.
    SetUp();
    mem[0x1000] = 0x08;
    // Keeps Z clear, so the pushed byte is exactly B and bit 5, $30.
    maincpu_regs.z_byte = 1;
    run();
    EXPECT_EQ(mem[0x01ff], 0x30);
}

TEST_F(Alu, BitAndCompare)
{
    // $3F & $C0 is 0 and sets Z, while bits 7 and 6 of the memory byte go to N and V whatever A
    // holds.
    mem[0x40] = 0xc0;
    load(0x1000, {0x24, 0x40});  // BIT $40 with A = $3F
    maincpu_regs.a = 0x3f;
    run();
    EXPECT_EQ(status_of_regs() & 0xc2, 0xc2);  // N, V from memory; Z from A & M

    SetUp();
    load(0x1000, {0xe0, 0x10});  // CPX #$10 with X = $08
    maincpu_regs.x = 0x08;
    run();
    // $08 - $10 = $F8 is negative and not zero, which leaves only N and bit 5: $A0.
    EXPECT_EQ(status_of_regs(), 0xa0);  // borrow: C clear, N from $F8
}
